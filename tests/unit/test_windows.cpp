// Window table of the frame buffer: registration, stacking, moving, showing,
// hiding, removal, hit-testing and the composition they trigger, over a host
// pixel array that stands in for the hardware frame buffer.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "fake_fb_env.h"
#include "graphics/frame_buffer.h"
#include "memory/vmm.h"

namespace graphics {
// Reads the object's private state for the tests.
class FrameBufferInspector {
public:
    // Half open, so right and bottom are one past the last pixel: a single change at (50, 40)
    // gives right 51 and bottom 41.
    struct Rect {
        uint32_t left, top, right, bottom;
        bool operator==(const Rect&) const = default;
    };
    static Rect dirty(const FrameBuffer& fb) {
        return {fb.dirty_left, fb.dirty_top, fb.dirty_right, fb.dirty_bottom};
    }
    // Gives a record by its position in the table, whether in use or not. Tests use it to see
    // which slot was taken and what a freed one contains.
    static const Window& record(const FrameBuffer& fb, unsigned slot) { return fb.windows[slot]; }
    // A record is in use when its owner is not 0. The comparison adds 0 or 1 for each one.
    static unsigned used_records(const FrameBuffer& fb) {
        unsigned n = 0;
        for (const Window& window : fb.windows) n += window.owner != 0;
        return n;
    }
    static uint32_t selected_process(const FrameBuffer& fb) { return fb.selected_process; }
    static const Window* selected_window(const FrameBuffer& fb) { return fb.selected_window; }
    // The counter behind the stacking order. Registering or raising a window advances it and
    // stores the new value as that window's z, so the largest z is in front.
    static uint32_t window_sequence(const FrameBuffer& fb) { return fb.window_sequence; }
};
}  // namespace graphics

