// Frame buffer: Multiboot validation, mapping and start-up, clipping, the
// dirty rectangle, frames and composition, and text drawing, all over a host
// pixel array that stands in for the hardware frame buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/kernel_log.h"
#include "fake_fb_env.h"
#include "graphics/font.h"
#include "graphics/frame_buffer.h"
#include "memory/vmm.h"

namespace graphics {
// Reads and arranges the object's private state for the tests.
class FrameBufferInspector {
public:
    // Edges are half-open: left and top belong to the area, right and bottom are one past it.
    // Drawing one pixel at (5, 7) therefore gives {5, 7, 6, 8}.
    struct Rect {
        uint32_t left, top, right, bottom;
        bool operator==(const Rect&) const = default;
    };
    static Rect clip(const FrameBuffer& fb) {
        return {fb.clip_left, fb.clip_top, fb.clip_right, fb.clip_bottom};
    }
    static Rect dirty(const FrameBuffer& fb) {
        return {fb.dirty_left, fb.dirty_top, fb.dirty_right, fb.dirty_bottom};
    }
    // The RAM buffers are indexed by width, not by the pitch, because their rows carry no padding.
    // There is no check here: the buffer must exist and x and y must lie on the screen.
    static uint32_t back(const FrameBuffer& fb, uint32_t x, uint32_t y) {
        return fb.back_buffer[y * fb.width + x];
    }
    static uint32_t background(const FrameBuffer& fb, uint32_t x, uint32_t y) {
        return fb.background_buffer[y * fb.width + x];
    }
    // The return value is the object's ready flag, which can be true while buffers are missing.
    // Their presence comes back through the three pointers, which must not be null.
    static bool has_buffers(const FrameBuffer& fb, bool* back, bool* presented, bool* background) {
        *back = fb.back_buffer != nullptr;
        *presented = fb.presented_buffer != nullptr;
        *background = fb.background_buffer != nullptr;
        return fb.ready;
    }
    // Puts a window record in place the way registration leaves one: the
    // pixel array comes from the test and stays the test's.
    static Window& place_window(FrameBuffer& fb, unsigned slot, uint32_t owner, uint32_t x, uint32_t y,
                                uint32_t width, uint32_t height, uint32_t z, uint32_t* pixels) {
        Window& window = fb.windows[slot];
        // The values are matched to the fields by position, so this line depends on the
        // declaration order in Window. The last one makes the window visible; a test that wants it
        // hidden changes that through the returned reference.
        window = Window{owner, x, y, width, height, z, pixels, true};
        return window;
    }
};
}  // namespace graphics

