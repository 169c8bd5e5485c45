// PNG pictures for the desktop: a file is read whole into a growing heap
// buffer, its chunks are checked (each CRC, and the palette rules below),
// and it is decoded by stb_image (PNG only, allocations on the user heap
// through calls 42 and 43), then sampled nearest-neighbour to the requested
// size as ARGB words.
//
// The decoder is compiled into this file with its public functions made
// static, so only what the loader reaches is kept. It writes no static
// storage: failure strings and thread-local state are off, and its option
// flags (vertical flip, unpremultiply, iPhone PNG conversion) are
// zero-initialised words that are only read, since their setters are never
// called (the compiler folds them to constants). On the target, its
// <stdlib.h> and <string.h> come from stb_shim/.
//
// Blocks of one decode: the loader enters the decoder's PNG loader itself
// and takes the picture in the depth the file has (8 or 16 bits a sample,
// always four channels), reducing 16-bit samples to their high bytes while
// it samples. The decoder's own 16-to-8 and 8-to-16 conversions, which drop
// their input when their allocation fails, are never run; every other block
// the decoder takes is released by the decoder itself on each of its failure
// paths, so after a decode either no block is left or exactly the picture,
// which the loader then owns and frees.
#include "desktop/images.h"

#include <string.h>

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
    memcpy(moved, pointer, old_size < size ? old_size : static_cast<uint32_t>(size));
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
            memcpy(larger, buffer, held);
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

// ---- Chunks ----

// CRC-32 of PNG chunks (reflected polynomial 0xEDB88320), one table entry
// per byte value, made at compile time.
struct CrcTable {
    uint32_t entries[256];
};

constexpr CrcTable make_crc_table() {
    CrcTable table{};
    for (uint32_t value = 0; value < 256; ++value) {
        uint32_t crc = value;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
        table.entries[value] = crc;
    }
    return table;
}

constexpr CrcTable CRC_TABLE = make_crc_table();

