// PNG pictures for the desktop: a file is read whole into a growing heap
// buffer, checked and decoded by stb_image (PNG only, allocations on the
// user heap through calls 42 and 43), then sampled nearest-neighbour to the
// requested size as ARGB words.
//
// The decoder is compiled into this file with its public functions made
// static, so only what the loader reaches is kept. It writes no static
// storage: failure strings and thread-local state are off, and its option
// flags (vertical flip, unpremultiply, iPhone PNG conversion) are
// zero-initialised words that are only read, since their setters are never
// called (the compiler folds them to constants). On the target, its
// <stdlib.h> and <string.h> come from stb_shim/.
#include "desktop/images.h"

#include <new>

#include "runtime/syscalls.h"

namespace {

constexpr uint32_t HEAP_ALIGNMENT = 16;
// Bytes kept in front of every decoder block: its size, for reallocation.
// A whole alignment unit, so the block handed out stays 16-byte aligned.
constexpr uint32_t BLOCK_HEADER = 16;

void* heap_alloc(uint32_t size) {
    const long address = dided::heap_alloc(size, HEAP_ALIGNMENT);
    return address > 0 ? reinterpret_cast<void*>(address) : nullptr;
}

void heap_free(void* block) { dided::heap_free(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block))); }

void copy_bytes(void* destination, const void* source, uint32_t count) {
    auto* to = static_cast<unsigned char*>(destination);
    const auto* from = static_cast<const unsigned char*>(source);
    for (uint32_t i = 0; i < count; ++i) to[i] = from[i];
}

// The decoder's allocator: a block with its size stored in a header. The
// kernel hands out every block zero-filled, which matters here: on a
// corrupt deflate stream (distance codes 30 and 31) the decoder copies
// output bytes it has not written yet, and those are then zeros, never
// stale contents of the heap shown as a picture.
void* decoder_malloc(size_t size) {
    if (size > 0xFFFFFFFFu - BLOCK_HEADER) return nullptr;
    auto* block = static_cast<unsigned char*>(heap_alloc(static_cast<uint32_t>(size) + BLOCK_HEADER));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<uint32_t*>(block) = static_cast<uint32_t>(size);
    return block + BLOCK_HEADER;
}

void decoder_free(void* pointer) {
    if (pointer != nullptr) heap_free(static_cast<unsigned char*>(pointer) - BLOCK_HEADER);
}

// A new block, the smaller size copied over, the old block released. On
// failure the old block stays as it was, as realloc leaves it.
void* decoder_realloc(void* pointer, size_t size) {
    if (pointer == nullptr) return decoder_malloc(size);
    void* moved = decoder_malloc(size);
    if (moved == nullptr) return nullptr;
    const uint32_t old_size = *reinterpret_cast<const uint32_t*>(static_cast<unsigned char*>(pointer) - BLOCK_HEADER);
    copy_bytes(moved, pointer, old_size < size ? old_size : static_cast<uint32_t>(size));
    decoder_free(pointer);
    return moved;
}

}  // namespace

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_FAILURE_STRINGS
#define STBI_NO_THREAD_LOCALS
#define STBI_NO_SIMD
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ASSERT(condition) ((void)sizeof(condition))
#define STBI_MALLOC(size) decoder_malloc(size)
#define STBI_REALLOC(pointer, size) decoder_realloc(pointer, size)
#define STBI_FREE(pointer) decoder_free(pointer)

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wtype-limits"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace desktop {
namespace {

constexpr uint32_t FIRST_BUFFER_BYTES = 64 * 1024;
constexpr uint32_t READ_PIECE = 4096;
// A full buffer larger than this is not doubled again: files of 8 MiB or
// more are refused.
constexpr uint32_t MAX_FULL_BUFFER = 8388607;
constexpr int MAX_SIDE = 8192;
constexpr uint32_t MAX_DECODED_PIXELS = 4194304;
constexpr uint64_t MAX_OUTPUT_PIXELS = 1048576;

struct FileData {
    unsigned char* bytes;
    uint32_t length;
};

// Reads the whole file at `path` into a heap buffer (the caller frees
// `bytes` with heap_free). False, with nothing left allocated or open, when
// the file cannot be opened or read, is empty, or is 8 MiB or larger.
bool read_whole_file(const char* path, FileData& data) {
    const long descriptor = dided::file_open(path);
    if (descriptor < 0) return false;
    uint32_t capacity = FIRST_BUFFER_BYTES;
    uint32_t held = 0;
    auto* buffer = static_cast<unsigned char*>(heap_alloc(capacity));
    bool ok = buffer != nullptr;
    while (ok) {
        if (held == capacity) {
            if (capacity > MAX_FULL_BUFFER) {
                ok = false;
                break;
            }
            auto* larger = static_cast<unsigned char*>(heap_alloc(capacity * 2));
            if (larger == nullptr) {
                ok = false;
                break;
            }
            copy_bytes(larger, buffer, held);
            heap_free(buffer);
            buffer = larger;
            capacity *= 2;
        }
        const uint32_t room = capacity - held;
        const long count = dided::read(static_cast<uint32_t>(descriptor), buffer + held,
                                       room < READ_PIECE ? room : READ_PIECE);
        if (count < 0 || static_cast<unsigned long>(count) > room) {
            ok = false;
        } else if (count == 0) {
            if (held == 0) ok = false;
            break;
        } else {
            held += static_cast<uint32_t>(count);
        }
    }
    dided::file_close(static_cast<uint32_t>(descriptor));
    if (!ok) {
        if (buffer != nullptr) heap_free(buffer);
        return false;
    }
    data.bytes = buffer;
    data.length = held;
    return true;
}

// Source column (or row) of every output column (or row): start + i *
// span / count, stepped with a quotient and a remainder so that no wide
// division is needed per pixel.
struct Stepper {
    uint32_t position, remainder, whole_step, remainder_step, count;