namespace {

using graphics::FrameBuffer;
using graphics::FrameBufferInspector;
using Rect = FrameBufferInspector::Rect;

// What initialize paints on the screen and in the background layer. It and the colours below have
// a top byte of 0xFF, since composition treats a window pixel such as 0x00FFFFFF as transparent.
constexpr uint32_t STARTUP = 0xFF1E1E1E;
constexpr uint32_t RED = 0xFFFF0000;
constexpr uint32_t GREEN = 0xFF00FF00;
constexpr uint32_t BLUE = 0xFF0000FF;

// The static buffer keeps a whole log's worth of bytes off the stack. It is overwritten by the
// next call, so the text is returned as a copy, built from the reported length rather than up to a
// terminator.
std::string log_text() {
    static char buffer[lib::KERNEL_LOG_CAPACITY];
    unsigned long length = lib::kernel_log_snapshot(buffer, sizeof buffer);
    return std::string(buffer, length);
}

// The size test must come first: with a tail longer than the text, the unsigned subtraction would
// wrap to a huge position and compare would throw. Looking at the tail alone makes older log text
// irrelevant.
bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A frame buffer over a host screen, initialised.
struct Rig {
    explicit Rig(uint32_t width = 64, uint32_t height = 48, uint32_t pitch = 0)
        : screen(width, height, pitch) {
        // The fakes are reset before the frame buffer exists, so the recorded mapping calls belong
        // to this rig's initialize.
        fake::reset_fb_env();
        fb = std::make_unique<FrameBuffer>(&screen.info);
        // The Vmm lives just until the constructor ends, so tests can rely on it during initialize
        // and not afterwards.
        mem::Vmm vmm;
        fb->initialize(vmm);
    }
    uint32_t hw(uint32_t x, uint32_t y) { return screen.hardware(x, y); }
    // Counts hardware pixels of `colour` in [left, right) x [top, bottom).
    unsigned count(uint32_t colour, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
        unsigned n = 0;
        for (uint32_t y = top; y < bottom; ++y)
            for (uint32_t x = left; x < right; ++x) n += hw(x, y) == colour;
        return n;
    }
    // Declared before fb, so it is built first and destroyed last. The frame buffer is given a
    // pointer to screen.info and draws into this screen's memory.
    fake::HostScreen screen;
    std::unique_ptr<FrameBuffer> fb;
};

bool glyph_bit(char ch, uint32_t row, uint32_t column) {
    // A glyph is 16 bytes, one per row, so 'D' (68) starts at byte 1088. The cast matters where
    // char is signed: a code such as 0xE9 would otherwise be negative and index before the font.
    const unsigned char* glyph = graphics::font8x16 + static_cast<unsigned char>(ch) * 16;
    // The highest bit is the leftmost pixel: column 0 shifts by 7, column 7 by 0.
    return (glyph[row] >> (7 - column)) & 1;
}

// Checks the 8x16 cell at (x, y) on the hardware: `colour` where the glyph of
// `ch` has a bit, `background` elsewhere.
::testing::AssertionResult hardware_shows_glyph(Rig& rig, uint32_t x, uint32_t y, char ch, uint32_t colour,
                                                uint32_t background) {
    // Unset bits are compared too, so a glyph drawn with stray pixels or over the wrong background
    // fails as well. The walk stops at the first wrong pixel and names it in the message.
    for (uint32_t r = 0; r < 16; ++r)
        for (uint32_t c = 0; c < 8; ++c) {
            uint32_t want = glyph_bit(ch, r, c) ? colour : background;
            if (rig.hw(x + c, y + r) != want)
                return ::testing::AssertionFailure()
                       << "pixel (" << x + c << ", " << y + r << ") is 0x" << std::hex << rig.hw(x + c, y + r)
                       << ", want 0x" << want;
        }
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// Validation of the Multiboot record

struct ValidationCase {
    const char* name;
    // Edits a record that is valid to begin with, so a refusal can be traced to the fields this
    // function changes.
    std::function<void(mem::multiboot_info&)> change;
    bool accepted;
};

TEST(FrameBufferValidation, AcceptsLinearDirectRgbThatFitsBelowTheRecursiveWindow) {
    // The address cases at the end work with 256 * 48 = 0x3000 bytes. Starting at 0xFFBFD000 the
    // buffer ends exactly at 0xFFC00000 and is accepted; one byte higher is refused. An address of
    // 0x1FD000000 must be judged before it is cut to 32 bits, where it would become the
    // acceptable-looking 0xFD000000.
    const ValidationCase cases[] = {
        {"as the loader gives it", [](mem::multiboot_info&) {}, true},
        {"no frame-buffer flag", [](mem::multiboot_info& i) { i.flags = 0x0FFF; }, false},
        {"24 bits per pixel", [](mem::multiboot_info& i) { i.framebuffer_bpp = 24; }, true},
        {"16 bits per pixel, 5:6:5",
         [](mem::multiboot_info& i) {
             // Red takes bits 11 to 15 and green bits 5 to 10, so the fields fit in 16 bits
             // without overlapping. The next case lowers the depth but keeps the 32-bit field
             // layout, and is refused.
             i.framebuffer_bpp = 16;
             i.framebuffer_red_field_position = 11;
             i.framebuffer_red_mask_size = 5;
             i.framebuffer_green_field_position = 5;
             i.framebuffer_green_mask_size = 6;
             i.framebuffer_blue_mask_size = 5;
         },
         true},
        {"16 bits per pixel with 32-bit fields", [](mem::multiboot_info& i) { i.framebuffer_bpp = 16; }, false},
        {"8 bits per pixel", [](mem::multiboot_info& i) { i.framebuffer_bpp = 8; }, false},
        {"indexed colour", [](mem::multiboot_info& i) { i.framebuffer_type = 0; }, false},
        {"EGA text", [](mem::multiboot_info& i) { i.framebuffer_type = 2; }, false},
        {"BGR positions",
         [](mem::multiboot_info& i) {
             i.framebuffer_red_field_position = 0;
             i.framebuffer_blue_field_position = 16;
         },
         true},
        {"green at bit 9, over red", [](mem::multiboot_info& i) { i.framebuffer_green_field_position = 9; }, false},
        {"red 7 bits wide", [](mem::multiboot_info& i) { i.framebuffer_red_mask_size = 7; }, true},
        {"green 6 bits wide", [](mem::multiboot_info& i) { i.framebuffer_green_mask_size = 6; }, true},
        {"blue 5 bits wide", [](mem::multiboot_info& i) { i.framebuffer_blue_mask_size = 5; }, true},
        {"blue 0 bits wide", [](mem::multiboot_info& i) { i.framebuffer_blue_mask_size = 0; }, false},
        {"red 9 bits wide", [](mem::multiboot_info& i) { i.framebuffer_red_mask_size = 9; }, false},
        {"24 bpp, pitch of width x 3",
         [](mem::multiboot_info& i) {
             i.framebuffer_bpp = 24;
             // Three bytes per pixel make 192 the smallest pitch for 64 pixels; the next case uses
             // 191 and must fail. The plain 24-bit case further up keeps the wider pitch instead.
             i.framebuffer_pitch = 64 * 3;
         },
         true},
        {"24 bpp, pitch one byte short",
         [](mem::multiboot_info& i) {
             i.framebuffer_bpp = 24;
             i.framebuffer_pitch = 64 * 3 - 1;
         },
         false},
        {"width 0", [](mem::multiboot_info& i) { i.framebuffer_width = 0; }, false},
        {"height 0", [](mem::multiboot_info& i) { i.framebuffer_height = 0; }, false},
        {"2048 x 2048",
         [](mem::multiboot_info& i) {
             // This is 4194304 pixels with an exact pitch of 2048 * 4. The next case has one pixel
             // more, also with an exact pitch, and is refused.
             i.framebuffer_width = i.framebuffer_height = 2048;
             i.framebuffer_pitch = 8192;
         },
         true},
        {"4194305 x 1",
         [](mem::multiboot_info& i) {
             i.framebuffer_width = 4194305;
             i.framebuffer_height = 1;
             i.framebuffer_pitch = 4194305 * 4;
         },
         false},
        {"pixel count wrapping 32 bits",
         [](mem::multiboot_info& i) {
             // In 32 bits, 0x80000001 * 2 wraps to 2 pixels and 0x80000001 * 4 wraps to a row of 4
             // bytes, which even the unchanged pitch would cover. The products have to be checked
             // without wrapping for this to be refused.
             i.framebuffer_width = 0x80000001;
             i.framebuffer_height = 2;
         },
         false},
        {"pitch one byte short", [](mem::multiboot_info& i) { i.framebuffer_pitch = 64 * 4 - 1; }, false},
        {"pitch with padding", [](mem::multiboot_info& i) { i.framebuffer_pitch = 64 * 4 + 12; }, true},
        {"pitch x height beyond 32 bits",
         [](mem::multiboot_info& i) {
             // 0x80000000 * 2 is 2^32, which is 0 in 32 bits. A wrapped size would seem to fit at
             // any address.
             i.framebuffer_pitch = 0x80000000;
             i.framebuffer_height = 2;
         },
         false},
        {"address above 4 GiB", [](mem::multiboot_info& i) { i.framebuffer_addr = 0x1FD000000ull; }, false},
        {"ending exactly at 0xFFC00000",
         [](mem::multiboot_info& i) { i.framebuffer_addr = 0xFFC00000ull - 256 * 48; }, true},
        {"ending one byte above 0xFFC00000",
         [](mem::multiboot_info& i) { i.framebuffer_addr = 0xFFC00000ull - 256 * 48 + 1; }, false},
    };
    for (const ValidationCase& test : cases) {
        SCOPED_TRACE(test.name);
        fake::HostScreen screen(64, 48);
        test.change(screen.info);
        // The constructor alone does the validation. initialize is not called in this loop, so the
        // invented sizes and addresses are never mapped or written.
        FrameBuffer fb(&screen.info);
        if (test.accepted) {
            EXPECT_EQ(fb.get_width(), screen.info.framebuffer_width);
            EXPECT_EQ(fb.get_height(), screen.info.framebuffer_height);
            EXPECT_EQ(fb.get_pitch(), screen.info.framebuffer_pitch);
            // The cast loses nothing for an accepted record, because an address above 4 GiB is
            // refused.
            EXPECT_EQ(fb.get_buffer_address(), static_cast<uint32_t>(screen.info.framebuffer_addr));
            EXPECT_EQ(fb.get_bpp(), screen.info.framebuffer_bpp);
            EXPECT_EQ(FrameBufferInspector::clip(fb), (Rect{0, 0, fb.get_width(), fb.get_height()}));
        } else {
            // Refusal shows as a zero size, which leaves the drawing calls no pixel to work on.
            EXPECT_EQ(fb.get_width(), 0u);
            EXPECT_EQ(fb.get_height(), 0u);
        }
    }
}

TEST(FrameBufferValidation, RefusedRecordLogsUnsupportedAndNeverTouchesMemory) {
    fake::HostScreen screen(64, 48);
    screen.info.framebuffer_bpp = 8;
    fake::reset_fb_env();
    FrameBuffer fb(&screen.info);
    mem::Vmm vmm;
    fb.initialize(vmm);
    EXPECT_TRUE(ends_with(log_text(),
                          "[FrameBuffer] Unsupported framebuffer; direct RGB of 15, 16, 24 or 32 bpp required.\n"));
    EXPECT_TRUE(fake::fb_mapping_calls().empty());
    EXPECT_FALSE(fb.is_ready());

    // A null record is handled like a refused one: the object can be built, and initialize and the
    // drawing calls below must return without dereferencing anything.
    FrameBuffer none(nullptr);
    none.initialize(vmm);
    EXPECT_EQ(none.get_width(), 0u);
    none.clear(RED);
    none.draw_pixel(0, 0, RED);
    none.draw_hardware_pixel(0, 0, RED);
    EXPECT_FALSE(none.begin_frame());
    EXPECT_EQ(none.get_pixel(0, 0), 0u);
    // The host screen's memory starts out filled with this pattern, so a stray write shows as a
    // changed word. ASSERT ends the test at the first one instead of reporting thousands.
    for (uint32_t word : screen.memory) ASSERT_EQ(word, 0x12345678u);
}

// ---------------------------------------------------------------------------
// initialize

TEST(FrameBufferInitialize, IdentityMapsEveryTouchedPageAndPaintsTheScreen) {
    // 60 x 40 with 16 bytes of row padding; the start inside a page is
    // whatever the host heap gives, so the rounding is computed here.
    Rig rig(60, 40, 256);
    // The start is rounded down and the end up to whole pages. With a start of 0x1008 and 256 * 40
    // = 0x2800 bytes, first is 0x1000 and end is 0x4000: three pages. A start of 0x1900 would need
    // four.
    const uint32_t start = rig.screen.address();
    const uint32_t first = start & ~0xFFFu;
    const uint32_t end = (start + 256 * 40 + 0xFFF) & ~0xFFFu;
    // Held as a separate vector so that its size can still be compared after the second initialize
    // below.
    std::vector<fake::FbMapping> calls = fake::fb_mapping_calls();
    ASSERT_EQ(calls.size(), (end - first) / 4096);
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].virtual_address, first + i * 4096);
        EXPECT_EQ(calls[i].physical, first + i * 4096);
        EXPECT_EQ(calls[i].flags, 0x13);
    }
    EXPECT_TRUE(rig.fb->is_ready());
    for (uint32_t y = 0; y < 40; ++y) {
        for (uint32_t x = 0; x < 60; ++x) ASSERT_EQ(rig.hw(x, y), STARTUP);
        // A row of 256 bytes holds 64 pixels of 4 bytes, of which 60 are visible. Columns 60 to 63
        // are padding and must keep the fill pattern, which shows that painting steps by pitch but
        // stops at width.
        for (uint32_t x = 60; x < 64; ++x) ASSERT_EQ(rig.hw(x, y), 0x12345678u) << "row padding written";
    }
    // The presented copy and the background layer, selected as process 1, must both start with the
    // colour on the screen. Otherwise the first composition would compare against a picture that
    // was never shown.
    EXPECT_EQ(rig.fb->get_presented_pixel(59, 39), STARTUP);
    rig.fb->select_process(1);
    EXPECT_EQ(rig.fb->get_pixel(0, 0), STARTUP);
    EXPECT_TRUE(ends_with(log_text(), "[FrameBuffer] 60 x 40, RAM composition: ready.\n"));

    // A second call changes nothing.
    rig.fb->draw_hardware_pixel(0, 0, RED);
    mem::Vmm vmm;
    rig.fb->initialize(vmm);
    EXPECT_EQ(fake::fb_mapping_calls().size(), calls.size());
    // The red pixel acts as a marker: a second round of painting would have replaced it with the
    // start-up colour.
    EXPECT_EQ(rig.hw(0, 0), RED);
}