// The CRC of `count` bytes at `bytes`, as a chunk stores it.
uint32_t chunk_crc(const unsigned char* bytes, uint32_t count) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < count; ++i) crc = CRC_TABLE.entries[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

uint32_t big_endian(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

void put_big_endian(unsigned char* bytes, uint32_t value) {
    bytes[0] = static_cast<unsigned char>(value >> 24);
    bytes[1] = static_cast<unsigned char>(value >> 16);
    bytes[2] = static_cast<unsigned char>(value >> 8);
    bytes[3] = static_cast<unsigned char>(value);
}

constexpr unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t CHUNK_OVERHEAD = 12;  // length, type and CRC around the data
constexpr uint32_t FULL_PALETTE_BYTES = 256 * 3;
constexpr unsigned char COLOUR_PALETTE = 3;

bool chunk_is(const unsigned char* chunk, const char* type) {
    return chunk[4] == static_cast<unsigned char>(type[0]) && chunk[5] == static_cast<unsigned char>(type[1]) &&
           chunk[6] == static_cast<unsigned char>(type[2]) && chunk[7] == static_cast<unsigned char>(type[3]);
}

// A palette chunk that is filled up to 256 entries before decoding: one of
// a palette picture with 1 to 255 whole entries.
bool short_palette(const unsigned char* chunk, unsigned char colour_type) {
    const uint32_t length = big_endian(chunk);
    return colour_type == COLOUR_PALETTE && chunk_is(chunk, "PLTE") && length >= 3 && length < FULL_PALETTE_BYTES &&
           length % 3 == 0;
}

// What the chunk walk found: where the picture ends (just after its IEND
// chunk) and how many bytes filling the short palettes adds.
struct ChunkWalk {
    uint32_t end;
    uint32_t palette_growth;
    unsigned char colour_type;
};

// Walks the chunks of `file` from the signature to the IEND chunk. False
// when the signature is wrong, a chunk (with its CRC) does not lie wholly
// inside the file, a CRC is wrong, there is no IEND chunk, or a palette
// picture's transparency chunk has more entries than the palette before it.
// Bytes after IEND are not looked at (the decoder does not read them).
bool walk_chunks(const FileData& file, ChunkWalk& walk) {
    if (file.length < sizeof PNG_SIGNATURE || memcmp(file.bytes, PNG_SIGNATURE, sizeof PNG_SIGNATURE) != 0)
        return false;
    walk = ChunkWalk{0, 0, 0};
    uint32_t palette_entries = 0;
    uint32_t at = sizeof PNG_SIGNATURE;
    for (bool first = true;; first = false) {
        if (file.length - at < CHUNK_OVERHEAD) return false;
        const unsigned char* chunk = file.bytes + at;
        const uint32_t length = big_endian(chunk);
        if (length > file.length - at - CHUNK_OVERHEAD) return false;
        if (chunk_crc(chunk + 4, length + 4) != big_endian(chunk + 8 + length)) return false;
        // The decoder refuses a file whose first chunk is no 13-byte IHDR.
        if (first && chunk_is(chunk, "IHDR") && length == 13) walk.colour_type = chunk[8 + 9];
        if (chunk_is(chunk, "PLTE")) palette_entries = length / 3;
        // Checked against the palette as the file has it: filling it must
        // not make a transparency chunk acceptable that was too long.
        if (walk.colour_type == COLOUR_PALETTE && chunk_is(chunk, "tRNS") && palette_entries != 0 &&
            length > palette_entries)
            return false;
        if (short_palette(chunk, walk.colour_type)) walk.palette_growth += FULL_PALETTE_BYTES - length;
        at += CHUNK_OVERHEAD + length;
        if (chunk_is(chunk, "IEND")) break;
    }
    walk.end = at;
    return true;
}

// The file as the decoder gets it: every short palette of a palette picture
// filled with opaque black up to 256 entries, so that an index past the
// file's palette has a defined colour. The file itself when nothing is to be
// filled; otherwise a new block (`file` is released and replaced by it).
// False, with `file` released, when the new block cannot be had.
bool fill_palettes(FileData& file, const ChunkWalk& walk) {
    if (walk.palette_growth == 0) return true;
    const uint32_t length = walk.end + walk.palette_growth;
    auto* filled = static_cast<unsigned char*>(heap_alloc(length));
    if (filled == nullptr) {
        heap_free(file.bytes);
        return false;
    }
    memcpy(filled, file.bytes, sizeof PNG_SIGNATURE);
    uint32_t to = sizeof PNG_SIGNATURE;
    for (uint32_t at = sizeof PNG_SIGNATURE; at < walk.end;) {
        const unsigned char* chunk = file.bytes + at;
        const uint32_t chunk_length = big_endian(chunk);
        if (short_palette(chunk, walk.colour_type)) {
            put_big_endian(filled + to, FULL_PALETTE_BYTES);
            memcpy(filled + to + 4, chunk + 4, 4 + chunk_length);
            memset(filled + to + 8 + chunk_length, 0, FULL_PALETTE_BYTES - chunk_length);
            put_big_endian(filled + to + 8 + FULL_PALETTE_BYTES, chunk_crc(filled + to + 4, 4 + FULL_PALETTE_BYTES));
            to += CHUNK_OVERHEAD + FULL_PALETTE_BYTES;
        } else {
            memcpy(filled + to, chunk, CHUNK_OVERHEAD + chunk_length);
            to += CHUNK_OVERHEAD + chunk_length;
        }
        at += CHUNK_OVERHEAD + chunk_length;
    }
    heap_free(file.bytes);
    file.bytes = filled;
    file.length = length;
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

// A decoded file: width x height pixels of four samples (red, green, blue,
// alpha), each one byte or, for 16-bit files, one native 16-bit word; from
// the decoder, released with stbi_image_free.
struct Decoded {
    void* samples;
    uint32_t width;
    uint32_t height;
    bool wide;  // 16-bit samples
};

// Decodes the checked file in memory with the decoder's PNG loader, four
// channels in the file's own depth. False, with no block of the decoder left,
// when the decoder refuses the file or runs out of heap.
bool decode_picture(const FileData& file, Decoded& out) {
    stbi__context context;
    stbi__start_mem(&context, file.bytes, static_cast<int>(file.length));
    stbi__result_info result{};
    int width = 0, height = 0, channels = 0;
    void* samples = stbi__load_main(&context, &width, &height, &channels, 4, &result, 8);
    if (samples == nullptr) return false;
    out.samples = samples;
    out.width = static_cast<uint32_t>(width);
    out.height = static_cast<uint32_t>(height);
    out.wide = result.bits_per_channel == 16;
    return true;
}

// Reads the file at `path`, checks its chunks and its header against the
// side and pixel limits and decodes it. False, with nothing left allocated
// or open, on any failure.
bool decode_file(const char* path, Decoded& out) {
    FileData file{};
    if (!read_whole_file(path, file)) return false;
    ChunkWalk walk{};
    if (!walk_chunks(file, walk)) {
        heap_free(file.bytes);
        return false;
    }
    if (!fill_palettes(file, walk)) return false;

    int source_width = 0, source_height = 0, channels = 0;
    const int length = static_cast<int>(file.length);
    if (!stbi_info_from_memory(file.bytes, length, &source_width, &source_height, &channels) ||
        source_width < 1 || source_width > MAX_SIDE || source_height < 1 || source_height > MAX_SIDE ||
        static_cast<uint32_t>(source_width) * static_cast<uint32_t>(source_height) > MAX_DECODED_PIXELS) {
        heap_free(file.bytes);
        return false;
    }

    Decoded decoded{};
    const bool ok = decode_picture(file, decoded);
    heap_free(file.bytes);
    if (!ok) return false;
    // The sizes are those the query approved; anything else is refused.
    if (decoded.width != static_cast<uint32_t>(source_width) || decoded.height != static_cast<uint32_t>(source_height)) {
        stbi_image_free(decoded.samples);
        return false;
    }
    out = decoded;
    return true;
}

// The sampled region of the source and the size of the output.
struct Geometry {
    uint32_t left, top, region_width, region_height, width, height;
};

// Nearest-neighbour sampling of `source` over `g` into `target`
// (g.width x g.height words): each pixel's samples R, G, B, A (their high
// bytes, for 16-bit samples) become the word A.R.G.B.
template <typename Sample>
void sample_picture(const Decoded& source, const Geometry& g, uint32_t* target) {
    constexpr unsigned SHIFT = sizeof(Sample) == 2 ? 8 : 0;
    const auto* samples = static_cast<const Sample*>(source.samples);
    Stepper row(g.top, g.region_height, g.height);
    for (uint32_t r = 0; r < g.height; ++r, row.advance()) {
        const Sample* source_row = samples + static_cast<size_t>(row.position) * source.width * 4;
        Stepper column(g.left, g.region_width, g.width);
        for (uint32_t c = 0; c < g.width; ++c, column.advance()) {
            const Sample* rgba = source_row + static_cast<size_t>(column.position) * 4;
            *target++ = static_cast<uint32_t>(rgba[3] >> SHIFT & 0xFF) << 24 |
                        static_cast<uint32_t>(rgba[0] >> SHIFT & 0xFF) << 16 |
                        static_cast<uint32_t>(rgba[1] >> SHIFT & 0xFF) << 8 | (rgba[2] >> SHIFT & 0xFF);
        }
    }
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
    const Geometry geometry{region_left, region_top, region_width, region_height, width, height};
    if (source.wide) {
        sample_picture<uint16_t>(source, geometry, pixels);
    } else {
        sample_picture<stbi_uc>(source, geometry, pixels);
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
    stbi_image_free(decoded.samples);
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
    if (ok) stbi_image_free(decoded.samples);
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