    Stepper(uint32_t start, uint32_t span, uint32_t steps)
        : position(start), remainder(0), whole_step(span / steps), remainder_step(span % steps), count(steps) {}

    void advance() {
        position += whole_step;
        remainder += remainder_step;
        if (remainder >= count) {
            remainder -= count;
            ++position;
        }
    }
};

}  // namespace

namespace {

// A decoded file: width x height RGBA bytes from the decoder (released with
// stbi_image_free).
struct Decoded {
    stbi_uc* rgba;
    uint32_t width;
    uint32_t height;
};

// Reads the file at `path`, checks its header against the side and pixel
// limits and decodes it to RGBA. False, with nothing left allocated or open,
// on any failure.
bool decode_file(const char* path, Decoded& out) {
    FileData file{};
    if (!read_whole_file(path, file)) return false;

    int source_width = 0, source_height = 0, channels = 0;
    const int length = static_cast<int>(file.length);
    if (!stbi_info_from_memory(file.bytes, length, &source_width, &source_height, &channels) ||
        source_width < 1 || source_width > MAX_SIDE || source_height < 1 || source_height > MAX_SIDE ||
        static_cast<uint32_t>(source_width) * static_cast<uint32_t>(source_height) > MAX_DECODED_PIXELS) {
        heap_free(file.bytes);
        return false;
    }

    int decoded_width = 0, decoded_height = 0;
    stbi_uc* decoded = stbi_load_from_memory(file.bytes, length, &decoded_width, &decoded_height, &channels, 4);
    heap_free(file.bytes);
    if (decoded == nullptr) return false;
    // The sizes are those the query approved; anything else is refused.
    if (decoded_width != source_width || decoded_height != source_height) {
        stbi_image_free(decoded);
        return false;
    }
    out.rgba = decoded;
    out.width = static_cast<uint32_t>(source_width);
    out.height = static_cast<uint32_t>(source_height);
    return true;
}

// Samples `source` to the requested size into `out` (already cleared). False,
// with `out` left as it is, when the request exceeds a megapixel or the
// pixels cannot be allocated.
bool scale_decoded(const Decoded& source, uint32_t width, uint32_t height, Image* out, FitMode mode) {
    if (static_cast<uint64_t>(width) * height > MAX_OUTPUT_PIXELS) return false;

    const uint32_t sw = source.width;
    const uint32_t sh = source.height;
    uint32_t region_left = 0, region_top = 0, region_width = sw, region_height = sh;
    // Products of a side (at most 8192) and a requested side (at most
    // 1,048,576) need 64 bits.
    if (mode == FitMode::fit) {
        if (sw > width || sh > height) {
            if (static_cast<uint64_t>(sh) * width < static_cast<uint64_t>(height) * sw) {
                height = static_cast<uint32_t>(static_cast<uint64_t>(sh) * width / sw);
                if (height == 0) height = 1;
            } else {
                width = static_cast<uint32_t>(static_cast<uint64_t>(height) * sw / sh);
                if (width == 0) width = 1;
            }
        } else {
            width = sw;
            height = sh;
        }
    } else if (static_cast<uint64_t>(width) * sh < static_cast<uint64_t>(height) * sw) {
        region_width = static_cast<uint32_t>(static_cast<uint64_t>(width) * sh / height);
        region_left = (sw - region_width) / 2;
    } else {
        region_height = static_cast<uint32_t>(static_cast<uint64_t>(height) * sw / width);
        region_top = (sh - region_height) / 2;
    }

    auto* pixels = new (std::nothrow) uint32_t[width * height];
    if (pixels == nullptr) return false;
    uint32_t* target = pixels;
    Stepper row(region_top, region_height, height);
    for (uint32_t r = 0; r < height; ++r, row.advance()) {
        const stbi_uc* source_row = source.rgba + static_cast<size_t>(row.position) * sw * 4;
        Stepper column(region_left, region_width, width);
        for (uint32_t c = 0; c < width; ++c, column.advance()) {
            const stbi_uc* rgba = source_row + static_cast<size_t>(column.position) * 4;
            *target++ = static_cast<uint32_t>(rgba[3]) << 24 | static_cast<uint32_t>(rgba[0]) << 16 |
                        static_cast<uint32_t>(rgba[1]) << 8 | rgba[2];
        }
    }

    out->width = width;
    out->height = height;
    out->source_width = sw;
    out->source_height = sh;
    out->pixels = pixels;
    return true;
}

}  // namespace

