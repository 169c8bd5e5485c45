// The image viewer's model: which status a file gives (a PNG, a text file,
// a missing file, a picture over the loader's limits, no path at all), the
// size the picture is fitted to, the caption with the file's own size and
// the shown share, the centring, and that closing leaves no heap block.
#include <gtest/gtest.h>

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

#include "apps/image_viewer/picture.h"
#include "fake_user_calls.h"

namespace fake = fake_user_calls;
using image_viewer::Picture;
using image_viewer::PictureStatus;

namespace {

// An opaque RGB PNG of width x height whose left half is red, right half blue.
std::string halves_png(int width, int height) {
    // The vector starts zeroed and the loop writes only bytes 0 and 2 of each pixel, so green
    // stays 0 everywhere.
    std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 3];
            // The split column is width / 2 rounded down: for width 1000, columns 0 to 499 are red
            // and 500 to 999 are blue.
            p[0] = x < width / 2 ? 0xFF : 0;
            p[2] = x < width / 2 ? 0 : 0xFF;
        }
    }
    int length = 0;
    unsigned char* png = stbi_write_png_to_mem(pixels.data(), width * 3, width, height, 3, &length);
    // The encoder returns a heap block that the caller owns. Its bytes are copied with an explicit
    // length, since PNG data contains zero bytes, and this has to happen before the block is
    // freed.
    std::string file(reinterpret_cast<char*>(png), size_t(length));
    STBIW_FREE(png);
    return file;
}

std::string caption(const Picture& picture) {
    char text[image_viewer::CAPTION_CAPACITY];
    image_viewer::format_caption(picture, text, sizeof(text));
    return text;
}

class Viewer : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        fake::add_directory("/home");
        fake::add_file("/home/genis.png", halves_png(1000, 500));
        fake::add_file("/home/kucuk.png", halves_png(16, 8));
        // One column over the loader's side limit of 8192, while the single row keeps the file
        // cheap to make.
        fake::add_file("/home/dar.png", halves_png(8193, 1));
        fake::add_file("/home/not.txt", "bir metin, resim degil\n");
        // Half of a valid file keeps the PNG signature but loses the end chunk, so it is refused
        // for its content and not for its type.
        std::string cut = halves_png(64, 64);
        fake::add_file("/home/yarim.png", cut.substr(0, cut.size() / 2));
    }
    Picture picture{};
};

TEST_F(Viewer, StatusOfEachKindOfFile) {
    struct Case {
        const char* path;
        PictureStatus status;
        std::string caption;
    };
    // At 400 x 300 the 1000 x 500 picture is scaled by min(0.4, 0.6), hence %40. The 16 x 8 one is
    // shown at full size, so its caption has no share. A failed open still names the last part of
    // the path, and only an empty or null path gives the fixed text.
    const std::vector<Case> cases = {
        {"/home/genis.png", PictureStatus::shown, "genis.png  1000 x 500 piksel, %40 gosteriliyor"},
        {"/home/kucuk.png", PictureStatus::shown, "kucuk.png  16 x 8 piksel"},
        {"/home/not.txt", PictureStatus::unreadable, "not.txt"},
        {"/home/yarim.png", PictureStatus::unreadable, "yarim.png"},
        {"/home/yok.png", PictureStatus::unreadable, "yok.png"},
        {"/home", PictureStatus::unreadable, "home"},
        {"/home/dar.png", PictureStatus::too_large, "dar.png"},
        {"", PictureStatus::no_path, "Resim yok"},
        {nullptr, PictureStatus::no_path, "Resim yok"},
    };
    // One record goes through all the cases without a close in between, so a failure that follows
    // a shown picture must also drop the old pixels.
    for (const Case& c : cases) {
        EXPECT_EQ(image_viewer::picture_open(picture, c.path, 400, 300), c.status) << (c.path ? c.path : "null");
        EXPECT_EQ(picture.status, c.status);
        EXPECT_EQ(caption(picture), c.caption);
        EXPECT_EQ(picture.image.pixels != nullptr, c.status == PictureStatus::shown);
        EXPECT_EQ(std::string(image_viewer::status_message(c.status)).empty(), c.status == PictureStatus::shown);
    }
    image_viewer::picture_close(picture);
    EXPECT_EQ(fake::heap_blocks(), 0u);
    EXPECT_EQ(fake::open_files(), 0u);
}