TEST(FrameBufferInitialize, RefusedMappingLeavesTheObjectUnusable) {
    fake::HostScreen screen(64, 64);  // 16 KiB: at least four pages
    fake::reset_fb_env();
    // Calls are counted from 0, so the third page is refused. That is why the message names the
    // first page plus 2 * 4096 and exactly three calls are recorded: mapping stops at the failure.
    fake::refuse_mapping_call(2);
    FrameBuffer fb(&screen.info);
    mem::Vmm vmm;
    fb.initialize(vmm);
    char expected[64];
    std::snprintf(expected, sizeof expected, "[FrameBuffer] Mapping failed at 0x%X.\n",
                  (screen.address() & ~0xFFFu) + 2 * 4096);
    EXPECT_TRUE(ends_with(log_text(), expected)) << log_text();
    EXPECT_EQ(fake::fb_mapping_calls().size(), 3u);
    EXPECT_FALSE(fb.is_ready());
    EXPECT_EQ(fb.get_width(), 0u);
    EXPECT_EQ(fb.get_height(), 0u);
    // The size and the clip are zeroed along with ready staying false, although the record itself
    // was valid. The drawing calls that follow must then leave the unmapped screen alone.
    EXPECT_EQ(FrameBufferInspector::clip(fb), (Rect{0, 0, 0, 0}));
    fb.select_process(0);
    fb.clear(RED);
    fb.draw_string(0, 0, "x", RED);
    for (uint32_t word : screen.memory) ASSERT_EQ(word, 0x12345678u);
}

