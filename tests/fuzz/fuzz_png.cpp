// Fuzz target: the desktop's PNG loader (load_png_scaled in
// user/desktop/images.cpp, with its built-in stb_image) over the fake call
// layer's file tree, fed with mutated PNG files.
//
// Input: one selector byte, then the file. The selector's low three bits pick
// the requested size and fit mode (the icon sizes, wallpapers, degenerate
// and refused requests). Bit 3 clear: every chunk's CRC is rewritten to
// match before the load, so that mutated contents reach the decoder; set:
// the file is loaded as it is, and wrong CRCs must make the load fail.
// Bit 4 clear: after the load, it is repeated once for every allocation it
// made, the k-th allocation refused in the k-th repetition; each must fail
// with everything released.
//
// The user heap (calls 42 and 43) is served from an arena below 2 GiB, as the
// real one lies there (an address from 0x80000000 would read as an error
// result), with AddressSanitizer poisoning around and after every block, so
// overruns, use after release and double releases are caught as they would
// be on the host heap; a block comes zero-filled, as the kernel hands out
// every block (also one reusing freed space). Checked beyond crashes and sanitizer reports: every
// heap block and file is released whether the load succeeds or not; a
// failure leaves the Image cleared; a success meets the size limits and the
// fit rules, and every output pixel is the source pixel the nearest-neighbour
// rule names, in ARGB order, checked against a second decode of the file by
// plain stb_image after this file's own chunk checks (CRCs, and a palette
// picture's palette filled to 256 opaque black entries).
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "abi/syscalls.h"
#include "desktop/images.h"
#include "fake_user_calls.h"
#include "fuzz_input.h"

// The second decoder, for the pixel comparison, gets zeroed blocks like the
// loader's (its size kept in front of each block for reallocation), and is
// refused the same blocks: those over 128 MiB, which only a chunk length
// that the file does not hold can ask for (a file of the fuzzer's at most
// 16 KiB inflates to less than 17 MiB).
namespace reference_heap {
constexpr size_t MAX_BLOCK = 128u << 20;  // as the arena's limit below
inline void* allocate(size_t size) {
    if (size > MAX_BLOCK) return nullptr;
    auto* block = static_cast<size_t*>(std::calloc(1, size + 16));
    if (block == nullptr) return nullptr;
    *block = size;
    return reinterpret_cast<unsigned char*>(block) + 16;
}
inline void release(void* pointer) {
    if (pointer != nullptr) std::free(static_cast<unsigned char*>(pointer) - 16);
}
inline void* reallocate(void* pointer, size_t size) {
    if (pointer == nullptr) return allocate(size);
    void* moved = allocate(size);
    if (moved == nullptr) return nullptr;
    const size_t old = *reinterpret_cast<size_t*>(static_cast<unsigned char*>(pointer) - 16);
    std::memcpy(moved, pointer, old < size ? old : size);
    release(pointer);
    return moved;
}
}  // namespace reference_heap

#define STBI_MALLOC(size) reference_heap::allocate(size)
#define STBI_REALLOC(pointer, size) reference_heap::reallocate(pointer, size)
#define STBI_FREE(pointer) reference_heap::release(pointer)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#include <stb/stb_image.h>
#pragma clang diagnostic pop

