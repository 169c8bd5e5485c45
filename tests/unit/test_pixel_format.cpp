// Hardware pixel formats: building a format from the boot loader's colour
// fields, the conversion of composed 0xAARRGGBB colours to 15-, 16-, 24- and
// 32-bit pixels and back, and the frame buffer presenting on such screens
// (start-up paint, direct drawing, composition, reads for blending) over a
// host byte array that stands in for the hardware.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fake_fb_env.h"
#include "graphics/frame_buffer.h"
#include "graphics/pixel_format.h"
#include "memory/vmm.h"

namespace {

using graphics::FrameBuffer;
using graphics::PixelFormat;

// Positions and sizes count bits, with position 0 the lowest bit of the pixel value. Red at 11
// with size 5 covers bits 11 to 15, which is the mask 0xF800.
struct Layout {
    const char* name;
    uint32_t bpp;
    uint32_t red_position, red_size, green_position, green_size, blue_position, blue_size;
};

// The fields sit where 0xAARRGGBB has them, so this is the one accepted layout in the tests that
// is reported as direct and stored without conversion.
constexpr Layout XRGB8888 = {"32-bit XRGB", 32, 16, 8, 8, 8, 0, 8};
constexpr Layout XBGR8888 = {"32-bit XBGR", 32, 0, 8, 8, 8, 16, 8};
constexpr Layout RGB888 = {"24-bit RGB", 24, 16, 8, 8, 8, 0, 8};
constexpr Layout BGR888 = {"24-bit BGR", 24, 0, 8, 8, 8, 16, 8};
constexpr Layout RGB565 = {"16-bit 5:6:5", 16, 11, 5, 5, 6, 0, 5};
// 15 bits still take 2 bytes in memory, so bit 15 belongs to no field. A 16-bit layout may use
// that bit, this one may not.
constexpr Layout XRGB1555 = {"15-bit 5:5:5", 15, 10, 5, 5, 5, 0, 5};

// Returns a value, so it can only use EXPECT: after a refused layout the caller goes on with the
// zeroed format, and the layout's name in the message tells which one it was.
PixelFormat make(const Layout& l) {
    PixelFormat format{};
    EXPECT_TRUE(graphics::pixel_format_make(l.bpp, l.red_position, l.red_size, l.green_position, l.green_size,
                                          l.blue_position, l.blue_size, &format))
        << l.name;
    return format;
}

TEST(PixelFormat, BuildsDirectColourLayoutsAndRefusesTheRest) {
    struct Case {
        Layout layout;
        bool accepted;
        uint32_t bytes;
        bool direct;
    };
    // Each refused layout breaks a rule on the depth or the fields. Red at 12 with 5 bits ends at
    // bit 17 of 16; red at 11 with 5 bits ends at 16, which is too far for 15 bits even though the
    // pixel is stored in 2 bytes. Green at 4 shares bit 4 with blue, which covers 0 to 4.
    const Case cases[] = {
        {XRGB8888, true, 4, true},
        {XBGR8888, true, 4, false},
        {RGB888, true, 3, false},
        {BGR888, true, 3, false},
        {RGB565, true, 2, false},
        {XRGB1555, true, 2, false},
        {{"8 bits per pixel", 8, 5, 3, 2, 3, 0, 2}, false, 0, false},
        {{"31 bits per pixel", 31, 16, 8, 8, 8, 0, 8}, false, 0, false},
        {{"red past a 16-bit pixel", 16, 12, 5, 5, 6, 0, 5}, false, 0, false},
        {{"red past a 15-bit pixel", 15, 11, 5, 5, 5, 0, 5}, false, 0, false},
        {{"green over blue", 16, 11, 5, 4, 6, 0, 5}, false, 0, false},
        {{"red over green", 24, 8, 8, 8, 8, 0, 8}, false, 0, false},
        {{"empty green", 24, 16, 8, 8, 0, 0, 8}, false, 0, false},
        {{"blue of 9 bits", 32, 16, 8, 8, 8, 0, 9}, false, 0, false},
        {{"field at bit 32", 32, 32, 8, 8, 8, 0, 8}, false, 0, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.layout.name);
        PixelFormat format{};
        // 77 is no valid pixel width, so it shows whether a refusal wrote to the output.
        format.bytes = 77;
        const Layout& l = test.layout;
        EXPECT_EQ(graphics::pixel_format_make(l.bpp, l.red_position, l.red_size, l.green_position, l.green_size,
                                            l.blue_position, l.blue_size, &format),
                  test.accepted);
        if (!test.accepted) {
            EXPECT_EQ(format.bytes, 77u);  // left alone
            continue;
        }
        EXPECT_EQ(format.bytes, test.bytes);
        EXPECT_EQ(format.direct, test.direct);
    }
    // The numbers are those of the accepted 32-bit XRGB layout, so only the null output can cause
    // this refusal.
    EXPECT_FALSE(graphics::pixel_format_make(32, 16, 8, 8, 8, 0, 8, nullptr));
}

TEST(PixelFormat, EncodesEachChannelIntoItsFieldAndDecodesItBack) {
    struct Case {
        Layout layout;
        uint32_t colour;
        uint32_t encoded;
        uint32_t decoded;  // what the stored pixel shows
    };
    // Worked through for 5:6:5 and 0xFFFF8040: red 255 >> 3 = 31, green 128 >> 2 = 32, blue 64 >>
    // 3 = 8, and 31 << 11 | 32 << 5 | 8 = 0xFC08. Back again, green 32 becomes 32 << 2 | 32 >> 4 =
    // 0x82 and blue 8 becomes 8 << 3 | 8 >> 2 = 0x42. Converted formats drop the alpha byte and
    // decode it as 0xFF.
    const Case cases[] = {
        // The direct format passes the whole word, top byte included.
        {XRGB8888, 0x80123456, 0x80123456, 0x80123456},
        {XRGB8888, 0x00000000, 0x00000000, 0x00000000},
        {XBGR8888, 0xFF123456, 0x00563412, 0xFF123456},
        {XBGR8888, 0x00FF0000, 0x000000FF, 0xFFFF0000},
        {RGB888, 0xFF123456, 0x00123456, 0xFF123456},
        {RGB888, 0x00FFFFFF, 0x00FFFFFF, 0xFFFFFFFF},
        {BGR888, 0xFF0000FF, 0x00FF0000, 0xFF0000FF},
        // 5:6:5 keeps the top bits; reading back repeats them downwards.
        {RGB565, 0xFFFF8040, 0xFC08, 0xFFFF8242},
        {RGB565, 0xFFFFFFFF, 0xFFFF, 0xFFFFFFFF},
        {RGB565, 0xFF000000, 0x0000, 0xFF000000},
        {RGB565, 0xFF070307, 0x0000, 0xFF000000},  // below one step of each field
        {RGB565, 0xFF1E1E1E, 0x18E3, 0xFF181C18},
        {XRGB1555, 0xFF10FF08, 0x0BE1, 0xFF10FF08},
        {XRGB1555, 0xFFFFFFFF, 0x7FFF, 0xFFFFFFFF},  // bit 15 stays clear
        {XRGB1555, 0xFF00FF00, 0x03E0, 0xFF00FF00},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(::testing::Message() << test.layout.name << " colour 0x" << std::hex << test.colour);
        const PixelFormat format = make(test.layout);
        EXPECT_EQ(graphics::pixel_encode(format, test.colour), test.encoded);
        EXPECT_EQ(graphics::pixel_decode(format, test.encoded), test.decoded);

        // Stored little-endian in exactly `bytes` bytes; the next byte is not touched.
        uint8_t memory[5] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
        // The buffer has one byte more than the widest pixel, so a guard byte of 0xAA remains
        // behind the pixel even at 4 bytes.
        graphics::pixel_store(format, memory, test.colour);
        uint32_t stored = 0;
        // Building the value from single bytes, lowest first, fixes the byte order under test
        // without depending on the order of the host.
        for (uint32_t i = 0; i < format.bytes; ++i) stored |= static_cast<uint32_t>(memory[i]) << (8 * i);
        EXPECT_EQ(stored, test.encoded);
        EXPECT_EQ(memory[format.bytes], 0xAA);
        EXPECT_EQ(graphics::pixel_load(format, memory), test.decoded);
    }
}

TEST(PixelFormat, ExpandsEveryFieldWidthToTheFullChannelRange) {
    // Widths 1 to 8 are the range a format can hold: the table above has 0 and 9 bits refused.
    for (uint32_t size = 1; size <= 8; ++size) {
        SCOPED_TRACE(size);
        const uint32_t top = (1u << size) - 1;
        EXPECT_EQ(graphics::pixel_expand_channel(0, size), 0u);
        EXPECT_EQ(graphics::pixel_expand_channel(top, size), 255u);
        // Monotonic, and encoding the expansion gives the field value again.
        uint32_t previous = 0;
        // Zero was checked above, so the loop starts at 1 with 0 as the previous result. Strict
        // growth means no two field values share a channel value.
        for (uint32_t value = 1; value <= top; ++value) {
            const uint32_t channel = graphics::pixel_expand_channel(value, size);
            EXPECT_GT(channel, previous);
            // The top bits of the expansion are the field itself. With 5 bits, 8 expands to 66,
            // and 66 >> 3 is 8 again; with 8 bits the shift is 0 and the value must be unchanged.
            EXPECT_EQ(channel >> (8 - size), value);
            previous = channel;
        }
    }
}

TEST(PixelFormat, RowIndexesPixelsByTheirByteWidth) {
    const PixelFormat format = make(RGB888);
    std::vector<uint8_t> memory(12, 0);
    graphics::PixelRow row(memory.data(), format);
    // Pixel 1 of a 3-byte format starts at byte 3, and its blue byte comes first. The offset row
    // below reaches pixel 2 + 1 = 3 at byte 9; pixels 0 and 2 must stay zero.
    row[1] = 0xFF0A0B0C;
    (row + 2)[1] = 0xFF010203;
    EXPECT_EQ(memory, (std::vector<uint8_t>{0, 0, 0, 0x0C, 0x0B, 0x0A, 0, 0, 0, 0x03, 0x02, 0x01}));
}

// ---------------------------------------------------------------------------
// The frame buffer on converted screens

constexpr uint32_t W = 40;
// A small screen keeps checks of all 40 * 30 pixels cheap for every layout.
constexpr uint32_t H = 30;
// The colour expected on the whole screen after initialize(). On 5:6:5 it is stored as 0x18E3, so
// it has to be compared in encoded form.
constexpr uint32_t STARTUP = 0xFF1E1E1E;

// A host screen described with `layout`; rows of `pitch` bytes (a multiple
// of 4 with room past the last pixel, so padding writes would show).
struct ConvertedRig {
    // The pitch leaves 4 bytes of padding per row at each pixel width used here: 40 * 3 + 4 = 124
    // for 24 bits, 84 for 2-byte pixels.
    ConvertedRig(const Layout& layout, bool ram_buffers = true)
        : format(make(layout)), pitch((W * format.bytes + 4 + 3) / 4 * 4), screen(W, H, pitch, 0x5A5A5A5A) {
        // The depth and the fields must be in the boot information before the frame buffer is
        // built from it below.
        screen.info.framebuffer_bpp = static_cast<uint8_t>(layout.bpp);
        screen.info.framebuffer_red_field_position = static_cast<uint8_t>(layout.red_position);
        screen.info.framebuffer_red_mask_size = static_cast<uint8_t>(layout.red_size);
        screen.info.framebuffer_green_field_position = static_cast<uint8_t>(layout.green_position);
        screen.info.framebuffer_green_mask_size = static_cast<uint8_t>(layout.green_size);
        screen.info.framebuffer_blue_field_position = static_cast<uint8_t>(layout.blue_position);
        screen.info.framebuffer_blue_mask_size = static_cast<uint8_t>(layout.blue_size);
        fake::reset_fb_env();
        // The refusals are set after the reset and before the frame buffer exists, so that they
        // meet the allocations made while it starts up.
        if (!ram_buffers) fake::refuse_allocations({0, 1, 2});
        fb = std::make_unique<FrameBuffer>(&screen.info);
        mem::Vmm vmm;
        fb->initialize(vmm);
    }
    // The pitch and the pixel offsets count bytes, so the screen memory is viewed as bytes, not as
    // 32-bit words.
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(screen.memory.data()); }
    // The stored value of pixel (x, y).
    uint32_t raw(uint32_t x, uint32_t y) {
        uint32_t value = 0;
        // On the 24-bit screen pixel (3, 4) starts at byte 4 * 124 + 3 * 3 = 505.
        for (uint32_t i = 0; i < format.bytes; ++i)
            value |= static_cast<uint32_t>(bytes()[y * pitch + x * format.bytes + i]) << (8 * i);
        return value;
    }
    // Compares stored values, so colours that round to the same pixel count as equal: on 5:6:5
    // both 0xFF1E1E1E and 0xFF181C18 are 0x18E3.
    bool shows(uint32_t x, uint32_t y, uint32_t colour) { return raw(x, y) == graphics::pixel_encode(format, colour); }
    // Every byte past the pixels of each row still holds the fill.
    bool padding_untouched() {
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t at = W * format.bytes; at < pitch; ++at)
                if (bytes()[y * pitch + at] != 0x5A) return false;
        return true;
    }

    // The order of these members matters. They are initialised from top to bottom: the pitch needs
    // the format and the screen needs the pitch. The frame buffer comes last, so it is destroyed
    // before the screen it was built on.
    PixelFormat format;
    uint32_t pitch;
    fake::HostScreen screen;
    std::unique_ptr<FrameBuffer> fb;
};