namespace {

using graphics::FrameBuffer;
using graphics::FrameBufferInspector;
using graphics::Window;
using Rect = FrameBufferInspector::Rect;

// The colour the tests expect on the whole screen after initialisation, before anything is drawn.
constexpr uint32_t STARTUP = 0xFF1E1E1E;
constexpr uint32_t RED = 0xFFFF0000;
constexpr uint32_t GREEN = 0xFF00FF00;
constexpr uint32_t BLUE = 0xFF0000FF;
// Because the composer does not know of this pixel, it works as a probe. It survives a composition
// that leaves the pixel's composed colour unchanged and disappears when the pixel is written
// again.
constexpr uint32_t MARK = 0xFF123456;  // painted straight onto the hardware
constexpr uint32_t CLEAR = 0x00FFFFFF;  // transparent window pixel

// An initialised frame buffer over a host screen (64 x 48 unless told).
struct Rig {
    // The set holds the indices of the allocation calls that are to fail, counted from 0.
    explicit Rig(uint32_t width = 64, uint32_t height = 48, std::set<unsigned long> refused = {})
        : screen(width, height) {
        // The counters are reset before the frame buffer makes its allocations, so call indices
        // and live counts start afresh for each Rig, even when a test builds several in a loop.
        fake::reset_fb_env();
        fake::refuse_allocations(refused);
        fb = std::make_unique<FrameBuffer>(&screen.info);
        mem::Vmm vmm;
        fb->initialize(vmm);
    }
    uint32_t hw(uint32_t x, uint32_t y) { return screen.hardware(x, y); }
    // Hardware pixels of `colour` in [left, right) x [top, bottom).
    unsigned count(uint32_t colour, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
        unsigned n = 0;
        for (uint32_t y = top; y < bottom; ++y)
            for (uint32_t x = left; x < right; ++x) n += hw(x, y) == colour;
        return n;
    }
    // Fills the window of `owner` (or, for 1, the background) over (x, y, w, h)
    // outside a frame: only the layer changes, nothing is composed.
    void fill(uint32_t owner, uint32_t colour, uint32_t x = 0, uint32_t y = 0, uint32_t w = 0xFFFF,
              uint32_t h = 0xFFFF) {
        fb->select_process(owner);
        fb->set_clip(x, y, w, h);
        fb->clear(colour);
        // Without this the clip would also limit whatever the test draws next.
        fb->reset_clip();
    }
    // Composes the whole screen through a frame.
    void compose_all() {
        ASSERT_TRUE(fb->begin_frame());
        fb->mark_dirty(0, 0, fb->get_width(), fb->get_height());
        fb->end_frame();
    }
    // Registers an opaque window of `colour` and shows it on the screen.
    void opaque_window(uint32_t owner, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t colour) {
        ASSERT_TRUE(fb->register_window(owner, x, y, w, h));
        fill(owner, colour);
        compose_all();
    }
    Rect dirty() { return FrameBufferInspector::dirty(*fb); }
    // Declared before fb, so it is destroyed after it: the frame buffer works on this screen's
    // memory throughout its life.
    fake::HostScreen screen;
    std::unique_ptr<FrameBuffer> fb;
};

// The value of an empty dirty rectangle on the default 64 by 48 screen. Left and top hold the
// maximum and right and bottom 0, so the first change joined to it sets all four edges. It does
// not fit a Rig of another size.
const Rect EMPTY{64, 48, 0, 0};

// ---------------------------------------------------------------------------
// Registration

TEST(WindowRegistration, RefusesBadOwnersAndGeometryAndAcceptsWindowsTouchingTheEdges) {
    // The limits are tried from both sides: x 60 with width 4 ends exactly at 64 and is accepted,
    // width 5 is refused. The wrapping rows matter because 10 + 0xFFFFFFF8 is 2 in 32 bits, which
    // a plain x + w <= 64 would let through.
    struct {
        const char* name;
        uint32_t owner, x, y, w, h;
        bool accepted;
    } cases[] = {
        {"ordinary", 6, 10, 10, 20, 10, true},
        {"touches right and bottom edges", 6, 60, 44, 4, 4, true},
        {"whole screen", 6, 0, 0, 64, 48, true},
        {"one pixel", 6, 63, 47, 1, 1, true},
        {"owner 0", 0, 10, 10, 5, 5, false},
        {"owner 1 (the background)", 1, 10, 10, 5, 5, false},
        {"owner already has a window", 5, 30, 30, 5, 5, false},
        {"width 0", 6, 10, 10, 0, 5, false},
        {"height 0", 6, 10, 10, 5, 0, false},
        {"x at the screen width", 6, 64, 0, 1, 1, false},
        {"y at the screen height", 6, 0, 48, 1, 1, false},
        {"one pixel wider than the space to the right", 6, 60, 10, 5, 4, false},
        {"one pixel taller than the space below", 6, 10, 44, 4, 5, false},
        {"width wrapping past 32 bits", 6, 10, 10, 0xFFFFFFF8, 4, false},
        {"height wrapping past 32 bits", 6, 10, 10, 4, 0xFFFFFFFF, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig;
        // This first window takes record 0 and z 1. An accepted case therefore lands in record 1
        // with z 2, and the row with owner 5 meets an owner that already has a window.
        ASSERT_TRUE(rig.fb->register_window(5, 0, 0, 2, 2));
        const unsigned long live = fake::live_allocations();
        EXPECT_EQ(rig.fb->register_window(test.owner, test.x, test.y, test.w, test.h), test.accepted);
        EXPECT_EQ(FrameBufferInspector::used_records(*rig.fb), test.accepted ? 2u : 1u);
        // A window costs exactly one allocation, its pixels. A refusal must leave none behind.
        EXPECT_EQ(fake::live_allocations(), live + (test.accepted ? 1 : 0));
        // A refused registration does not use up a stacking number.
        EXPECT_EQ(FrameBufferInspector::window_sequence(*rig.fb), test.accepted ? 2u : 1u);
        if (!test.accepted) continue;
        const Window& window = FrameBufferInspector::record(*rig.fb, 1);
        EXPECT_EQ(rig.fb->find_window(test.owner), &window);
        EXPECT_EQ((std::vector<uint32_t>{window.owner, window.x, window.y, window.width, window.height, window.z}),
                  (std::vector<uint32_t>{test.owner, test.x, test.y, test.w, test.h, 2}));
        EXPECT_TRUE(window.visible);
        // New pixels are 0, which is transparent. The ASSERT stops at the first wrong pixel, where
        // the whole-screen case could otherwise report 3072 failures.
        for (uint32_t i = 0; i < test.w * test.h; ++i) ASSERT_EQ(window.pixels[i], 0u) << "pixel " << i;
    }
}

TEST(WindowRegistration, SevenWindowsAtMostAndAFailedRegistrationChangesNothing) {
    Rig rig;
    // Owners 2 to 8 take records 0 to 6 in order, so owner 4 sits in record 2.
    for (uint32_t owner = 2; owner <= 8; ++owner) ASSERT_TRUE(rig.fb->register_window(owner, owner, 0, 4, 4));
    EXPECT_FALSE(rig.fb->register_window(9, 0, 0, 4, 4)) << "an eighth window";
    EXPECT_EQ(FrameBufferInspector::used_records(*rig.fb), 7u);
    EXPECT_EQ(FrameBufferInspector::window_sequence(*rig.fb), 7u);

    // A freed record is the first free one and is taken again.
    rig.fb->unregister_window(4);
    ASSERT_TRUE(rig.fb->register_window(9, 0, 0, 4, 4));
    EXPECT_EQ(rig.fb->find_window(9), &FrameBufferInspector::record(*rig.fb, 2));
    // The record is reused but the number is not: seven registrations came before, so this window
    // gets z 8 and stands in front.
    EXPECT_EQ(rig.fb->find_window(9)->z, 8u);

    // The heap refusing the pixels leaves the table as it was.
    rig.fb->unregister_window(9);
    const unsigned long live = fake::live_allocations();
    // The count of calls made so far is also the index of the next one, so exactly the coming
    // pixel allocation is refused.
    fake::refuse_allocations({fake::allocation_calls()});
    EXPECT_FALSE(rig.fb->register_window(9, 0, 0, 4, 4));
    EXPECT_EQ(FrameBufferInspector::used_records(*rig.fb), 6u);
    EXPECT_EQ(FrameBufferInspector::record(*rig.fb, 2).owner, 0u);
    // Still 8 from the last successful registration. The failed attempt must not advance the
    // counter.
    EXPECT_EQ(FrameBufferInspector::window_sequence(*rig.fb), 8u);
    EXPECT_EQ(fake::live_allocations(), live);
}

TEST(WindowRegistration, ANewWindowShowsNothingAndBecomesTheLayerOfTheSelectedProcess) {
    Rig rig;
    // The process is selected before it has a window. Registering must then link the new window to
    // the selection, or later drawing by the process would miss its own window.
    rig.fb->select_process(9);
    rig.fb->draw_hardware_pixel(12, 12, MARK);
    const Rect dirty = rig.dirty();
    ASSERT_TRUE(rig.fb->register_window(9, 10, 10, 8, 8));
    EXPECT_EQ(rig.dirty(), dirty);
    EXPECT_EQ(FrameBufferInspector::selected_window(*rig.fb), rig.fb->find_window(9));
    EXPECT_EQ(rig.hw(12, 12), MARK);
    // The one pixel missing from the count is the mark.
    EXPECT_EQ(rig.count(STARTUP, 0, 0, 64, 48), 64u * 48u - 1u);

    // Still transparent when the screen is recomposed: nothing changes, so
    // the hardware pixel is not even rewritten.
    rig.compose_all();
    EXPECT_EQ(rig.hw(12, 12), MARK);
    // The presented copy still holds the composed colour while the hardware holds the mark.
    // Comparing with this copy is what lets the composer skip unchanged pixels.
    EXPECT_EQ(rig.fb->get_presented_pixel(12, 12), STARTUP);
    // Drawing now lands in the window, in screen coordinates.
    rig.fb->draw_pixel(11, 13, RED);
    // Screen position (11, 13) is (1, 3) inside the window at (10, 10), so with 8 pixels per row
    // the index is 3 * 8 + 1 = 25.
    EXPECT_EQ(rig.fb->find_window(9)->pixels[3 * 8 + 1], RED);

    // Registering another process does not change the drawing target.
    ASSERT_TRUE(rig.fb->register_window(3, 0, 0, 4, 4));
    EXPECT_EQ(FrameBufferInspector::selected_window(*rig.fb), rig.fb->find_window(9));
}

// ---------------------------------------------------------------------------
// Stacking

TEST(WindowStacking, TheWindowRegisteredOrRaisedLastIsInFrontExceptWhereTransparent) {
    // The steps build on each other: each one starts from the stacking the previous one left, and
    // sequence follows the frame buffer's own counter along with them.
    Rig rig;
    rig.opaque_window(2, 0, 0, 20, 20, RED);
    rig.opaque_window(3, 10, 10, 20, 20, BLUE);
    // Clears only (10, 10) to (11, 11), so the probe at (12, 12) lies in the opaque part of window
    // 3.
    rig.fill(3, CLEAR, 10, 10, 2, 2);  // a transparent corner over window 2
    rig.compose_all();
    // Points: in the overlap, in the transparent corner, in window 2 only.
    struct Step {
        const char* name;
        uint32_t raised;   // 0 = none
        uint32_t overlap;  // colour at (15, 15)
        uint32_t corner;   // colour at (10, 10)
        uint32_t front;    // window_at(15, 15)
        bool mark_kept;    // a hardware-only pixel at (12, 12) survives the raise
    } steps[] = {
        {"as registered", 0, BLUE, RED, 3, true},
        {"window 2 raised", 2, RED, RED, 2, false},
        {"window 2 raised again while in front", 2, RED, RED, 2, true},
        {"window 3 raised", 3, BLUE, RED, 3, false},
    };
    uint32_t sequence = 2;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.raised != 0) {
            // Set again before each raise, since a raise that changes the front window has
            // overwritten it. Raising the window already in front recomposes the same colours and
            // leaves the mark alone.
            rig.fb->draw_hardware_pixel(12, 12, MARK);  // inside both windows
            ASSERT_TRUE(rig.fb->raise_window(step.raised));
            // Even a window that is already in front gets a new number when it is raised.
            ++sequence;
            EXPECT_EQ(rig.fb->find_window(step.raised)->z, sequence);
            // The raised window's rectangle was recomposed at once, writing
            // only the pixels whose colour changed.
            EXPECT_EQ(rig.dirty(), EMPTY);
            EXPECT_EQ(rig.hw(12, 12), step.mark_kept ? MARK : step.overlap);
        }
        EXPECT_EQ(rig.hw(15, 15), step.overlap);
        EXPECT_EQ(rig.hw(10, 10), step.corner);
        EXPECT_EQ(rig.hw(5, 5), RED);
        EXPECT_EQ(rig.hw(25, 25), BLUE);
        EXPECT_EQ(rig.hw(40, 5), STARTUP);
        EXPECT_EQ(rig.fb->window_at(15, 15), step.front);
        // Hit testing goes by the window's rectangle and not by its pixels: in the clear corner
        // window 2 is what the user sees, but window 3 takes the hit while it is in front.
        EXPECT_EQ(rig.fb->window_at(10, 10), step.front == 3 ? 3u : 2u) << "transparent still counts";
    }
    EXPECT_FALSE(rig.fb->raise_window(7));
    // A raise without a window must not use up a number.
    EXPECT_EQ(FrameBufferInspector::window_sequence(*rig.fb), sequence);
}

