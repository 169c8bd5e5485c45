// The desktop's PNG loader over the fake call layer: PNG files are made in
// the test (stb_image_write's deflate, chunks assembled here so that any
// colour type, bit depth and IDAT split can be written) and put into the
// fake file tree. Checked: both fit modes and the exact nearest-neighbour
// sampling, the ARGB packing, every size and file limit, the read pattern
// and the buffer doubling, and that each failure leaves the Image cleared,
// no heap block allocated and no file open; and that the two-size load
// gives exactly what two single loads give.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "abi/syscalls.h"
#include "desktop/images.h"
#include "fake_user_calls.h"

using desktop::FitMode;
using desktop::Image;
using desktop::image_release;
using desktop::load_png_scaled;
using desktop::load_png_scaled_twice;
namespace fake = fake_user_calls;

namespace {

// ---- Making PNG files ----

void put32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += char((value >> shift) & 0xFF);
}

void chunk(std::string& out, const char* kind, const std::string& body) {
    put32(out, uint32_t(body.size()));
    std::string typed = std::string(kind, 4) + body;
    out += typed;
    put32(out, stbiw__crc32(reinterpret_cast<unsigned char*>(typed.data()), int(typed.size())));
}

// A PNG of `scanlines` (each row: filter byte 0 then the row's samples),
// its compressed data cut into IDAT chunks of at most `idat_piece` bytes.
std::string assemble_png(uint32_t width, uint32_t height, int bit_depth, int colour_type,
                         const std::string& scanlines, size_t idat_piece = 1u << 30,
                         const std::string& palette = "", const std::string& transparency = "") {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    put32(header, width);
    put32(header, height);
    header += char(bit_depth);
    header += char(colour_type);
    header += std::string(3, '\0');
    chunk(png, "IHDR", header);
    if (!palette.empty()) chunk(png, "PLTE", palette);
    if (!transparency.empty()) chunk(png, "tRNS", transparency);
    int length = 0;
    unsigned char* packed = stbi_zlib_compress(
        reinterpret_cast<unsigned char*>(const_cast<char*>(scanlines.data())), int(scanlines.size()), &length, 5);
    const std::string data(reinterpret_cast<char*>(packed), size_t(length));
    STBIW_FREE(packed);
    for (size_t at = 0; at < data.size(); at += idat_piece) chunk(png, "IDAT", data.substr(at, idat_piece));
    chunk(png, "IEND", "");
    return png;
}

using Colour = std::function<uint32_t(uint32_t x, uint32_t y)>;  // 0xAARRGGBB

// An 8-bit RGBA PNG whose pixel (x, y) is colour(x, y).
std::string rgba_png(uint32_t width, uint32_t height, const Colour& colour, size_t idat_piece = 1u << 30) {
    std::string lines;
    lines.reserve(size_t(height) * (1 + width * 4));
    for (uint32_t y = 0; y < height; ++y) {
        lines += '\0';
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t c = colour(x, y);
            lines += char(c >> 16);
            lines += char(c >> 8);
            lines += char(c);
            lines += char(c >> 24);
        }
    }
    return assemble_png(width, height, 8, 6, lines, idat_piece);
}

// A one-colour 8-bit grey PNG: cheap to write at any size.
std::string grey_png(uint32_t width, uint32_t height, uint8_t level = 0x80) {
    std::string row(1 + size_t(width), char(level));
    row[0] = '\0';
    std::string lines;
    lines.reserve(row.size() * height);
    for (uint32_t y = 0; y < height; ++y) lines += row;
    return assemble_png(width, height, 8, 0, lines);
}

// The colour that names its own coordinates (for sides below 4096): red
// and green carry the low bytes of x and y, blue their high nibbles.
uint32_t coordinate_colour(uint32_t x, uint32_t y) {
    return 0xFF000000u | (x & 0xFF) << 16 | (y & 0xFF) << 8 | (x >> 8) << 4 | (y >> 8);
}

// A 16-bit RGBA PNG whose pixel (x, y) has the high bytes colour(x, y) and
// low bytes that must not show.
std::string rgba16_png(uint32_t width, uint32_t height, const Colour& colour) {
    std::string lines;
    for (uint32_t y = 0; y < height; ++y) {
        lines += '\0';
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t c = colour(x, y);
            for (int shift : {16, 8, 0, 24}) {
                lines += char(c >> shift);
                lines += char(0x5A ^ x ^ y);
            }
        }
    }
    return assemble_png(width, height, 16, 6, lines, 97);
}