TEST_F(Viewer, FitsInsideTheAreaKeepingTheAspect) {
    struct Case {
        const char* path;
        uint32_t area_width, area_height;
        uint32_t width, height;
    };
    // The smaller of the two ratios wins: for 600 x 100 they are 0.6 and 0.2, which gives 200 x
    // 100.
    const std::vector<Case> cases = {
        {"/home/genis.png", 400, 300, 400, 200},   // width decides
        {"/home/genis.png", 600, 100, 200, 100},   // height decides
        {"/home/genis.png", 1000, 500, 1000, 500}, // exactly the area
        {"/home/kucuk.png", 400, 300, 16, 8},      // never enlarged
    };
    for (const Case& c : cases) {
        ASSERT_EQ(image_viewer::picture_open(picture, c.path, c.area_width, c.area_height), PictureStatus::shown);
        EXPECT_EQ(picture.image.width, c.width) << c.path << ' ' << c.area_width;
        EXPECT_EQ(picture.image.height, c.height) << c.path << ' ' << c.area_width;
        // Cross-multiplying compares the aspects without division: 1000 * 200 equals 500 * 400. It
        // holds exactly because no size in the table needs rounding.
        EXPECT_EQ(picture.image.source_width * c.height, picture.image.source_height * c.width);
    }
    // Left half red, right half blue after the scaling too.
    const desktop::Image& image = picture.image;
    // The record still holds the last case, 16 x 8, so index 0 is in the red half and index 15 in
    // the blue. Alpha is 0xFF because the file has no alpha channel.
    EXPECT_EQ(image.pixels[0], 0xFFFF0000u);
    EXPECT_EQ(image.pixels[image.width - 1], 0xFF0000FFu);
    // Opening another file releases the picture held.
    ASSERT_EQ(image_viewer::picture_open(picture, "/home/genis.png", 100, 100), PictureStatus::shown);
    EXPECT_EQ(picture.image.width, 100u);
    image_viewer::picture_close(picture);
    // The count reaches zero only if every picture replaced along the way was freed, as well as
    // the last one.
    EXPECT_EQ(fake::heap_blocks(), 0u);
    EXPECT_EQ(picture.image.pixels, nullptr);
}

TEST_F(Viewer, TooLittleMemorySaysSo) {
    // With a budget of 0 the very first allocation is refused. The file itself is valid, so the
    // status must tell lack of memory from an unreadable file.
    fake::fail_heap_after(0);
    EXPECT_EQ(image_viewer::picture_open(picture, "/home/genis.png", 400, 300), PictureStatus::no_memory);
    fake::fail_heap_after(1000000);
}

TEST(ViewerPlacement, CentresAndKeepsLargePicturesAtTheCorner) {
    struct Case {
        uint32_t width, height;
        int32_t x, y;
    };
    // Each axis is handled separately as origin + (area - size) / 2, rounded down: width 1 gives
    // 399 / 2 = 199. A side larger than the area stays at the origin, so 401 must not turn into a
    // negative or wrapped offset.
    const std::vector<Case> cases = {
        {100, 50, 10 + 150, 20 + 125},
        {400, 300, 10, 20},
        {401, 10, 10, 20 + 145},
        {1, 301, 10 + 199, 20},
        {0, 0, 10 + 200, 20 + 150},
    };
    for (const Case& c : cases) {
        // The origin differs on the two axes and is not zero, so a swapped or dropped origin would
        // show.
        const image_viewer::Placement at = image_viewer::place_centred(10, 20, 400, 300, c.width, c.height);
        EXPECT_EQ(at.x, c.x) << c.width << 'x' << c.height;
        EXPECT_EQ(at.y, c.y) << c.width << 'x' << c.height;
    }
}

}  // namespace