// ---------------------------------------------------------------------------
// Moving

TEST(WindowMove, OutsideAFrameTheUnionOfOldAndNewPlaceIsComposedAtOnce) {
    Rig rig;
    rig.opaque_window(4, 4, 4, 8, 6, RED);
    rig.fill(1, GREEN, 40, 2, 1, 1);               // pending background change, outside the union
    rig.fill(1, GREEN, 14, 12, 1, 1);              // pending background change, inside the union
    rig.fb->draw_hardware_pixel(2, 2, MARK);       // outside the union
    rig.fb->draw_hardware_pixel(13, 11, MARK);     // inside the union, composed colour unchanged
    rig.fb->draw_hardware_pixel(5, 5, MARK);       // old place, changes to background
    // The old place is (4, 4) to (12, 10) and the new one (20, 10) to (28, 16). Their union also
    // covers ground that belongs to neither, such as (14, 12), where the pending green therefore
    // appears.
    ASSERT_TRUE(rig.fb->move_window(4, 20, 10));   // union (4, 4) - (28, 16)

    const Window& window = *rig.fb->find_window(4);
    EXPECT_EQ(window.x, 20u);
    EXPECT_EQ(window.y, 10u);
    EXPECT_EQ(rig.dirty(), EMPTY);
    EXPECT_EQ(rig.count(RED, 20, 10, 28, 16), 8u * 6u);
    // The same 48 pixels over the whole screen as in the new place, so no red is left behind.
    EXPECT_EQ(rig.count(RED, 0, 0, 64, 48), 8u * 6u);
    EXPECT_EQ(rig.hw(5, 5), STARTUP);
    EXPECT_EQ(rig.hw(14, 12), GREEN);
    EXPECT_EQ(rig.hw(40, 2), STARTUP) << "composed beyond the union";
    EXPECT_EQ(rig.hw(2, 2), MARK);
    EXPECT_EQ(rig.hw(13, 11), MARK) << "an unchanged pixel was written again";
    // Inside the union, but its composed colour was STARTUP before and after. The hardware write
    // was skipped and the mark stayed.
    EXPECT_EQ(rig.fb->get_presented_pixel(13, 11), STARTUP);
}