struct HeapCase {
    const char* name;
    // Numbers of the allocations to refuse, counted from 0 in the order in which initialize makes
    // them.
    std::set<unsigned long> refused;  // 0 back, 1 presented, 2 background
    bool composition;                 // back and presented kept
    bool background;
};

TEST(FrameBufferInitialize, MissingRamBuffersAreReportedAndTheScreenPathStillWorks) {
    const HeapCase cases[] = {
        {"no back buffer", {0}, false, false},
        {"no presented buffer", {1}, false, false},
        {"no background buffer", {2}, true, false},
        {"nothing at all", {0, 1, 2}, false, false},
    };
    for (const HeapCase& test : cases) {
        SCOPED_TRACE(test.name);
        fake::HostScreen screen(32, 24);
        fake::reset_fb_env();
        fake::refuse_allocations(test.refused);
        // Taken before the frame buffer exists, so the difference later is what initialize kept.
        // If the presented buffer is refused, the back buffer obtained before it must be given
        // back, and the difference is 0, not 1.
        const unsigned long live_before = fake::live_allocations();
        FrameBuffer fb(&screen.info);
        mem::Vmm vmm;
        fb.initialize(vmm);

        std::string expected;
        if (!test.composition) expected += "[FrameBuffer] RAM buffers unavailable.\n";
        // Expected in each case, even where allocation 2 was not refused: the background buffer is
        // not kept without the other two.
        expected += "[FrameBuffer] Window background buffer unavailable.\n";
        expected += std::string("[FrameBuffer] 32 x 24, RAM composition: ") +
                    (test.composition ? "ready" : "unavailable") + ".\n";
        EXPECT_TRUE(ends_with(log_text(), expected)) << log_text();

        bool back, presented, background;
        EXPECT_TRUE(FrameBufferInspector::has_buffers(fb, &back, &presented, &background));
        EXPECT_EQ(back, test.composition);
        EXPECT_EQ(presented, test.composition);
        EXPECT_FALSE(background);
        EXPECT_EQ(fake::live_allocations() - live_before, test.composition ? 2u : 0u);
        EXPECT_EQ(screen.hardware(31, 23), STARTUP);

        // No frames; the background target falls back to the screen itself.
        EXPECT_FALSE(fb.begin_frame());
        fb.select_process(1);
        fb.draw_pixel(3, 4, RED);
        EXPECT_EQ(screen.hardware(3, 4), RED);
        // Must give the right answer in the cases without a presented buffer too.
        EXPECT_EQ(fb.get_presented_pixel(3, 4), RED);
        EXPECT_EQ(fb.get_pixel(3, 4), RED);
    }
}