// The offset of the first chunk of the given type in a PNG file.
size_t chunk_offset(const std::string& png, const char* type) {
    const size_t at = png.find(type);
    return at == std::string::npos ? at : at - 4;
}

// `png` with one more chunk just before its first IDAT.
std::string with_chunk_before_idat(std::string png, const char* type, const std::string& body) {
    std::string extra;
    chunk(extra, type, body);
    png.insert(chunk_offset(png, "IDAT"), extra);
    return png;
}

// ---- The fixture ----

class Images : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        fake::add_directory("/p");
    }
    void TearDown() override {
        image_release(image);
        EXPECT_EQ(fake::heap_blocks(), 0u) << "heap blocks left";
        EXPECT_EQ(fake::open_files(), 0u) << "files left open";
    }

    // Fields set to garbage, as a stale record would hold.
    void dirty() {
        image = Image{7, 7, 7, 7, reinterpret_cast<uint32_t*>(uintptr_t(0x1234))};
    }
    void expect_cleared() {
        EXPECT_EQ(image.width, 0u);
        EXPECT_EQ(image.height, 0u);
        EXPECT_EQ(image.source_width, 0u);
        EXPECT_EQ(image.source_height, 0u);
        EXPECT_EQ(image.pixels, nullptr);
    }
    bool load(const std::string& name, const std::string& contents, uint32_t w, uint32_t h, FitMode mode) {
        image_release(image);
        fake::reset();
        fake::add_directory("/p");
        fake::add_file("/p/" + name, contents);
        return load_png_scaled(("/p/" + name).c_str(), w, h, &image, mode);
    }
    // The same, into a record whose fields are garbage.
    bool load_dirty(const std::string& name, const std::string& contents, uint32_t w, uint32_t h, FitMode mode) {
        image_release(image);
        fake::reset();
        fake::add_directory("/p");
        fake::add_file("/p/" + name, contents);
        dirty();
        return load_png_scaled(("/p/" + name).c_str(), w, h, &image, mode);
    }
    uint32_t at(uint32_t x, uint32_t y) const { return image.pixels[y * image.width + x]; }

    // Every output pixel is the source pixel at (left + c * rw / w, top + r * rh / h).
    void expect_sampled(uint32_t left, uint32_t top, uint32_t rw, uint32_t rh) {
        for (uint32_t r = 0; r < image.height; ++r)
            for (uint32_t c = 0; c < image.width; ++c) {
                const uint32_t want = coordinate_colour(left + uint32_t(uint64_t(c) * rw / image.width),
                                                        top + uint32_t(uint64_t(r) * rh / image.height));
                ASSERT_EQ(at(c, r), want) << "output pixel " << c << "," << r;
            }
    }

    Image image{};
};

// ---- Fit and cover ----

struct FitCase {
    uint32_t source_w, source_h, request_w, request_h, out_w, out_h;
};

TEST_F(Images, FitShrinksKeepingTheAspectAndNeverEnlarges) {
    const FitCase cases[] = {
        {2000, 1000, 40, 40, 40, 20},  // the wide icon as the large icon
        {2000, 1000, 24, 24, 24, 12},  // and as the small one
        {16, 16, 40, 40, 16, 16},      // small icons keep their size
        {16, 16, 24, 24, 16, 16},
        {100, 400, 40, 40, 10, 40},    // tall
        {50, 30, 40, 40, 40, 24},      // wider than the request only
        {3000, 1, 40, 40, 40, 1},      // a side that would round to 0 stays 1
    };
    std::map<std::pair<uint32_t, uint32_t>, std::string> files;
    for (const FitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source_w << "x" << c.source_h << " into " << c.request_w << "x"
                                        << c.request_h);
        std::string& file = files[{c.source_w, c.source_h}];
        if (file.empty()) file = rgba_png(c.source_w, c.source_h, coordinate_colour);
        ASSERT_TRUE(load("f.png", file, c.request_w, c.request_h, FitMode::fit));
        EXPECT_EQ(image.width, c.out_w);
        EXPECT_EQ(image.height, c.out_h);
        EXPECT_EQ(image.source_width, c.source_w);
        EXPECT_EQ(image.source_height, c.source_h);
        expect_sampled(0, 0, c.source_w, c.source_h);
    }
}