TEST(WindowMove, AnUnchangedPositionComposesNothingAndBadPlacesAreRefused) {
    Rig rig;
    rig.opaque_window(4, 4, 4, 8, 6, RED);
    rig.fill(1, GREEN, 6, 6, 1, 1);  // background under the window: invisible anyway
    // This pending pixel is the probe for the cases below: if any of them composed the window, (5,
    // 5) would turn from red to blue.
    rig.fill(4, BLUE, 5, 5, 1, 1);   // pending window change: shows at the next composition
    struct {
        const char* name;
        uint32_t owner, x, y;
        bool accepted;
    } cases[] = {
        {"current position", 4, 4, 4, true},
        {"no window", 5, 10, 10, false},
        {"owner 0", 0, 10, 10, false},
        {"x at the screen width", 4, 64, 0, false},
        {"y at the screen height", 4, 0, 48, false},
        {"one pixel past the right edge", 4, 57, 0, false},
        {"one pixel past the bottom edge", 4, 0, 43, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(rig.fb->move_window(test.owner, test.x, test.y), test.accepted);
        EXPECT_EQ(rig.fb->find_window(4)->x, 4u);
        EXPECT_EQ(rig.fb->find_window(4)->y, 4u);
        EXPECT_EQ(rig.hw(5, 5), RED) << "something was composed";
    }
    ASSERT_TRUE(rig.fb->move_window(4, 56, 42));  // touches both edges exactly
    // One pixel less than the full 48, because the blue one belongs to the window and moves with
    // it: offset (1, 1) ends up at (57, 43).
    EXPECT_EQ(rig.count(RED, 56, 42, 64, 48), 8u * 6u - 1u);
    EXPECT_EQ(rig.hw(57, 43), BLUE);
    // The green drawn under the window earlier appears once the window has left.
    EXPECT_EQ(rig.hw(6, 6), GREEN);
}

TEST(WindowMove, InsideAFrameTheMoveJoinsTheDirtyRectangleAndShowsAtEndFrame) {
    Rig rig;
    rig.opaque_window(4, 4, 4, 8, 6, RED);
    ASSERT_TRUE(rig.fb->begin_frame());
    rig.fb->select_process(1);
    rig.fb->draw_pixel(50, 40, BLUE);
    ASSERT_TRUE(rig.fb->move_window(4, 20, 2));
    // Pixel (50, 40) alone gives (50, 40) to (51, 41), and the move from (4, 4) to (20, 2) gives
    // (4, 2) to (28, 10). The expected rectangle encloses both.
    EXPECT_EQ(rig.dirty(), (Rect{4, 2, 51, 41}));
    // The window's position has already changed, but the hardware still shows it in the old place
    // until the frame ends.
    EXPECT_EQ(rig.count(RED, 4, 4, 12, 10), 8u * 6u) << "the move showed before the end of the frame";
    EXPECT_EQ(rig.hw(50, 40), STARTUP);
    rig.fb->end_frame();
    EXPECT_EQ(rig.count(RED, 20, 2, 28, 8), 8u * 6u);
    EXPECT_EQ(rig.count(RED, 0, 0, 64, 48), 8u * 6u);
    EXPECT_EQ(rig.hw(50, 40), BLUE);
}

// ---------------------------------------------------------------------------
// Showing and hiding

TEST(WindowVisibility, HidingAndShowingComposeExactlyTheWindowRectangle) {
    Rig rig;
    rig.opaque_window(2, 0, 0, 20, 20, RED);
    rig.opaque_window(3, 10, 10, 20, 20, BLUE);
    // A pending change elsewhere shows whether more than the window's rectangle was composed.
    rig.fill(1, GREEN, 40, 40, 1, 1);  // pending background change outside window 3
    rig.fb->draw_hardware_pixel(5, 5, MARK);

    ASSERT_TRUE(rig.fb->set_window_visible(3, false));
    EXPECT_FALSE(rig.fb->find_window(3)->visible);
    EXPECT_EQ(rig.dirty(), EMPTY);
    EXPECT_EQ(rig.hw(15, 15), RED) << "the window below is uncovered";
    EXPECT_EQ(rig.hw(25, 25), STARTUP);
    EXPECT_EQ(rig.count(BLUE, 0, 0, 64, 48), 0u);
    EXPECT_EQ(rig.hw(40, 40), STARTUP) << "composed outside the window";
    EXPECT_EQ(rig.hw(5, 5), MARK);
    EXPECT_EQ(rig.fb->window_at(15, 15), 2u);
    // Where no visible window lies, the answer is 1, the background.
    EXPECT_EQ(rig.fb->window_at(25, 25), 1u);

    // Hiding a hidden window succeeds and composes nothing: a pending
    // background change in its rectangle stays unseen.
    rig.fill(1, GREEN, 25, 25, 1, 1);
    ASSERT_TRUE(rig.fb->set_window_visible(3, false));
    EXPECT_EQ(rig.hw(25, 25), STARTUP);

    ASSERT_TRUE(rig.fb->set_window_visible(3, true));
    // All 400 pixels are blue: the window kept its pixels while hidden, came back in front of
    // window 2 and covers the green pixel that was pending below it.
    EXPECT_EQ(rig.count(BLUE, 10, 10, 30, 30), 20u * 20u);
    EXPECT_EQ(rig.hw(40, 40), STARTUP);
    EXPECT_EQ(rig.fb->window_at(25, 25), 3u);

    EXPECT_FALSE(rig.fb->set_window_visible(4, true));
    EXPECT_FALSE(rig.fb->set_window_visible(0, false));
}

// Raising or hiding while a frame is open (a process in its frame clicks or
// minimises) must not show the half-drawn frame nor drop what it drew so far.
TEST(WindowVisibility, InsideAFrameRaiseAndHideWaitForEndFrameAndKeepTheFramesChanges) {
    // Each case makes one change while a frame is open. Afterwards the dirty rectangle must hold
    // both the frame's own pixel and the window's rectangle. Raising window 2 adds (0, 0) to (20,
    // 20), hiding window 3 adds (10, 10) to (30, 30).
    struct {
        const char* name;
        std::function<bool(FrameBuffer&)> change;
        Rect dirty;        // the frame's pixel joined by the window rectangle
        uint32_t overlap;  // colour at (15, 15) after the frame
    } cases[] = {
        {"raise", [](FrameBuffer& fb) { return fb.raise_window(2); }, {0, 0, 51, 41}, RED},
        {"hide", [](FrameBuffer& fb) { return fb.set_window_visible(3, false); }, {10, 10, 51, 41}, RED},
        {"hide then show",
         [](FrameBuffer& fb) { return fb.set_window_visible(3, false) && fb.set_window_visible(3, true); },
         {10, 10, 51, 41},
         BLUE},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig;
        rig.opaque_window(2, 0, 0, 20, 20, RED);
        rig.opaque_window(3, 10, 10, 20, 20, BLUE);
        ASSERT_TRUE(rig.fb->begin_frame());
        // opaque_window left process 3 selected, and (50, 40) lies outside its window, so the
        // background has to be selected before drawing.
        rig.fb->select_process(1);
        rig.fb->draw_pixel(50, 40, GREEN);
        ASSERT_TRUE(test.change(*rig.fb));
        EXPECT_EQ(rig.dirty(), test.dirty);
        // Blue in every case, the raise and the hide included, because nothing may reach the
        // hardware before end_frame.
        EXPECT_EQ(rig.hw(15, 15), BLUE);
        EXPECT_EQ(rig.hw(50, 40), STARTUP);
        rig.fb->end_frame();
        EXPECT_EQ(rig.hw(15, 15), test.overlap);
        EXPECT_EQ(rig.hw(50, 40), GREEN);
    }
}

// ---------------------------------------------------------------------------
// Removal

TEST(WindowRemoval, FreesThePixelsUncoversTheRectangleAndResetsTheDrawingTarget) {
    Rig rig;
    rig.opaque_window(2, 0, 0, 20, 20, RED);
    rig.opaque_window(3, 10, 10, 20, 20, BLUE);
    rig.fb->select_process(3);
    // Taken while both windows exist, so each removal below must lower the count by one.
    const unsigned long live = fake::live_allocations();
    rig.fb->draw_hardware_pixel(40, 40, MARK);

    rig.fb->unregister_window(3);
    EXPECT_EQ(fake::live_allocations(), live - 1);
    EXPECT_EQ(rig.fb->find_window(3), nullptr);
    // A freed record is fully cleared. Owner 0 marks it free, and a pixel pointer left in place
    // would refer to memory already given back.
    const Window& record = FrameBufferInspector::record(*rig.fb, 1);
    EXPECT_EQ((std::vector<uint32_t>{record.owner, record.x, record.y, record.width, record.height, record.z}),
              (std::vector<uint32_t>(6, 0)));
    EXPECT_EQ(record.pixels, nullptr);
    EXPECT_FALSE(record.visible);
    EXPECT_EQ(FrameBufferInspector::selected_process(*rig.fb), 0u);
    // The removed window was the drawing target, so the pointer to it must be dropped together
    // with the process number, or the next drawing call would write into freed pixels.
    EXPECT_EQ(FrameBufferInspector::selected_window(*rig.fb), nullptr);
    EXPECT_EQ(rig.dirty(), EMPTY);
    EXPECT_EQ(rig.count(BLUE, 0, 0, 64, 48), 0u);
    EXPECT_EQ(rig.hw(15, 15), RED);
    EXPECT_EQ(rig.hw(25, 25), STARTUP);
    EXPECT_EQ(rig.hw(40, 40), MARK);
    EXPECT_EQ(rig.fb->window_at(25, 25), 1u);

    // Target 0 now: drawing goes straight to the screen.
    rig.fb->draw_pixel(25, 25, GREEN);
    EXPECT_EQ(rig.hw(25, 25), GREEN);

    // Removing another process's window keeps the target; no window, no effect.
    rig.fb->select_process(5);
    rig.fb->unregister_window(2);
    EXPECT_EQ(FrameBufferInspector::selected_process(*rig.fb), 5u);
    EXPECT_EQ(rig.hw(15, 15), STARTUP);
    rig.fb->unregister_window(2);
    rig.fb->unregister_window(0);
    // The second removal of window 2 and the one for owner 0 freed nothing, so the count is down
    // by two in all.
    EXPECT_EQ(fake::live_allocations(), live - 2);
}

// ---------------------------------------------------------------------------
// Hit testing

TEST(WindowAt, TheFrontMostVisibleWindowTransparentPartsIncludedElseTheBackground) {
    // Rectangles are half open here too: (29, 29) is the last pixel of window 3 and (30, 30) is
    // already background. At (26, 26) the hidden window 4 is passed over in favour of window 3.
    // Points beyond the screen, such as (64, 0), also give the background.
    Rig rig;
    ASSERT_TRUE(rig.fb->register_window(2, 0, 0, 20, 20));    // z 1
    ASSERT_TRUE(rig.fb->register_window(3, 10, 10, 20, 20));  // z 2, never drawn: transparent
    ASSERT_TRUE(rig.fb->register_window(4, 25, 25, 10, 10));  // z 3, hidden
    ASSERT_TRUE(rig.fb->set_window_visible(4, false));
    struct {
        uint32_t x, y, owner;
    } cases[] = {
        {5, 5, 2},   {9, 9, 2},   {10, 10, 3}, {19, 19, 3}, {29, 29, 3}, {30, 30, 1},
        {26, 26, 3}, {32, 32, 1}, {63, 47, 1}, {64, 0, 1},  {0, 48, 1},
    };
    for (const auto& test : cases)
        EXPECT_EQ(rig.fb->window_at(test.x, test.y), test.owner) << test.x << "," << test.y;
    ASSERT_TRUE(rig.fb->set_window_visible(4, true));
    // Hiding did not change its z, so window 4 is at once in front of window 3 again.
    EXPECT_EQ(rig.fb->window_at(26, 26), 4u);
    ASSERT_TRUE(rig.fb->raise_window(2));
    EXPECT_EQ(rig.fb->window_at(15, 15), 2u);
}

// ---------------------------------------------------------------------------
// The raised area: part of the background composed in front of every window

TEST(RaisedArea, TheBackgroundInsideItCoversEveryWindowAndTakesItsClicks) {
    Rig rig;
    // A background colour of its own makes the raised area distinguishable from both windows.
    rig.fill(1, GREEN);
    rig.compose_all();
    rig.opaque_window(2, 0, 0, 30, 30, RED);
    rig.opaque_window(3, 20, 10, 30, 30, BLUE);
    // The steps run on the same Rig, so each one also checks that the previous area was given up.
    // A width or height of 0 lowers the area and succeeds, even if it is already lowered. A
    // refused request, here 60 + 10 = 70 on a width of 64, keeps the old area.
    struct Step {
        const char* name;
        uint32_t x, y, w, h;
        bool accepted;
        Rect raised;  // what shows the background in front (empty: nothing)
    } steps[] = {
        {"a menu over both windows", 10, 5, 20, 20, true, {10, 5, 30, 25}},
        {"moved: the old place shows the windows again", 40, 30, 10, 10, true, {40, 30, 50, 40}},
        {"not entirely on the screen: refused, unchanged", 60, 40, 10, 10, false, {40, 30, 50, 40}},
        {"the whole screen", 0, 0, 64, 48, true, {0, 0, 64, 48}},
        {"lowered", 0, 0, 0, 0, true, {0, 0, 0, 0}},
        {"lowered again", 5, 5, 0, 9, true, {0, 0, 0, 0}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(rig.fb->set_raised_area(step.x, step.y, step.w, step.h), step.accepted);
        EXPECT_EQ(rig.dirty(), EMPTY) << "composed at once outside a frame";
        for (uint32_t y = 0; y < 48; ++y) {
            for (uint32_t x = 0; x < 64; ++x) {
                // The expected picture is worked out for each pixel without asking the frame
                // buffer: raised area first, then window 3, then window 2, then background.
                // Colour, hit test and in_raised_area must agree with it everywhere.
                const bool raised = x >= step.raised.left && x < step.raised.right && y >= step.raised.top &&
                                    y < step.raised.bottom;
                uint32_t owner = 1;
                uint32_t colour = GREEN;
                if (!raised && x >= 20 && x < 50 && y >= 10 && y < 40) {
                    owner = 3;
                    colour = BLUE;
                } else if (!raised && x < 30 && y < 30) {
                    owner = 2;
                    colour = RED;
                }
                // ASSERT stops at the first mismatch, where one wrong rectangle could otherwise
                // report up to 3072 pixels.
                ASSERT_EQ(rig.hw(x, y), colour) << x << "," << y;
                ASSERT_EQ(rig.fb->window_at(x, y), owner) << x << "," << y;
                ASSERT_EQ(rig.fb->in_raised_area(x, y), raised) << x << "," << y;
            }
        }
    }
}

TEST(RaisedArea, InsideAFrameItShowsAtEndFrameWithTheFramesDrawing) {
    Rig rig;
    rig.opaque_window(2, 0, 0, 64, 48, RED);
    ASSERT_TRUE(rig.fb->begin_frame());
    rig.fb->select_process(1);
    rig.fb->fill_rect(8, 8, 8, 8, GREEN);  // the menu, drawn on the background
    ASSERT_TRUE(rig.fb->set_raised_area(8, 8, 8, 8));
    EXPECT_EQ(rig.hw(10, 10), RED) << "nothing shows before end_frame";
    rig.fb->end_frame();
    EXPECT_EQ(rig.count(GREEN, 0, 0, 64, 48), 64u);
    // Both counts are 8 * 8 = 64, so the green fills the area and appears nowhere else.
    EXPECT_EQ(rig.count(GREEN, 8, 8, 16, 16), 64u);
}

TEST(FrontWindow, TheFrontMostVisibleWindowOrNone) {
    Rig rig;
    // With no visible window the result is 0, unlike window_at, which answers 1 for the
    // background.
    EXPECT_EQ(rig.fb->front_window_owner(), 0u);
    ASSERT_TRUE(rig.fb->register_window(2, 0, 0, 10, 10));
    ASSERT_TRUE(rig.fb->register_window(3, 30, 30, 10, 10));
    ASSERT_TRUE(rig.fb->register_window(4, 20, 0, 10, 10));
    // The steps are cumulative. The windows do not overlap, so the result depends on z and
    // visibility alone. Window 2 gets z 4 by being raised and keeps it while hidden, so showing it
    // brings it back in front of window 3.
    struct {
        const char* what;
        std::function<void(FrameBuffer&)> step;
        uint32_t front;
    } steps[] = {
        {"the last registered", [](FrameBuffer&) {}, 4},
        {"a raised one, far from the others", [](FrameBuffer& fb) { fb.raise_window(2); }, 2},
        {"the front one hidden: the next below", [](FrameBuffer& fb) { fb.set_window_visible(2, false); }, 4},
        {"the front one removed", [](FrameBuffer& fb) { fb.unregister_window(4); }, 3},
        {"shown again, it is in front by its stacking", [](FrameBuffer& fb) { fb.set_window_visible(2, true); }, 2},
        {"the raised area changes nothing", [](FrameBuffer& fb) { fb.set_raised_area(0, 0, 64, 48); }, 2},
        {"every one hidden", [](FrameBuffer& fb) {
             fb.set_window_visible(2, false);
             fb.set_window_visible(3, false);
         }, 0},
    };
    for (const auto& step : steps) {
        step.step(*rig.fb);
        EXPECT_EQ(rig.fb->front_window_owner(), step.front) << step.what;
    }
}

// ---------------------------------------------------------------------------
// Placement of a new window

struct PlaceCase {
    const char* what;
    std::vector<std::array<uint32_t, 5>> windows;  // x, y, w, h, visible
    // rows is the bottom limit of the usable area, with 0 standing for the whole screen height:
    // with 40 rows a window of height 10 goes no lower than y = 30.
    uint32_t w, h, rows, wished_x, wished_y;
    uint32_t x, y;  // the place chosen
};

TEST(WindowPlacement, WhollyInTheAreaAndNoVisibleTitleBarCovered) {
    constexpr uint32_t T = 4;  // title rows
    // The wished place is first moved into the area. If it covers a title bar, steps of 24 right
    // and 4 down are tried, (5, 6) becoming (29, 10). When a step leaves the screen, a grid is
    // searched row by row. In the blocked case the next step would end at 53 + 20 = 73, and x = 28
    // is the first grid column past the title bar ending at 25.
    const PlaceCase cases[] = {
        {"an empty screen: the wished place", {}, 20, 10, 0, 5, 6, 5, 6},
        {"the wished place moved onto the screen", {}, 20, 10, 0, 60, 60, 44, 38},
        {"kept above the area's bottom", {}, 20, 10, 40, 0, 35, 0, 30},
        {"an area lower than the window: the whole screen", {}, 20, 10, 8, 0, 45, 0, 38},
        {"a title bar under the wished place: one cascade step", {{5, 6, 20, 10, 1}}, 20, 10, 0, 5, 6, 29, 10},
        {"two steps", {{5, 6, 20, 10, 1}, {29, 10, 20, 10, 1}}, 10, 10, 0, 5, 6, 53, 14},
        {"the cascade blocked: the grid's first free place", {{5, 6, 20, 10, 1}, {29, 10, 20, 10, 1}}, 20, 10, 0,
         5, 6, 28, 0},
        {"below a window's title bar is free", {{0, 0, 64, 20, 1}}, 30, 10, 0, 0, 0, 24, 4},
        {"a hidden window does not count", {{5, 6, 20, 10, 0}}, 20, 10, 0, 5, 6, 5, 6},
        {"the cascade leaves the screen: the grid's first free place",
         {{40, 30, 24, 18, 1}}, 24, 18, 0, 40, 30, 0, 0},
        {"every place covers a title bar: the wished place", {{0, 0, 64, 48, 1}}, 64, 48, 0, 3, 3, 0, 0},
        {"the grid, row by row", {{0, 0, 64, 4, 1}, {0, 4, 30, 44, 1}}, 34, 40, 0, 0, 0, 0, 8},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        uint32_t owner = 2;
        for (const auto& w : c.windows) {
            ASSERT_TRUE(rig.fb->register_window(owner, w[0], w[1], w[2], w[3]));
            // Windows are visible once registered, so the hidden ones of the table have to be
            // switched off here.
            ASSERT_TRUE(rig.fb->set_window_visible(owner, w[4] != 0));
            ++owner;
        }
        // The two variables carry the wish in and the chosen place out, so they are set anew for
        // each case.
        uint32_t x = c.wished_x, y = c.wished_y;
        ASSERT_TRUE(rig.fb->find_place(c.w, c.h, c.rows, T, &x, &y));
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
    Rig rig;
    uint32_t x = 0, y = 0;
    // No position can hold such a window, so the call reports failure. This differs from a crowded
    // screen, where it succeeds with the wished place.
    EXPECT_FALSE(rig.fb->find_place(65, 10, 0, T, &x, &y)) << "wider than the screen";
    EXPECT_FALSE(rig.fb->find_place(10, 49, 0, T, &x, &y)) << "taller than the screen";
}

// Seven windows of the applications' sizes, each wishing the top of the
// area, centred for a cascade of seven: each lies wholly above the taskbar
// and every earlier title bar stays whole.
TEST(WindowPlacement, SevenWindowsInARowLeaveEveryTitleBarInSight) {
    Rig rig(1024, 768);
    constexpr uint32_t T = 28;
    struct Size {
        uint32_t w, h;
    } sizes[] = {{640, 420}, {700, 460}, {720, 560}, {600, 440}, {420, 486}, {540, 330}, {560, 350}};
    uint32_t owner = 2;
    for (const Size& size : sizes) {
        // Leaves room for six more steps of 24 pixels to the right. For the first window this is
        // (1024 - 640 - 144) / 2 = 120.
        uint32_t x = (1024 - size.w - 6 * 24) / 2, y = 0;
        ASSERT_TRUE(rig.fb->find_place(size.w, size.h, 730, T, &x, &y));
        EXPECT_LE(x + size.w, 1024u);
        EXPECT_LE(y + size.h, 730u);
        for (uint32_t earlier = 2; earlier < owner; ++earlier) {
            const Window* e = rig.fb->find_window(earlier);
            // A plain overlap test against the top T rows of the earlier window. Covering the rest
            // of that window is allowed.
            const bool covers = x < e->x + e->width && e->x < x + size.w && y < e->y + T && e->y < y + size.h;
            EXPECT_FALSE(covers) << "window " << owner << " over the title bar of " << earlier;
        }
        // The window is registered exactly where find_place put it, so the next search has to take
        // its title bar into account.
        ASSERT_TRUE(rig.fb->register_window(owner++, x, y, size.w, size.h));
    }
}

// ---------------------------------------------------------------------------
// Without RAM buffers nothing is composed, and the table still works.

TEST(WindowWithoutComposition, OperationsSucceedButNeverTouchTheScreen) {
    // Refusing the first three allocation calls leaves the frame buffer without its RAM buffers.
    // Later calls succeed again, so the window below still gets its pixels.
    Rig rig(64, 48, {0, 1, 2});
    rig.fb->draw_hardware_pixel(5, 5, MARK);
    ASSERT_TRUE(rig.fb->register_window(2, 0, 0, 20, 20));
    EXPECT_TRUE(rig.fb->move_window(2, 1, 1));
    EXPECT_TRUE(rig.fb->set_window_visible(2, false));
    EXPECT_TRUE(rig.fb->raise_window(2));
    // The window covers this point but was hidden above, and raising it does not make it visible
    // again.
    EXPECT_EQ(rig.fb->window_at(5, 5), 1u);
    rig.fb->unregister_window(2);
    EXPECT_EQ(rig.hw(5, 5), MARK);
    // The mark is the only pixel that differs from the startup colour, so none of the operations
    // wrote to the screen.
    EXPECT_EQ(rig.count(STARTUP, 0, 0, 64, 48), 64u * 48u - 1u);
}

}  // namespace