// ---------------------------------------------------------------------------
// Clip rectangle

TEST(FrameBufferClip, SetClipClampsToTheScreen) {
    Rig rig(800, 600);
    struct {
        // The input is a position and a size, while the expected clip is a pair of edges. For
        // example 100 + 5000 is cut to 800 across and 600 down. A start beyond the screen
        // collapses to {800, 600, 800, 600}, and a width of 0 gives equal left and right edges;
        // both are empty clips.
        uint32_t x, y, w, h;
        Rect clip;
    } cases[] = {
        {100, 100, 5000, 5000, {100, 100, 800, 600}},
        {10, 20, 30, 40, {10, 20, 40, 60}},
        {900, 700, 10, 10, {800, 600, 800, 600}},
        {0, 0, 0xFFFFFFFF, 0xFFFFFFFF, {0, 0, 800, 600}},
        {799, 599, 0, 1, {799, 599, 799, 600}},
    };
    for (const auto& test : cases) {
        rig.fb->set_clip(test.x, test.y, test.w, test.h);
        EXPECT_EQ(FrameBufferInspector::clip(*rig.fb), test.clip) << test.x << "," << test.y;
    }
    rig.fb->reset_clip();
    EXPECT_EQ(FrameBufferInspector::clip(*rig.fb), (Rect{0, 0, 800, 600}));
}

TEST(FrameBufferClip, DrawingAndClearingStayInsideTheClip) {
    Rig rig(16, 12);
    // Process 0 draws on the screen itself. With no frame open its pixels reach the hardware at
    // once, so they can be checked directly.
    rig.fb->select_process(0);
    rig.fb->set_clip(4, 3, 5, 2);  // columns 4..8, rows 3..4
    rig.fb->clear(RED);
    for (uint32_t y = 0; y < 12; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            bool inside = x >= 4 && x < 9 && y >= 3 && y < 5;
            ASSERT_EQ(rig.hw(x, y), inside ? RED : STARTUP) << x << "," << y;
        }
    // Three probes lie one step outside the clip, to the left, to the right and below. The fourth,
    // (8, 4), is the last pixel inside, so exactly one blue pixel may appear.
    rig.fb->draw_pixel(3, 3, BLUE);
    rig.fb->draw_pixel(9, 4, BLUE);
    rig.fb->draw_pixel(4, 5, BLUE);
    rig.fb->draw_pixel(8, 4, BLUE);
    EXPECT_EQ(rig.count(BLUE, 0, 0, 16, 12), 1u);
    EXPECT_EQ(rig.hw(8, 4), BLUE);

    rig.fb->set_clip(20, 20, 5, 5);  // empty
    rig.fb->clear(GREEN);
    EXPECT_EQ(rig.count(GREEN, 0, 0, 16, 12), 0u);
}

// ---------------------------------------------------------------------------
// Dirty rectangle and frames

TEST(FrameBufferFrames, DirtyRectangleGrowsWithChangedPixelsOnly) {
    Rig rig(64, 48);
    rig.fb->select_process(0);
    ASSERT_TRUE(rig.fb->begin_frame());
    // The empty rectangle is inverted: left and top hold the screen size, right and bottom hold 0.
    // Taking minimum and maximum with the first changed pixel then yields exactly that pixel, with
    // no special case.
    EXPECT_EQ(FrameBufferInspector::dirty(*rig.fb), (Rect{64, 48, 0, 0}));
    rig.fb->draw_pixel(5, 7, RED);
    EXPECT_EQ(FrameBufferInspector::dirty(*rig.fb), (Rect{5, 7, 6, 8}));
    rig.fb->draw_pixel(2, 9, RED);
    // Pixel (2, 9) lowers left from 5 to 2 and raises bottom from 8 to 10. Top stays 7 and right
    // stays 6, since the pixel's own right edge is just 3.
    EXPECT_EQ(FrameBufferInspector::dirty(*rig.fb), (Rect{2, 7, 6, 10}));
    // The colour a pixel already has changes nothing.
    rig.fb->draw_pixel(40, 40, STARTUP);
    rig.fb->draw_pixel(5, 7, RED);
    EXPECT_EQ(FrameBufferInspector::dirty(*rig.fb), (Rect{2, 7, 6, 10}));
    // The background layer and clear grow it too, unchanged colours again excepted.
    rig.fb->select_process(1);
    rig.fb->draw_pixel(40, 40, STARTUP);
    EXPECT_EQ(FrameBufferInspector::dirty(*rig.fb), (Rect{2, 7, 6, 10}));
    rig.fb->draw_pixel(20, 1, BLUE);
    EXPECT_EQ(FrameBufferInspector::dirty(*rig.fb), (Rect{2, 1, 21, 10}));
    rig.fb->set_clip(30, 30, 4, 4);
    rig.fb->clear(GREEN);
    // The cleared area is 30 to 34 both ways, so right and bottom grow to 34 while left and top
    // keep their smaller values.
    EXPECT_EQ(FrameBufferInspector::dirty(*rig.fb), (Rect{2, 1, 34, 34}));
    // mark_dirty takes the union, never reaching past the screen.
    rig.fb->mark_dirty(0, 5, 10, 6);
    EXPECT_EQ(FrameBufferInspector::dirty(*rig.fb), (Rect{0, 1, 34, 34}));
    rig.fb->mark_dirty(50, 40, 1000, 1000);
    EXPECT_EQ(FrameBufferInspector::dirty(*rig.fb), (Rect{0, 1, 64, 48}));
    // Nothing reached the hardware while the frame was open.
    EXPECT_EQ(rig.count(STARTUP, 0, 0, 64, 48), 64u * 48u);
    rig.fb->end_frame();
    EXPECT_EQ(FrameBufferInspector::dirty(*rig.fb), (Rect{64, 48, 0, 0}));
    EXPECT_FALSE(rig.fb->is_frame_active());
}