namespace {

using desktop::FitMode;
using desktop::Image;

constexpr uint32_t ARENA_BYTES = 320u << 20;
constexpr uint32_t REDZONE = 64;
constexpr uint32_t RELEASE_ABOVE = 32u << 20;  // arena bytes worth handing back to the system after a run
constexpr uint32_t ORACLE_PIXELS = 1u << 16;   // outputs up to this size are compared pixel by pixel

// A bump allocator over a fixed low mapping, restarted for every input.
class LowHeap {
public:
    LowHeap() {
        const uintptr_t hints[] = {0x48000000, 0x10000000, 0x60000000, 0x08000000};
        for (uintptr_t hint : hints) {
            void* at = mmap(reinterpret_cast<void*>(hint), ARENA_BYTES, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
            if (at != MAP_FAILED && uintptr_t(at) + ARENA_BYTES <= 0x80000000u) {
                base = static_cast<uint8_t*>(at);
                break;
            }
            if (at != MAP_FAILED) munmap(at, ARENA_BYTES);
        }
        FUZZ_CHECK(base != nullptr);
        ASAN_POISON_MEMORY_REGION(base, ARENA_BYTES);
    }

    void restart() {
        ASAN_POISON_MEMORY_REGION(base, used);
        if (used > RELEASE_ABOVE) madvise(base, used, MADV_DONTNEED);
        used = 0;
        live.clear();
    }

    long allocate(uint32_t size, uint32_t alignment) {
        if (size > reference_heap::MAX_BLOCK) return 0;  // both decoders refuse the same blocks
        if (alignment < 16) alignment = 16;
        FUZZ_CHECK((alignment & (alignment - 1)) == 0);
        const uint64_t start = (uint64_t(used) + REDZONE + alignment - 1) / alignment * alignment;
        if (start + size + REDZONE > ARENA_BYTES) return 0;
        uint8_t* block = base + start;
        ASAN_UNPOISON_MEMORY_REGION(block, size);
        std::memset(block, 0, size);  // the kernel zero-fills every block it hands out
        used = uint32_t(start + size);
        live[uintptr_t(block)] = size;
        return long(uintptr_t(block));
    }

    long release(uint32_t address) {
        auto block = live.find(address);
        FUZZ_CHECK(block != live.end());  // releasing what is not a live block
        ASAN_POISON_MEMORY_REGION(reinterpret_cast<void*>(uintptr_t(address)), block->second);
        live.erase(block);
        return 0;
    }

    size_t blocks() const { return live.size(); }

private:
    uint8_t* base = nullptr;
    uint32_t used = 0;
    std::map<uintptr_t, uint32_t> live;
};

struct Request {
    uint32_t width, height;
    FitMode mode;
};
constexpr Request REQUESTS[8] = {
    {40, 40, FitMode::fit},      {24, 24, FitMode::fit}, {64, 48, FitMode::cover},     {1, 1, FitMode::cover},
    {3, 500, FitMode::fit},      {7, 5, FitMode::cover}, {1024, 768, FitMode::cover},  {1025, 1024, FitMode::cover},
};

// The sampled region and output size the loader must produce.
struct Expected {
    uint32_t left, top, region_width, region_height, width, height;
};

Expected expected_geometry(uint32_t sw, uint32_t sh, uint32_t tw, uint32_t th, FitMode mode) {
    Expected e{0, 0, sw, sh, tw, th};
    if (mode == FitMode::fit) {
        if (sw > tw || sh > th) {
            if (uint64_t(sh) * tw < uint64_t(th) * sw) {
                e.height = uint32_t(uint64_t(sh) * tw / sw);
                if (e.height == 0) e.height = 1;
            } else {
                e.width = uint32_t(uint64_t(th) * sw / sh);
                if (e.width == 0) e.width = 1;
            }
        } else {
            e.width = sw;
            e.height = sh;
        }
    } else if (uint64_t(tw) * sh < uint64_t(th) * sw) {
        e.region_width = uint32_t(uint64_t(tw) * sh / th);
        e.left = (sw - e.region_width) / 2;
    } else {
        e.region_height = uint32_t(uint64_t(th) * sw / tw);
        e.top = (sh - e.region_height) / 2;
    }
    return e;
}

// ---- Chunks, as the loader must treat them ----

uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void set32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Bit by bit, as the PNG format defines it (the loader uses a table).
uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Rewrites the CRC of every whole chunk up to IEND.
void repair_crcs(uint8_t* file, size_t size) {
    for (size_t at = 8; size >= 12 && at <= size - 12;) {
        const uint32_t length = get32(file + at);
        if (length > size - 12 - at) return;
        set32(file + at + 8 + length, crc32(file + at + 4, length + 4));
        const bool end = std::memcmp(file + at + 4, "IEND", 4) == 0;
        at += 12 + size_t(length);
        if (end) return;
    }
}

// The file as a decoder that does not check CRCs and leaves palette entries
// past the PLTE chunk undefined must get it: empty when the loader must
// refuse the file before decoding (no signature, a chunk past the end, a
// wrong CRC, no IEND, a palette picture's tRNS longer than its palette),
// otherwise the chunks up to IEND, a palette picture's PLTE chunks of 1 to
// 255 entries padded with black to 256.
std::vector<uint8_t> decoder_view(const uint8_t* file, size_t size) {
    std::vector<uint8_t> out;
    if (size < 8 || std::memcmp(file, SIGNATURE, 8) != 0) return out;
    out.assign(file, file + 8);
    int colour = -1;
    uint32_t entries = 0;
    for (size_t at = 8;;) {
        if (size - at < 12) return {};
        const uint32_t length = get32(file + at);
        if (length > size - 12 - at) return {};
        const uint8_t* chunk = file + at;
        if (crc32(chunk + 4, length + 4) != get32(chunk + 8 + length)) return {};
        const std::string type(reinterpret_cast<const char*>(chunk + 4), 4);
        if (at == 8 && type == "IHDR" && length == 13) colour = chunk[8 + 9];
        if (type == "PLTE") entries = length / 3;
        if (colour == 3 && type == "tRNS" && entries != 0 && length > entries) return {};
        if (colour == 3 && type == "PLTE" && length >= 3 && length < 768 && length % 3 == 0) {
            std::vector<uint8_t> padded(12 + 768, 0);
            set32(padded.data(), 768);
            std::memcpy(padded.data() + 4, chunk + 4, 4 + length);
            out.insert(out.end(), padded.begin(), padded.end());  // the CRC is not read
        } else {
            out.insert(out.end(), chunk, chunk + 12 + length);
        }
        at += 12 + size_t(length);
        if (type == "IEND") return out;
    }
}

// The file as the second decoder sees it.
struct Reference {
    stbi_uc* pixels = nullptr;  // RGBA bytes; null when the file is refused
    int width = 0, height = 0;
    Reference(const uint8_t* file, size_t size) {
        if (size == 0 || size > 0x7FFFFFFF) return;
        int channels = 0;
        if (!stbi_info_from_memory(file, int(size), &width, &height, &channels) || width < 1 || width > 8192 ||
            height < 1 || height > 8192 || uint64_t(width) * uint64_t(height) > 4194304)
            return;
        int w = 0, h = 0;
        pixels = stbi_load_from_memory(file, int(size), &w, &h, &channels, 4);
        if (pixels != nullptr && (w != width || h != height)) {
            stbi_image_free(pixels);
            pixels = nullptr;
        }
    }
    ~Reference() { stbi_image_free(pixels); }
};

void check_loaded(const Image& image, const Reference& reference, const Request& request) {
    FUZZ_CHECK(image.pixels != nullptr);
    FUZZ_CHECK(image.source_width == uint32_t(reference.width) && image.source_height == uint32_t(reference.height));
    const Expected e =
        expected_geometry(image.source_width, image.source_height, request.width, request.height, request.mode);
    FUZZ_CHECK(image.width == e.width && image.height == e.height);
    // A cover region can be 0 pixels across (a picture far thinner than the
    // request): every output line then samples its centre line.
    FUZZ_CHECK(e.left + e.region_width <= image.source_width && e.top + e.region_height <= image.source_height);
    if (uint64_t(image.width) * image.height > ORACLE_PIXELS) return;
    for (uint32_t r = 0; r < image.height; ++r) {
        const uint32_t y = e.top + uint32_t(uint64_t(r) * e.region_height / image.height);
        for (uint32_t c = 0; c < image.width; ++c) {
            const uint32_t x = e.left + uint32_t(uint64_t(c) * e.region_width / image.width);
            FUZZ_CHECK(x < image.source_width && y < image.source_height);
            const stbi_uc* p = reference.pixels + (size_t(y) * image.source_width + x) * 4;
            const uint32_t want = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            if (image.pixels[r * image.width + c] != want) {
                std::fprintf(stderr, "output pixel %u,%u (source %u,%u of %ux%u): 0x%08X, expected 0x%08X\n", c, r, x, y,
                             image.source_width, image.source_height, image.pixels[r * image.width + c], want);
                FUZZ_CHECK(image.pixels[r * image.width + c] == want);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static LowHeap heap;
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    const Request& request = REQUESTS[selector & 7];
    const bool keep_crcs = (selector & 8) != 0;
    const bool sweep = (selector & 16) == 0;
    std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
    if (!keep_crcs) repair_crcs(reinterpret_cast<uint8_t*>(file.data()), file.size());

    namespace fake = fake_user_calls;
    constexpr uint32_t NONE = 0xFFFFFFFF;
    uint32_t allocations = 0, refused = NONE;
    // One load over a fresh heap, the `refused`-th allocation (from 0)
    // answered with 0; the file buffer, every decoder block and the file
    // must be released whatever the outcome.
    auto load = [&](Image& image) {
        fake::reset();
        heap.restart();
        allocations = 0;
        fake::set_handler([&](const fake::Call& call) -> std::optional<long> {
            if (call.number == abi::SYSCALL_HEAP_ALLOC) {
                if (allocations++ == refused) return 0;
                return heap.allocate(call.a, call.b);
            }
            if (call.number == abi::SYSCALL_HEAP_FREE) return heap.release(call.a);
            return std::nullopt;
        });
        fake::add_directory("/home");
        fake::add_file("/home/f.png", file);
        image = Image{7, 7, 7, 7, reinterpret_cast<uint32_t*>(uintptr_t(0x1234))};
        const bool ok = desktop::load_png_scaled("/home/f.png", request.width, request.height, &image, request.mode);
        FUZZ_CHECK(heap.blocks() == 0);
        FUZZ_CHECK(fake::open_files() == 0);
        if (!ok) {
            FUZZ_CHECK(image.width == 0 && image.height == 0 && image.source_width == 0 &&
                       image.source_height == 0 && image.pixels == nullptr);
        }
        return ok;
    };

    Image image{};
    const bool ok = load(image);
    const uint32_t made = allocations;
    // The load succeeds exactly when the file passes the chunk checks and the
    // limits and decodes and the request is not too large; the second decode
    // (from blocks of the host allocator) must agree. It reads its own copy
    // from the arena too: stb_image steps its read position past the end of
    // the data to skip a chunk longer than what is left, which wraps around
    // on a 32-bit host when the data lies high (as the fuzzer's own buffer
    // does), but not below 2 GiB where the user heap is.
    const std::vector<uint8_t> view = decoder_view(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    long copy = 0;
    if (!view.empty()) {
        copy = heap.allocate(uint32_t(view.size()), 16);
        FUZZ_CHECK(copy > 0);
        std::memcpy(reinterpret_cast<uint8_t*>(uintptr_t(copy)), view.data(), view.size());
    }
    {
        const Reference reference(reinterpret_cast<const uint8_t*>(uintptr_t(copy)), view.size());
        FUZZ_CHECK(ok == (reference.pixels != nullptr && uint64_t(request.width) * request.height <= 1048576));
        if (ok) check_loaded(image, reference, request);
    }
    desktop::image_release(image);
    if (copy != 0) heap.release(uint32_t(copy));

    // Every allocation of the load refused in turn: each load fails cleanly.
    if (sweep) {
        for (uint32_t k = 0; k < made; ++k) {
            refused = k;
            Image failed{};
            FUZZ_CHECK(!load(failed));
            FUZZ_CHECK(allocations > k);
        }
        refused = NONE;
    }
    fake::reset();
    return 0;
}