TEST_F(Images, CoverCropsTheExcessEvenlyAndFillsTheRequest) {
    // 1600 x 900 on an 800 x 600 screen: the middle 1200 x 900 is sampled.
    // The 200 columns at either side are painted in colours of their own
    // that must not appear.
    constexpr uint32_t LEFT_BAND = 0xFFFF0000, RIGHT_BAND = 0xFF0000FF;
    auto banded = [](uint32_t x, uint32_t y) {
        return x < 200 ? LEFT_BAND : x >= 1400 ? RIGHT_BAND : coordinate_colour(x, y);
    };
    ASSERT_TRUE(load("wide.png", rgba_png(1600, 900, banded), 800, 600, FitMode::cover));
    EXPECT_EQ(image.width, 800u);
    EXPECT_EQ(image.height, 600u);
    EXPECT_EQ(image.source_width, 1600u);
    EXPECT_EQ(image.source_height, 900u);
    EXPECT_EQ(at(0, 0), coordinate_colour(200, 0));
    EXPECT_EQ(at(799, 599), coordinate_colour(200 + 799 * 1200 / 800, 599 * 900 / 600));
    expect_sampled(200, 0, 1200, 900);

    // Taller than the request: full width, the middle rows.
    ASSERT_TRUE(load("tall.png", rgba_png(400, 900, coordinate_colour), 400, 300, FitMode::cover));
    EXPECT_EQ(image.width, 400u);
    EXPECT_EQ(image.height, 300u);
    expect_sampled(0, 300, 400, 300);

    // Smaller than the request: enlarged to fill it.
    ASSERT_TRUE(load("small.png", rgba_png(16, 8, coordinate_colour), 64, 32, FitMode::cover));
    EXPECT_EQ(image.width, 64u);
    EXPECT_EQ(image.height, 32u);
    expect_sampled(0, 0, 16, 8);
}

// ---- Pixel formats ----

TEST_F(Images, PixelsArePackedAsArgbFromEveryColourType) {
    struct Format {
        const char* what;
        std::string png;
        uint32_t first, second;  // the two pixels of a 2 x 1 picture
    };
    const std::string palette("\x10\x20\x30\xA0\xB0\xC0", 6);
    const Format formats[] = {
        {"rgba 8", assemble_png(2, 1, 8, 6, std::string("\0\x11\x22\x33\x44\xAA\xBB\xCC\xDD", 9)), 0x44112233,
         0xDDAABBCC},
        {"rgb 8", assemble_png(2, 1, 8, 2, std::string("\0\x11\x22\x33\xAA\xBB\xCC", 7)), 0xFF112233, 0xFFAABBCC},
        {"grey 8", assemble_png(2, 1, 8, 0, std::string("\0\x5A\xF0", 3)), 0xFF5A5A5A, 0xFFF0F0F0},
        {"grey alpha 8", assemble_png(2, 1, 8, 4, std::string("\0\x5A\x00\xF0\x80", 5)), 0x005A5A5A,
         0x80F0F0F0},
        {"palette", assemble_png(2, 1, 8, 3, std::string("\0\x01\x00", 3), 1u << 30, palette), 0xFFA0B0C0,
         0xFF102030},
        // 16-bit samples are reduced to their high bytes.
        {"rgba 16",
         assemble_png(2, 1, 16, 6,
                      std::string("\0\x11\x99\x22\x99\x33\x99\x44\x99\xAA\x01\xBB\x01\xCC\x01\xDD\x01", 17)),
         0x44112233, 0xDDAABBCC},
    };
    for (const Format& f : formats) {
        SCOPED_TRACE(f.what);
        ASSERT_TRUE(load("p.png", f.png, 40, 40, FitMode::fit));
        ASSERT_EQ(image.width, 2u);
        ASSERT_EQ(image.height, 1u);
        EXPECT_EQ(at(0, 0), f.first);
        EXPECT_EQ(at(1, 0), f.second);
    }
}

// Many IDAT chunks make the decoder grow its buffer by reallocation: the
// picture must come out the same.
TEST_F(Images, DataSpreadOverManyChunksDecodesTheSame) {
    ASSERT_TRUE(load("split.png", rgba_png(300, 200, coordinate_colour, 97), 300, 200, FitMode::fit));
    expect_sampled(0, 0, 300, 200);
}

// ---- Limits ----