TEST(FrameBufferFrames, EndFramePresentsOnlyPixelsWhoseColourChanged) {
    Rig rig(32, 24);
    rig.fb->select_process(1);
    ASSERT_TRUE(rig.fb->begin_frame());
    rig.fb->draw_pixel(3, 3, RED);
    rig.fb->draw_pixel(10, 8, BLUE);
    // A pixel painted straight onto the hardware (as the mouse pointer is)
    // inside the dirty rectangle: its composed colour equals what was
    // presented, so composition must leave the hardware pixel alone.
    rig.fb->draw_hardware_pixel(6, 5, GREEN);
    rig.fb->end_frame();
    EXPECT_EQ(rig.hw(3, 3), RED);
    EXPECT_EQ(rig.hw(10, 8), BLUE);
    EXPECT_EQ(rig.hw(6, 5), GREEN);
    // The presented copy records what composition last put there, not what the hardware shows.
    // This is how the pointer's pixel survives: the comparison never sees green.
    EXPECT_EQ(rig.fb->get_presented_pixel(6, 5), STARTUP);
    EXPECT_EQ(FrameBufferInspector::back(*rig.fb, 3, 3), RED);
    // Three pixels differ from the start-up colour: the red, the blue and the one painted straight
    // onto the hardware.
    EXPECT_EQ(rig.count(STARTUP, 0, 0, 32, 24), 32u * 24u - 3u);
}

TEST(FrameBufferFrames, OutsideAFrameTheScreenChangesAtOnceAndTheBackgroundAtTheNextComposition) {
    Rig rig(32, 24);
    rig.fb->select_process(0);
    rig.fb->draw_pixel(1, 1, RED);
    EXPECT_EQ(rig.hw(1, 1), RED);
    // The presented copy has to follow a direct draw. If it still held the start-up colour, the
    // composition below would find no difference at (1, 1) and leave the red pixel on the screen.
    EXPECT_EQ(rig.fb->get_presented_pixel(1, 1), RED);

    const Rect dirty_before = FrameBufferInspector::dirty(*rig.fb);
    rig.fb->select_process(1);
    rig.fb->draw_pixel(2, 2, BLUE);
    EXPECT_EQ(rig.hw(2, 2), STARTUP);
    EXPECT_EQ(rig.fb->get_pixel(2, 2), BLUE);
    EXPECT_EQ(FrameBufferInspector::dirty(*rig.fb), dirty_before);

    ASSERT_TRUE(rig.fb->begin_frame());
    // Needed because the background pixel was drawn with no frame open and so did not grow the
    // dirty rectangle. Without this mark the composition would not look at (2, 2).
    rig.fb->mark_dirty(0, 0, 32, 24);
    rig.fb->end_frame();
    EXPECT_EQ(rig.hw(2, 2), BLUE);
    // The screen is recomposed from the background, which does not hold the
    // target-0 pixel.
    EXPECT_EQ(rig.hw(1, 1), STARTUP);
}

TEST(FrameBufferFrames, SecondBeginFails_AbortDiscards) {
    Rig rig(32, 24);
    rig.fb->select_process(0);
    ASSERT_TRUE(rig.fb->begin_frame());
    rig.fb->draw_pixel(4, 4, RED);
    EXPECT_FALSE(rig.fb->begin_frame());
    EXPECT_TRUE(rig.fb->is_frame_active());
    EXPECT_EQ(FrameBufferInspector::dirty(*rig.fb), (Rect{4, 4, 5, 5})) << "second begin reset the dirty rectangle";
    // Set so that the check after abort_frame can tell that aborting also restores the full-screen
    // clip.
    rig.fb->set_clip(1, 1, 2, 2);
    rig.fb->abort_frame();
    EXPECT_FALSE(rig.fb->is_frame_active());
    EXPECT_EQ(FrameBufferInspector::clip(*rig.fb), (Rect{0, 0, 32, 24}));
    // Aborting closes the frame but leaves the dirty rectangle as it was.
    EXPECT_EQ(FrameBufferInspector::dirty(*rig.fb), (Rect{4, 4, 5, 5}));
    EXPECT_EQ(rig.hw(4, 4), STARTUP);
    rig.fb->end_frame();  // no frame open: nothing is composed
    EXPECT_EQ(rig.hw(4, 4), STARTUP);
}