// The direct 32-bit layout is left out, since it would pass these tests without any conversion.
const Layout CONVERTED[] = {XBGR8888, RGB888, BGR888, RGB565, XRGB1555};

TEST(ConvertedScreen, StartUpPaintAndDirectDrawingStoreConvertedPixels) {
    for (const Layout& layout : CONVERTED) {
        SCOPED_TRACE(layout.name);
        ConvertedRig rig(layout);
        ASSERT_EQ(rig.fb->get_width(), W);
        ASSERT_EQ(rig.fb->get_bpp(), layout.bpp);
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) ASSERT_TRUE(rig.shows(x, y, STARTUP)) << x << "," << y;

        // Target 0 outside a frame: straight to the screen, RAM copies stay 32-bit.
        rig.fb->select_process(0);
        rig.fb->draw_pixel(3, 4, 0xFFFF0000);
        EXPECT_TRUE(rig.shows(3, 4, 0xFFFF0000));
        EXPECT_EQ(rig.fb->get_presented_pixel(3, 4), 0xFFFF0000u);
        rig.fb->fill_rect(10, 10, 5, 3, 0xFF00FF00);
        for (uint32_t y = 10; y < 13; ++y)
            for (uint32_t x = 10; x < 15; ++x) EXPECT_TRUE(rig.shows(x, y, 0xFF00FF00));
        // The rectangle covers x 10 to 14, so 15 is the first column that must keep the start-up
        // colour.
        EXPECT_TRUE(rig.shows(15, 10, STARTUP));
        // The last pixel of the last row borders the padding, where a store that is one byte too
        // wide would show.
        rig.fb->draw_hardware_pixel(W - 1, H - 1, 0xFF0000FF);
        EXPECT_TRUE(rig.shows(W - 1, H - 1, 0xFF0000FF));
        EXPECT_TRUE(rig.padding_untouched());
    }
}