TEST_F(Images, SidesAndDecodedPixelsAreBounded) {
    struct Limit {
        uint32_t w, h;
        bool accepted;
        uint32_t out_w, out_h;  // fit into 40 x 40
    };
    const Limit limits[] = {
        {8193, 1, false, 0, 0}, {1, 8193, false, 0, 0}, {2049, 2048, false, 0, 0},
        {8192, 1, true, 40, 1}, {2048, 2048, true, 40, 40},
    };
    for (const Limit& l : limits) {
        SCOPED_TRACE(testing::Message() << l.w << "x" << l.h);
        fake::reset();
        fake::add_directory("/p");
        dirty();
        fake::add_file("/p/big.png", grey_png(l.w, l.h));
        ASSERT_EQ(load_png_scaled("/p/big.png", 40, 40, &image, FitMode::fit), l.accepted);
        EXPECT_EQ(image.width, l.out_w);
        EXPECT_EQ(image.height, l.out_h);
        if (!l.accepted) {
            expect_cleared();
            // Refused from the size query: nothing but the file buffer was allocated.
            EXPECT_EQ(fake::calls_of(abi::SYSCALL_HEAP_ALLOC).size(), 1u);
        } else {
            EXPECT_EQ(at(0, 0), 0xFF808080u);
        }
        image_release(image);
        EXPECT_EQ(fake::heap_blocks(), 0u);
    }
}

TEST_F(Images, RequestsOfMoreThanAMegapixelFail) {
    struct Request {
        uint32_t w, h;
        bool accepted;
    };
    const Request requests[] = {{1025, 1024, false}, {1048577, 1, false}, {1280, 1024, false},
                                {1024, 1024, true},  {1048576, 1, true}};
    const std::string png = grey_png(16, 16);
    for (FitMode mode : {FitMode::fit, FitMode::cover})
        for (const Request& r : requests) {
            SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << (mode == FitMode::fit ? " fit" : " cover"));
            dirty();
            fake::add_file("/p/q.png", png);
            EXPECT_EQ(load_png_scaled("/p/q.png", r.w, r.h, &image, mode), r.accepted);
            if (r.accepted && mode == FitMode::cover) {
                EXPECT_EQ(image.width, r.w);
                EXPECT_EQ(image.height, r.h);
            } else if (r.accepted) {
                EXPECT_EQ(image.width, r.h == 1 ? 1u : 16u);
                EXPECT_EQ(image.height, r.h == 1 ? 1u : 16u);
            } else {
                expect_cleared();
            }
            image_release(image);
            EXPECT_EQ(fake::heap_blocks(), 0u);
            fake::reset();
            fake::add_directory("/p");
        }
}

TEST_F(Images, MissingArgumentsFail) {
    fake::add_file("/p/a.png", grey_png(4, 4));
    dirty();
    EXPECT_FALSE(load_png_scaled(nullptr, 40, 40, &image, FitMode::fit));
    expect_cleared();
    EXPECT_FALSE(load_png_scaled("/p/a.png", 40, 40, nullptr, FitMode::fit));
    // Without a size the record is not touched at all.
    dirty();
    EXPECT_FALSE(load_png_scaled("/p/a.png", 0, 40, &image, FitMode::fit));
    EXPECT_EQ(image.width, 7u);
    image = Image{};
}

// A valid picture padded with bytes after its end chunk to `size` bytes.
std::string padded_png(size_t size) {
    std::string png = grey_png(8, 8, 0x33);
    png.resize(size, 'z');
    return png;
}

TEST_F(Images, FilesOfEightMebibytesAreRefused) {
    constexpr size_t LIMIT = 8u << 20;
    fake::add_file("/p/max.png", padded_png(LIMIT - 1));
    ASSERT_TRUE(load_png_scaled("/p/max.png", 40, 40, &image, FitMode::fit));
    EXPECT_EQ(image.width, 8u);
    EXPECT_EQ(at(7, 7), 0xFF333333u);

    // The buffer starts at 64 KiB and doubles up to 8 MiB; reads ask for at
    // most 4 KiB and exactly the room left.
    std::vector<uint32_t> sizes;
    for (const auto& call : fake::calls_of(abi::SYSCALL_HEAP_ALLOC)) {
        EXPECT_EQ(call.b, 16u);
        sizes.push_back(call.a);
    }
    std::vector<uint32_t> doubling;
    for (uint32_t size = 64 * 1024; size <= LIMIT; size *= 2) doubling.push_back(size);
    ASSERT_GE(sizes.size(), doubling.size());
    EXPECT_EQ(std::vector<uint32_t>(sizes.begin(), sizes.begin() + long(doubling.size())), doubling);
    size_t total = 0;
    for (const auto& call : fake::calls_of(abi::SYSCALL_READ)) {
        EXPECT_LE(call.c, 4096u);
        total += call.c;
    }
    EXPECT_GE(total, LIMIT - 1);
    image_release(image);

    fake::reset();
    fake::add_directory("/p");
    fake::add_file("/p/over.png", padded_png(LIMIT));
    dirty();
    EXPECT_FALSE(load_png_scaled("/p/over.png", 40, 40, &image, FitMode::fit));
    expect_cleared();
    EXPECT_EQ(fake::calls_of(abi::SYSCALL_FILE_CLOSE).size(), 1u);
}