TEST(FrameBufferFrames, ClearOnTheScreenInsideAFrameWaitsForEndFrame) {
    Rig rig(16, 12);
    rig.fb->select_process(0);
    rig.fb->set_clip(2, 2, 3, 3);
    ASSERT_TRUE(rig.fb->begin_frame());
    rig.fb->clear(RED);
    EXPECT_EQ(rig.count(RED, 0, 0, 16, 12), 0u);
    // Inside a frame the fill goes to the back buffer and the dirty rectangle, here columns and
    // rows 2 to 4, while the hardware stays unchanged.
    EXPECT_EQ(FrameBufferInspector::back(*rig.fb, 2, 2), RED);
    EXPECT_EQ(FrameBufferInspector::dirty(*rig.fb), (Rect{2, 2, 5, 5}));
    rig.fb->end_frame();
    // Composition builds the screen from the background layer: the target-0
    // fill is replaced by what the layers hold.
    EXPECT_EQ(rig.count(RED, 0, 0, 16, 12), 0u);
    EXPECT_EQ(FrameBufferInspector::back(*rig.fb, 2, 2), STARTUP);
}

// ---------------------------------------------------------------------------
// Windows in composition and as drawing targets

TEST(FrameBufferWindows, CompositionTakesTheFrontMostOpaqueVisiblePixel) {
    Rig rig(16, 12);
    std::vector<uint32_t> low(6 * 4, RED);    // at (2, 2), z 1
    std::vector<uint32_t> high(6 * 4, BLUE);  // at (5, 3), z 2, one transparent pixel
    high[1 * 6 + 1] = 0x00FFFFFF;            // screen (6, 4), over the low window
    std::vector<uint32_t> hidden(16 * 12, GREEN);
    // The front window sits in slot 0 and the lower one in slot 1, against their z order, so the
    // expected picture comes from z and not from the order of the records.
    FrameBufferInspector::place_window(*rig.fb, 0, 5, 5, 3, 6, 4, 2, high.data());
    FrameBufferInspector::place_window(*rig.fb, 1, 4, 2, 2, 6, 4, 1, low.data());
    // With the highest z and the size of the screen, this window would turn everything green if
    // its visible flag were ignored.
    FrameBufferInspector::place_window(*rig.fb, 2, 6, 0, 0, 16, 12, 3, hidden.data()).visible = false;

    rig.fb->select_process(1);
    ASSERT_TRUE(rig.fb->begin_frame());
    // The windows were written straight into their records, which marks nothing dirty, so the
    // whole screen is marked by hand.
    rig.fb->mark_dirty(0, 0, 16, 12);
    rig.fb->end_frame();
    EXPECT_EQ(rig.hw(2, 2), RED);      // low only
    EXPECT_EQ(rig.hw(5, 3), BLUE);     // both: high is in front
    EXPECT_EQ(rig.hw(6, 4), RED);      // high transparent: low shows through
    EXPECT_EQ(rig.hw(10, 6), BLUE);    // high only
    EXPECT_EQ(rig.hw(1, 1), STARTUP);  // background; the hidden window is not drawn
    EXPECT_EQ(rig.count(GREEN, 0, 0, 16, 12), 0u);
    // The windows overlap in columns 5 to 7 and rows 3 to 5, so 24 + 24 - 9 = 39 pixels are
    // covered. The transparent pixel lies in the overlap and shows red, so it does not lower the
    // sum.
    EXPECT_EQ(rig.count(RED, 0, 0, 16, 12) + rig.count(BLUE, 0, 0, 16, 12), 6u * 4u + 6u * 4u - 3u * 3u);
}

TEST(FrameBufferWindows, WindowTargetDrawsInWindowCoordinatesAndNoWindowDrawsNothing) {
    Rig rig(16, 12);
    // Zero pixels are transparent, so parts of the window that are not drawn on let the background
    // through.
    std::vector<uint32_t> pixels(4 * 3, 0);
    FrameBufferInspector::place_window(*rig.fb, 3, 7, 10, 5, 4, 3, 1, pixels.data());

    rig.fb->select_process(7);
    ASSERT_TRUE(rig.fb->begin_frame());
    rig.fb->draw_pixel(11, 6, RED);  // window (1, 1)
    rig.fb->draw_pixel(9, 5, RED);   // left of the window: dropped
    EXPECT_EQ(pixels[1 * 4 + 1], RED);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), RED), 1);
    EXPECT_EQ(rig.fb->get_pixel(11, 6), RED);
    // Dirty edges are in screen coordinates even for a window target: window pixel (1, 1) is
    // screen pixel (11, 6).
    EXPECT_EQ(FrameBufferInspector::dirty(*rig.fb), (Rect{11, 6, 12, 7}));
    rig.fb->set_clip(12, 0, 16, 12);
    rig.fb->clear(GREEN);  // window columns 2..3 only
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), GREEN), 6);
    // The window ends at column 14 and row 8, and the clip starts at column 12, so the clear
    // covers columns 12 to 13 and rows 5 to 7. Joined with the red pixel at (11, 6), this gives
    // left 11 and top 5.
    EXPECT_EQ(FrameBufferInspector::dirty(*rig.fb), (Rect{11, 5, 14, 8}));
    rig.fb->end_frame();
    EXPECT_EQ(rig.hw(11, 6), RED);
    EXPECT_EQ(rig.hw(13, 7), GREEN);
    EXPECT_EQ(rig.hw(9, 5), STARTUP);
    EXPECT_EQ(rig.hw(11, 5), STARTUP) << "transparent window pixel";

    // A process without a window: no pixel drawing; clear and get_pixel act
    // on the screen itself.
    rig.fb->reset_clip();
    rig.fb->select_process(8);
    rig.fb->draw_pixel(0, 0, BLUE);
    rig.fb->draw_char(0, 0, 'A', BLUE);
    EXPECT_EQ(rig.count(BLUE, 0, 0, 16, 12), 0u);
    // Keeps the clear to 2 x 2 pixels, so the count of four shows that it respects the clip on
    // this path as well.
    rig.fb->set_clip(0, 0, 2, 2);
    rig.fb->clear(BLUE);
    EXPECT_EQ(rig.count(BLUE, 0, 0, 16, 12), 4u);
    EXPECT_EQ(rig.fb->get_pixel(1, 1), BLUE);
    // Ids 0 and 1 never own a window, even where a record is free.
    EXPECT_EQ(rig.fb->find_window(0), nullptr);
    EXPECT_EQ(rig.fb->find_window(7)->x, 10u);
}