TEST(ConvertedScreen, CompositionPresentsTheComposedColoursConverted) {
    for (const Layout& layout : CONVERTED) {
        SCOPED_TRACE(layout.name);
        ConvertedRig rig(layout);
        FrameBuffer& fb = *rig.fb;
        // Process 5 gets a window at (8, 6) of 12 by 10 pixels, that is x 8 to 19 and y 6 to 15.
        // Its drawing below uses screen coordinates.
        ASSERT_TRUE(fb.register_window(5, 8, 6, 12, 10));

        fb.select_process(1);
        ASSERT_TRUE(fb.begin_frame());
        fb.clear(0xFF336699);
        fb.end_frame();
        fb.select_process(5);
        ASSERT_TRUE(fb.begin_frame());
        fb.fill_rect(8, 6, 12, 10, 0xFFCC8844);
        fb.fill_rect(8, 6, 2, 2, 0x00000000);  // transparent corner: the background shows
        fb.end_frame();

        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) {
                const bool in_window = x >= 8 && x < 20 && y >= 6 && y < 16 && !(x < 10 && y < 8);
                const uint32_t want = in_window ? 0xFFCC8844 : 0xFF336699;
                ASSERT_TRUE(rig.shows(x, y, want)) << x << "," << y;
                // The composed colour must come back unrounded on every layout. 5:6:5 hardware
                // would give red 0x31 for 0x33, so a value decoded from the screen would fail
                // here.
                ASSERT_EQ(fb.get_presented_pixel(x, y), want);
            }
        // Moving the window away uncovers the background again.
        ASSERT_TRUE(fb.move_window(5, 28, 20));
        // At (28, 20) the window ends exactly at the right and bottom edges. (15, 10) lay inside
        // its old place; (30, 22) is the first pixel diagonally past the transparent corner, which
        // moved along with it.
        EXPECT_TRUE(rig.shows(15, 10, 0xFF336699));
        EXPECT_TRUE(rig.shows(30, 22, 0xFFCC8844));
        EXPECT_TRUE(rig.padding_untouched());
    }
}