TEST_F(Images, BrokenFilesFailCleanly) {
    const std::string good = rgba_png(64, 64, coordinate_colour);
    std::string bad_stream = good;
    const size_t idat = bad_stream.find("IDAT");
    bad_stream[idat + 4] = char(0xFF);  // an impossible zlib header
    std::string bad_header = good;
    bad_header[16] = bad_header[17] = bad_header[18] = bad_header[19] = 0;  // width 0
    struct Broken {
        const char* what;
        std::string contents;
    };
    const Broken files[] = {
        {"empty", ""},
        {"text", "this is not a picture"},
        {"signature only", good.substr(0, 8)},
        {"header only", good.substr(0, 33)},
        {"cut in the data", good.substr(0, good.size() / 2)},
        {"cut before the end chunk", good.substr(0, good.size() - 12)},
        {"bad compressed stream", bad_stream},
        {"width 0", bad_header},
    };
    for (const Broken& b : files) {
        SCOPED_TRACE(b.what);
        fake::add_file("/p/b.png", b.contents);
        dirty();
        EXPECT_FALSE(load_png_scaled("/p/b.png", 40, 40, &image, FitMode::fit));
        expect_cleared();
        EXPECT_EQ(fake::heap_blocks(), 0u);
        EXPECT_EQ(fake::open_files(), 0u);
        fake::reset();
        fake::add_directory("/p");
    }
    dirty();
    EXPECT_FALSE(load_png_scaled("/p/missing.png", 40, 40, &image, FitMode::fit));
    expect_cleared();
    EXPECT_FALSE(load_png_scaled("/p", 40, 40, &image, FitMode::fit));  // a directory
}

TEST_F(Images, AReadErrorFailsAndClosesTheFile) {
    fake::add_file("/p/r.png", rgba_png(64, 64, coordinate_colour));
    int reads = 0;
    fake::set_handler([&](const fake::Call& call) -> std::optional<long> {
        if (call.number == abi::SYSCALL_READ && ++reads == 2) return -5;
        return std::nullopt;
    });
    dirty();
    EXPECT_FALSE(load_png_scaled("/p/r.png", 40, 40, &image, FitMode::fit));
    expect_cleared();
}

// Running out of heap at any one of the loader's or the decoder's
// allocations fails with everything released.
TEST_F(Images, EveryAllocationFailureIsClean) {
    const std::string png = rgba_png(300, 200, coordinate_colour, 97);
    uint32_t budget = 0;
    for (;; ++budget) {
        ASSERT_LT(budget, 64u) << "the load never succeeded";
        fake::reset();
        fake::add_directory("/p");
        fake::add_file("/p/m.png", png);
        fake::fail_heap_after(budget);
        dirty();
        if (load_png_scaled("/p/m.png", 300, 200, &image, FitMode::fit)) break;
        expect_cleared();
        ASSERT_EQ(fake::heap_blocks(), 0u) << "after " << budget << " allocations";
        ASSERT_EQ(fake::open_files(), 0u);
    }
    EXPECT_GE(budget, 3u);  // file buffer, decoder buffers
    expect_sampled(0, 0, 300, 200);
}

// A 16-bit picture is reduced to 8 bits; running out of heap at any
// allocation of its decode leaves no block behind (the decoder's own 16-to-8
// conversion would drop the whole 16-bit picture when its block is refused).
TEST_F(Images, SixteenBitPicturesFailCleanlyAtEveryAllocation) {
    const std::string png = rgba16_png(120, 90, coordinate_colour);
    uint32_t budget = 0;
    for (;; ++budget) {
        ASSERT_LT(budget, 64u) << "the load never succeeded";
        fake::reset();
        fake::add_directory("/p");
        fake::add_file("/p/w.png", png);
        fake::fail_heap_after(budget);
        dirty();
        if (load_png_scaled("/p/w.png", 120, 90, &image, FitMode::fit)) break;
        expect_cleared();
        ASSERT_EQ(fake::heap_blocks(), 0u) << "after " << budget << " allocations";
        ASSERT_EQ(fake::open_files(), 0u);
    }
    EXPECT_GE(budget, 3u);  // file buffer, compressed data, inflated data, picture
    expect_sampled(0, 0, 120, 90);
    // Shrunk, through the same samples.
    ASSERT_TRUE(load("w.png", png, 40, 40, FitMode::fit));
    EXPECT_EQ(image.width, 40u);
    EXPECT_EQ(image.height, 30u);
    expect_sampled(0, 0, 120, 90);
}