bool load_png_scaled(const char* path, uint32_t width, uint32_t height, Image* out, FitMode mode) {
    if (width == 0 || height == 0 || out == nullptr) return false;
    *out = Image{};
    if (path == nullptr) return false;

    Decoded decoded{};
    if (!decode_file(path, decoded)) return false;
    const bool scaled = scale_decoded(decoded, width, height, out, mode);
    stbi_image_free(decoded.rgba);
    return scaled;
}

LoadedPair load_png_scaled_twice(const char* path, uint32_t first_width, uint32_t first_height, Image* first,
                                 uint32_t second_width, uint32_t second_height, Image* second, FitMode mode) {
    LoadedPair loaded{false, false};
    const bool want_first = first_width != 0 && first_height != 0 && first != nullptr;
    const bool want_second = second_width != 0 && second_height != 0 && second != nullptr;
    if (want_first) *first = Image{};

    Decoded decoded{};
    const bool ok = (want_first || want_second) && path != nullptr && decode_file(path, decoded);
    if (want_first && ok) loaded.first = scale_decoded(decoded, first_width, first_height, first, mode);
    if (want_second) {
        *second = Image{};
        if (ok) loaded.second = scale_decoded(decoded, second_width, second_height, second, mode);
    }
    if (ok) stbi_image_free(decoded.rgba);
    return loaded;
}

LoadFailure png_load_failure(const char* path, uint32_t width, uint32_t height) {
    if (static_cast<uint64_t>(width) * height > MAX_OUTPUT_PIXELS) return LoadFailure::too_large;
    const long descriptor = path != nullptr ? dided::file_open(path) : -1;
    if (descriptor < 0) return LoadFailure::unreadable;
    // Signature (8 bytes), IHDR length and type (8), width and height (8).
    unsigned char header[24] = {};
    uint32_t held = 0;
    while (held < sizeof header) {
        const long count = dided::read(static_cast<uint32_t>(descriptor), header + held, sizeof header - held);
        if (count <= 0) break;
        held += static_cast<uint32_t>(count);
    }
    dided::file_close(static_cast<uint32_t>(descriptor));
    static constexpr unsigned char SIGNATURE[12] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    if (held < sizeof header) return LoadFailure::unreadable;
    for (uint32_t i = 0; i < sizeof SIGNATURE; ++i)
        if (header[i] != SIGNATURE[i]) return LoadFailure::unreadable;
    auto big_endian = [&](uint32_t at) {
        return static_cast<uint32_t>(header[at]) << 24 | static_cast<uint32_t>(header[at + 1]) << 16 |
               static_cast<uint32_t>(header[at + 2]) << 8 | header[at + 3];
    };
    const uint32_t source_width = big_endian(16);
    const uint32_t source_height = big_endian(20);
    if (source_width == 0 || source_height == 0) return LoadFailure::unreadable;
    if (source_width > static_cast<uint32_t>(MAX_SIDE) || source_height > static_cast<uint32_t>(MAX_SIDE) ||
        source_width * source_height > MAX_DECODED_PIXELS)
        return LoadFailure::too_large;
    // What a load holds at its peak: the decoded picture and the scaled one.
    const uint64_t needed = (static_cast<uint64_t>(source_width) * source_height + static_cast<uint64_t>(width) * height) * 4;
    void* probe = heap_alloc(static_cast<uint32_t>(needed));
    if (probe == nullptr) return LoadFailure::no_memory;
    heap_free(probe);
    return LoadFailure::unreadable;
}

void image_release(Image& image) {
    delete[] image.pixels;
    image = Image{};
}

}  // namespace desktop