// ---------------------------------------------------------------------------
// Text

TEST(FrameBufferText, GlyphsOfHighCharactersAreQuestionMarksAndSpaceIsBlank) {
    Rig rig(40, 20);
    rig.fb->select_process(0);
    rig.fb->draw_char(2, 1, static_cast<char>(0xE9), RED);
    EXPECT_TRUE(hardware_shows_glyph(rig, 2, 1, '?', RED, STARTUP));
    // Guards the glyph check, which an empty glyph and an untouched cell would also pass.
    EXPECT_GT(rig.count(RED, 0, 0, 40, 20), 10u);
    // 0x80 is the first code above 7-bit ASCII and already becomes a question mark.
    rig.fb->draw_char(12, 1, static_cast<char>(0x80), BLUE);
    EXPECT_TRUE(hardware_shows_glyph(rig, 12, 1, '?', BLUE, STARTUP));
    rig.fb->draw_char(22, 1, ' ', GREEN);
    rig.fb->draw_char(30, 1, '\x7F', GREEN);
    // 0x7F stays below that limit and is drawn from its own glyph, which has no set bits; a
    // question mark here would leave green pixels.
    EXPECT_EQ(rig.count(GREEN, 0, 0, 40, 20), 0u);
}

TEST(FrameBufferText, DrawStringStepsEightAcrossAndEighteenDown) {
    Rig rig(64, 64);
    rig.fb->select_process(0);
    rig.fb->draw_string(10, 20, "a\nbc", RED);
    EXPECT_TRUE(hardware_shows_glyph(rig, 10, 20, 'a', RED, STARTUP));
    // The newline returns to the starting column 10 and moves down 18 rows, from 20 to 38. The 'c'
    // then follows 8 columns further on, at 18.
    EXPECT_TRUE(hardware_shows_glyph(rig, 10, 38, 'b', RED, STARTUP));
    EXPECT_TRUE(hardware_shows_glyph(rig, 18, 38, 'c', RED, STARTUP));
    EXPECT_EQ(rig.count(RED, 0, 0, 64, 20), 0u);
    // A null string must draw nothing. Blue is used so that the final count over columns 0 to 59
    // covers this call too.
    rig.fb->draw_string(0, 0, nullptr, BLUE);
    // A line starting below the screen ends the text; glyphs cut at the edges.
    rig.fb->draw_string(60, 50, "W\n\nZ", BLUE);
    EXPECT_GT(rig.count(BLUE, 60, 50, 64, 64), 0u);
    // Catches a glyph whose cut-off right half runs on into the start of the next row.
    EXPECT_EQ(rig.count(BLUE, 0, 0, 60, 64), 0u);
}

TEST(FrameBufferText, ScaledGlyphCoversScaleTimesTheCell) {
    Rig rig(48, 40);
    rig.fb->select_process(0);
    // Scales 0 and 17 are refused and draw nothing, which the count below confirms before a valid
    // scale is tried.
    rig.fb->draw_char_scaled(4, 2, 'D', RED, 0);
    rig.fb->draw_char_scaled(4, 2, 'D', RED, 17);
    EXPECT_EQ(rig.count(RED, 0, 0, 48, 40), 0u);
    rig.fb->draw_char_scaled(4, 2, 'D', RED, 2);
    for (uint32_t y = 0; y < 40; ++y)
        for (uint32_t x = 0; x < 48; ++x) {
            bool inside = x >= 4 && x < 20 && y >= 2 && y < 34;
            // At scale 2 a font bit becomes a 2 x 2 block, so screen pixel (7, 9) belongs to glyph
            // row 3, column 1. inside has to be tested first: left of or above the cell the
            // unsigned subtractions would wrap and glyph_bit would read outside the font.
            bool set = inside && glyph_bit('D', (y - 2) / 2, (x - 4) / 2);
            ASSERT_EQ(rig.hw(x, y), set ? RED : STARTUP) << x << "," << y;
        }
}

}  // namespace