// ---- Chunk checks ----

TEST_F(Images, FilesWithAWrongChunkCrcAreRefused) {
    // With an ancillary text chunk, whose CRC matters as much as any other.
    const std::string good =
        with_chunk_before_idat(rgba_png(20, 10, coordinate_colour, 150), "tEXt", std::string("Comment\0fine", 12));
    ASSERT_TRUE(load("good.png", good, 40, 40, FitMode::fit));
    expect_sampled(0, 0, 20, 10);

    struct Damage {
        const char* what;
        size_t at;  // byte to change
    };
    const size_t ihdr = chunk_offset(good, "IHDR"), idat = chunk_offset(good, "IDAT");
    const size_t second_idat = good.find("IDAT", idat + 8) - 4, iend = chunk_offset(good, "IEND");
    const size_t text_at = chunk_offset(good, "tEXt");
    const Damage damages[] = {
        {"IHDR's CRC", ihdr + 8 + 13},
        {"a byte of IHDR (its width)", ihdr + 8 + 3},
        {"IDAT's CRC", idat + 8 + 150 + 3},
        {"a compressed byte of the first IDAT", idat + 8 + 60},
        {"the last IDAT's CRC", iend - 1},
        {"the text chunk's text", text_at + 8 + 9},
        {"the text chunk's type", text_at + 5},
        {"IEND's CRC", iend + 8},
        {"the second IDAT's type", second_idat + 7},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        ASSERT_LT(d.at, good.size());
        std::string bad = good;
        bad[d.at] = char(bad[d.at] ^ 0x10);
        EXPECT_FALSE(load_dirty("bad.png", bad, 40, 40, FitMode::fit));
        expect_cleared();
        // Refused before decoding: only the file buffer was taken.
        EXPECT_EQ(fake::calls_of(abi::SYSCALL_HEAP_ALLOC).size(), 1u);
        EXPECT_EQ(fake::heap_blocks(), 0u);
    }
    // A chunk that would end past the file, and a missing IEND CRC.
    std::string long_chunk = good;
    long_chunk[text_at + 2] = 0x40;
    const std::string cut_crc = good.substr(0, good.size() - 4);
    for (const std::string* bad : std::vector<const std::string*>{&long_chunk, &cut_crc}) {
        EXPECT_FALSE(load_dirty("bad.png", *bad, 40, 40, FitMode::fit));
        expect_cleared();
    }
}

// ---- Palettes ----