TEST(ConvertedScreen, WithoutRamBuffersBlendingReadsTheHardwareBack) {
    // 24-bit keeps every channel exact, 5:6:5 the decoded (rounded) colour.
    struct Case {
        Layout layout;
        uint32_t below;  // what the hardware shows under the image
    };
    // 0xFF218284 survives 5:6:5 unchanged: 0x21 gives field 4, which expands to 33 = 0x21 again.
    // The read-back can therefore be compared exactly.
    const Case cases[] = {{RGB888, 0xFF204080}, {BGR888, 0xFF204080}, {RGB565, 0xFF218284}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.layout.name);
        ConvertedRig rig(test.layout, false);
        FrameBuffer& fb = *rig.fb;
        fb.select_process(0);
        fb.fill_rect(0, 0, W, H, test.below);
        ASSERT_EQ(fb.get_presented_pixel(1, 1), test.below);  // read from the hardware

        // Half-transparent white over it: (255 * 128 + c * 127) / 255 per channel.
        const uint32_t source[2] = {0x80FFFFFF, 0x00FFFFFF};
        fb.blit_row(1, 1, source, 2);
        // For a channel of 0x20 this gives (32640 + 4064) / 255 = 143, with the remainder dropped.
        // A result rounded to nearest, 144, could differ in the stored pixel.
        auto blend = [](uint32_t c) { return (255 * 128 + c * 127) / 255; };
        const uint32_t want = 0xFF000000 | blend((test.below >> 16) & 0xFF) << 16 |
                              blend((test.below >> 8) & 0xFF) << 8 | blend(test.below & 0xFF);
        // The expected blend starts from the colour read back from the hardware, so a wrong decode
        // of the pixel below would change the result.
        EXPECT_TRUE(rig.shows(1, 1, want));
        EXPECT_TRUE(rig.shows(2, 1, test.below));  // alpha 0: untouched
        EXPECT_TRUE(rig.padding_untouched());
    }
}

TEST(ConvertedScreen, DrawingBeforePagingNeedsNoMappingAndNoHeap) {
    // The rig only lends its screen and boot information. The reset after it clears the record of
    // what the rig's own start-up mapped and allocated, so the counts below belong to the second
    // frame buffer.
    ConvertedRig source(RGB888);
    fake::reset_fb_env();
    FrameBuffer fb(&source.screen.info);
    fb.initialize_unmapped();
    EXPECT_TRUE(fb.is_ready());
    EXPECT_TRUE(fake::fb_mapping_calls().empty());
    EXPECT_EQ(fake::allocation_calls(), 0u);
    fb.draw_string(0, 0, "A", 0xFFFFFFFF);
    fb.clear(0xFF102030);
    EXPECT_TRUE(source.shows(W - 1, H - 1, 0xFF102030));
    EXPECT_FALSE(fb.begin_frame());  // no RAM buffers, no frames

    // Without boot information there is no screen to draw on: the call must return and leave the
    // frame buffer not ready.
    FrameBuffer none(nullptr);
    none.initialize_unmapped();
    EXPECT_FALSE(none.is_ready());
}

}  // namespace