TEST_F(Images, PaletteIndicesPastThePaletteAreOpaqueBlack) {
    const std::string palette("\x10\x20\x30\xA0\xB0\xC0\x01\x02\x03", 9);
    struct Case {
        const char* what;
        int depth;
        std::string row;  // filter byte and packed indices of one row
        uint32_t width;
        std::string transparency;
        std::vector<uint32_t> pixels;
    };
    const Case cases[] = {
        {"8-bit indices", 8, std::string("\0\x00\x01\x02\x03\xFF", 6), 5, "",
         {0xFF102030, 0xFFA0B0C0, 0xFF010203, 0xFF000000, 0xFF000000}},
        {"2-bit indices", 2, std::string("\0\x1B", 2), 4, "", {0xFF102030, 0xFFA0B0C0, 0xFF010203, 0xFF000000}},
        {"with transparency for the first two", 8, std::string("\0\x00\x01\x02\x03\x80", 6), 5,
         std::string("\x40\x00", 2), {0x40102030, 0x00A0B0C0, 0xFF010203, 0xFF000000, 0xFF000000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string png = assemble_png(c.width, 1, c.depth, 3, c.row, 1u << 30, palette, c.transparency);
        ASSERT_TRUE(load("i.png", png, 40, 40, FitMode::fit));
        ASSERT_EQ(image.width, c.width);
        for (uint32_t x = 0; x < c.width; ++x) EXPECT_EQ(at(x, 0), c.pixels[x]) << "pixel " << x;
    }

    // A full palette needs no filling: every index is its own entry.
    std::string full, row = std::string(1, '\0');
    for (int i = 0; i < 256; ++i) {
        full += char(i);
        full += char(255 - i);
        full += char(i / 2);
        row += char(i);
    }
    ASSERT_TRUE(load("full.png", assemble_png(256, 1, 8, 3, row, 1u << 30, full), 256, 1, FitMode::fit));
    for (uint32_t i = 0; i < 256; ++i)
        EXPECT_EQ(at(i, 0), 0xFF000000u | i << 16 | (255 - i) << 8 | i / 2) << "index " << i;
}

TEST_F(Images, PaletteRulesOfTheFileStillHold) {
    const std::string palette("\x10\x20\x30\xA0\xB0\xC0", 6);
    const std::string row("\0\x00\x01", 3);
    struct Bad {
        const char* what;
        std::string png;
    };
    const Bad files[] = {
        // More transparency entries than palette entries.
        {"long transparency", assemble_png(2, 1, 8, 3, row, 1u << 30, palette, std::string("\x01\x02\x03", 3))},
        {"empty palette", with_chunk_before_idat(assemble_png(2, 1, 8, 3, row), "PLTE", "")},
        {"palette of a broken length", assemble_png(2, 1, 8, 3, row, 1u << 30, palette.substr(0, 5))},
        {"no palette", assemble_png(2, 1, 8, 3, row)},
    };
    for (const Bad& b : files) {
        SCOPED_TRACE(b.what);
        EXPECT_FALSE(load_dirty("bad.png", b.png, 40, 40, FitMode::fit));
        expect_cleared();
    }
}

// Filling the palette takes a block of its own; any allocation failing
// still leaves nothing behind.
TEST_F(Images, PalettePicturesFailCleanlyAtEveryAllocation) {
    const std::string palette("\x10\x20\x30\xA0\xB0\xC0", 6);
    std::string lines;
    for (int y = 0; y < 50; ++y) {
        lines += '\0';
        for (int x = 0; x < 70; ++x) lines += char((x + y) % 3);
    }
    const std::string png = assemble_png(70, 50, 8, 3, lines, 40, palette);
    uint32_t budget = 0;
    for (;; ++budget) {
        ASSERT_LT(budget, 64u) << "the load never succeeded";
        fake::reset();
        fake::add_directory("/p");
        fake::add_file("/p/c.png", png);
        fake::fail_heap_after(budget);
        dirty();
        if (load_png_scaled("/p/c.png", 70, 50, &image, FitMode::fit)) break;
        expect_cleared();
        ASSERT_EQ(fake::heap_blocks(), 0u) << "after " << budget << " allocations";
    }
    EXPECT_GE(budget, 4u);  // file buffer, filled file, compressed data, inflated data
    const uint32_t colours[3] = {0xFF102030, 0xFFA0B0C0, 0xFF000000};
    for (uint32_t y = 0; y < 50; ++y)
        for (uint32_t x = 0; x < 70; ++x) ASSERT_EQ(at(x, y), colours[(x + y) % 3]) << x << "," << y;
}

TEST_F(Images, ReleaseFreesAndZeroes) {
    ASSERT_TRUE(load("a.png", grey_png(4, 4), 40, 40, FitMode::fit));
    ASSERT_NE(image.pixels, nullptr);
    image_release(image);
    expect_cleared();
    image_release(image);  // an empty record stays empty
    expect_cleared();
}

// ---- Two sizes from one decode ----

// What a record holds, pixels by value.
struct Held {
    bool loaded;
    uint32_t width, height, source_width, source_height;
    bool has_pixels;
    std::vector<uint32_t> pixels;
    bool operator==(const Held&) const = default;
};

Held held(bool loaded, const Image& image) {
    Held h{loaded, image.width, image.height, image.source_width, image.source_height, image.pixels != nullptr, {}};
    if (image.pixels != nullptr) h.pixels.assign(image.pixels, image.pixels + size_t(image.width) * image.height);
    return h;
}

struct TwiceCase {
    const char* what;
    std::string contents;  // of /p/t.png; empty = no such file
    bool null_path;
    uint32_t w1, h1, w2, h2;
    bool null_first, null_second;
    FitMode mode;
};

// Runs both forms from the same fresh state (records dirty, heap failing
// after `budget` allocations when given) and compares the records, the
// results and what is left on the heap and open.
void expect_twice_matches(const TwiceCase& c, int budget = -1) {
    std::vector<Held> results[2];
    size_t blocks[2] = {}, files[2] = {};
    for (int form = 0; form < 2; ++form) {
        fake::reset();
        fake::add_directory("/p");
        if (!c.contents.empty()) fake::add_file("/p/t.png", c.contents);
        if (budget >= 0) fake::fail_heap_after(uint32_t(budget));
        const char* path = c.null_path ? nullptr : "/p/t.png";
        Image first{7, 7, 7, 7, nullptr}, second{9, 9, 9, 9, nullptr};
        Image* a = c.null_first ? nullptr : &first;
        Image* b = c.null_second ? nullptr : &second;
        bool r1, r2;
        if (form == 0) {
            r1 = load_png_scaled(path, c.w1, c.h1, a, c.mode);
            r2 = load_png_scaled(path, c.w2, c.h2, b, c.mode);
        } else {
            const desktop::LoadedPair pair = load_png_scaled_twice(path, c.w1, c.h1, a, c.w2, c.h2, b, c.mode);
            r1 = pair.first;
            r2 = pair.second;
        }
        results[form] = {held(r1, first), held(r2, second)};
        image_release(first);
        image_release(second);
        blocks[form] = fake::heap_blocks();
        files[form] = fake::open_files();
    }
    EXPECT_TRUE(results[0][0] == results[1][0]) << "first record differs";
    EXPECT_TRUE(results[0][1] == results[1][1]) << "second record differs";
    EXPECT_EQ(blocks[1], 0u);
    EXPECT_EQ(blocks[0], blocks[1]);
    EXPECT_EQ(files[1], 0u);
}

TEST_F(Images, TwoSizesFromOneDecodeMatchTwoLoads) {
    const std::string picture = rgba_png(90, 60, coordinate_colour, 200);
    const std::string tall = rgba_png(30, 70, coordinate_colour);
    std::string broken = picture;
    broken[broken.find("IDAT") + 4] = char(0xFF);
    const TwiceCase cases[] = {
        {"icon sizes, fit", picture, false, 40, 40, 24, 24, false, false, FitMode::fit},
        {"icon sizes, cover", picture, false, 40, 40, 24, 24, false, false, FitMode::cover},
        {"tall picture", tall, false, 40, 40, 24, 24, false, false, FitMode::fit},
        {"no enlarging", picture, false, 400, 300, 91, 61, false, false, FitMode::fit},
        {"cover larger", tall, false, 300, 100, 1, 1, false, false, FitMode::cover},
        {"second over a megapixel", picture, false, 40, 40, 1025, 1024, false, false, FitMode::fit},
        {"first over a megapixel", picture, false, 1048577, 1, 24, 24, false, false, FitMode::cover},
        {"first without size", picture, false, 0, 40, 24, 24, false, false, FitMode::fit},
        {"second without size", picture, false, 40, 40, 24, 0, false, false, FitMode::fit},
        {"neither has a size", picture, false, 0, 0, 0, 0, false, false, FitMode::fit},
        {"first record missing", picture, false, 40, 40, 24, 24, true, false, FitMode::fit},
        {"second record missing", picture, false, 40, 40, 24, 24, false, true, FitMode::fit},
        {"no path", picture, true, 40, 40, 24, 24, false, false, FitMode::fit},
        {"no file", "", false, 40, 40, 24, 24, false, false, FitMode::fit},
        {"broken stream", broken, false, 40, 40, 24, 24, false, false, FitMode::fit},
        {"not a picture", "not a picture", false, 40, 40, 24, 24, false, false, FitMode::fit},
    };
    for (const TwiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        expect_twice_matches(c);
    }
}

// The two sizes' records stay right when the heap runs out at any point.
TEST_F(Images, TwoSizesFromOneDecodeFailLikeTwoLoads) {
    const TwiceCase c{"out of heap", rgba_png(120, 80, coordinate_colour, 97), false, 40, 40, 24, 24,
                      false, false, FitMode::fit};
    for (int budget = 0; budget < 40; ++budget) {
        SCOPED_TRACE(testing::Message() << "heap fails after " << budget << " allocations");
        // Both forms fail at the first allocation that runs out; the single
        // loads need more allocations, so a budget compares the same
        // stage only while the first load is still running.
        fake::reset();
        fake::add_directory("/p");
        fake::add_file("/p/t.png", c.contents);
        fake::fail_heap_after(uint32_t(budget));
        Image probe{};
        const bool first_done = load_png_scaled("/p/t.png", 40, 40, &probe, FitMode::fit);
        image_release(probe);
        if (!first_done) expect_twice_matches(c, budget);
    }
    expect_twice_matches(c, 1000);
}

}  // namespace
