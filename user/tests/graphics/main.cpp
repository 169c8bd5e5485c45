// First program of the graphics test kernel (in the desktop's place, so it
// draws into the window background layer). It checks the graphics calls'
// results and limits, draws the background, a rectangle, a blended image and
// text in frames, checks the clip stack and the pointer, spawns
// /tests/gfxwindow (which makes and moves a window and reports through its
// thread name), leaves the pointer over the window, prints
// "N passed, N failed" and stays, so that the screen can be inspected.
#include "common/check.h"
#include "graphics/graphics.h"
#include "runtime/text.h"

using namespace graphics_test;

namespace {

// Both helpers turn a fixed number into a pointer so that limits() can hand deliberately bad
// addresses to the kernel. This program never dereferences the result itself.
const uint32_t* pixels_at(uint32_t address) { return reinterpret_cast<const uint32_t*>(address); }
uint32_t* words_at(uint32_t address) { return reinterpret_cast<uint32_t*>(address); }

// Needs to run with no frame open and an empty clip stack, because the last checks expect errors
// for exactly that state. Its fills, texts and blits are either refused or cover no pixels, so it
// leaves nothing on the screen.
void limits(test::Checks& c) {
    uint32_t size[2] = {};
    c.equal(dided::graphics_screen_size(size), 0, "screen size");
    c.equal(size[0], 1024, "screen width");
    c.equal(size[1], 768, "screen height");
    c.equal(dided::graphics_screen_size(words_at(KERNEL_ADDRESS)), abi::ERROR_BAD_ADDRESS, "screen size into the kernel");
    c.equal(dided::graphics_screen_size(words_at(CODE_ADDRESS)), abi::ERROR_BAD_ADDRESS, "screen size into code");
    c.equal(dided::graphics_screen_size(words_at(STRADDLING_ADDRESS)), abi::ERROR_BAD_ADDRESS,
            "screen size across the user-space start");

    // An oversized rectangle is refused outright, while an empty one, or one starting at x = 1024
    // just past the last column 1023, succeeds with 0 pixels drawn.
    c.equal(dided::graphics_fill_rect(0, 0, 2000, 600, MARK), abi::ERROR_INVALID_ARGUMENT, "fill of 2000 x 600");
    c.equal(dided::graphics_fill_rect(0, 0, 0, 600, MARK), 0, "fill of width 0");
    c.equal(dided::graphics_fill_rect(1024, 0, 5, 5, MARK), 0, "fill right of the screen");

    char text[513];
    for (char& ch : text) ch = 'x';
    c.equal(dided::graphics_draw_text(0, 0, text, 513, MARK), abi::ERROR_INVALID_ARGUMENT, "text of 513 bytes");
    c.equal(dided::graphics_draw_text(0, 0, text, 0, MARK), 0, "text of 0 bytes");
    c.equal(dided::graphics_draw_text(0, 0, reinterpret_cast<const char*>(KERNEL_ADDRESS), 4, MARK),
            abi::ERROR_BAD_ADDRESS, "text in the kernel");

    // The buffer holds only 4 pixels, so a blit of 2000 x 600 has to be refused for its size
    // before any pixel is read.
    uint32_t image[4] = {MARK, MARK, MARK, MARK};
    c.equal(dided::graphics_blit(0, 0, image, 0, 2), abi::ERROR_INVALID_ARGUMENT, "blit of width 0");
    c.equal(dided::graphics_blit(0, 0, image, 2000, 600), abi::ERROR_INVALID_ARGUMENT, "blit of 2000 x 600");
    c.equal(dided::graphics_blit(0, 0, pixels_at(KERNEL_ADDRESS), 2, 2), abi::ERROR_BAD_ADDRESS, "blit from the kernel");
    // 2 x 2 pixels of 4 bytes make 16 bytes, from 0x3FFFFFF8 to 0x40000007: the first 8 lie below
    // user space and the last 8 inside it.
    c.equal(dided::graphics_blit(0, 0, pixels_at(STRADDLING_ADDRESS), 2, 2), abi::ERROR_BAD_ADDRESS,
            "blit across the user-space start");
    c.equal(dided::graphics_blit(1024, 0, image, 2, 2), 0, "blit right of the screen");

    // One valid and one bad pointer per call, in swapped positions, so that checking just one of
    // the two outputs would not pass.
    uint32_t x = 0, y = 0;
    c.equal(dided::graphics_cursor_position(words_at(KERNEL_ADDRESS), &y), abi::ERROR_BAD_ADDRESS,
            "cursor position into the kernel");
    c.equal(dided::graphics_cursor_position(&x, words_at(CODE_ADDRESS)), abi::ERROR_BAD_ADDRESS,
            "cursor position into code");

    c.equal(dided::window_create(10, 10, 20, 20), abi::ERROR_NO_MEMORY, "the desktop's place has no window");
    c.equal(dided::window_move(10, 10), abi::ERROR_INVALID_ARGUMENT, "window move outside a frame");
    c.equal(dided::graphics_end_frame(), abi::ERROR_INVALID_ARGUMENT, "end frame without a frame");
    c.equal(dided::graphics_pop_clip(), abi::ERROR_INVALID_ARGUMENT, "pop of the empty clip stack");
}

void background(test::Checks& c) {
    c.equal(dided::graphics_begin_frame(), 0, "begin frame");
    // The refused second begin leaves the first frame open; the drawing below and the single end
    // frame rely on that.
    c.equal(dided::graphics_begin_frame(), abi::ERROR_INVALID_ARGUMENT, "begin frame twice");
    c.equal(dided::graphics_clear(BACKGROUND), 0, "clear");
    // 16 nested clips; the 17th push is refused and blocks all drawing.
    for (uint32_t i = 0; i < 16; ++i) c.equal(dided::graphics_push_clip(i, i, 1024, 768), 0, "push clip");
    // The result counts the pixels drawn. The clips start at (0, 0) to (15, 15), so their
    // intersection with the screen is 1009 x 753 = 759777 pixels.
    c.equal(dided::graphics_fill_rect(0, 0, 1024, 768, BACKGROUND), (1024 - 15) * (768 - 15), "fill in 16 clips");
    // A refused push still counts as a level and needs its own pop, which makes 17 pops for 17
    // pushes.
    c.equal(dided::graphics_push_clip(0, 0, 1024, 768), abi::ERROR_INVALID_ARGUMENT, "17th push");
    c.equal(dided::graphics_fill_rect(0, 0, 1024, 768, MARK), 0, "fill while a push was refused");
    // Clear returns 0 whether or not it draws, so this result alone can't show that it was
    // blocked; a clear that got through would leave the screen in MARK.
    c.equal(dided::graphics_clear(MARK), 0, "clear while a push was refused");
    c.equal(dided::graphics_pop_clip(), 0, "pop of the refused push");
    // Columns and rows 0 to 15 meet the 16th clip only at pixel (15, 15). Had the pop removed that
    // clip too, the 15th would let 2 x 2 = 4 pixels through.
    c.equal(dided::graphics_fill_rect(0, 0, 16, 16, BACKGROUND), 1, "the 16th clip is back");
    for (uint32_t i = 0; i < 16; ++i) c.equal(dided::graphics_pop_clip(), 0, "pop clip");
    c.equal(dided::graphics_pop_clip(), abi::ERROR_INVALID_ARGUMENT, "pop past the bottom");
    c.equal(dided::graphics_fill_rect(MARK_X, MARK_Y, MARK_W, MARK_H, MARK), MARK_W * MARK_H, "fill");
    // Only columns 1020 to 1023 and rows 760 to 767 are on the screen, hence 4 x 8; the next fill
    // puts the background colour back.
    c.equal(dided::graphics_fill_rect(1020, 760, 10, 10, MARK), 4 * 8, "fill over the corner");
    c.equal(dided::graphics_fill_rect(1020, 760, 10, 10, BACKGROUND), 4 * 8, "fill over the corner again");
    uint32_t image[16];
    for (uint32_t& pixel : image) pixel = BLEND_SOURCE;
    c.equal(dided::graphics_blit(BLEND_X, BLEND_Y, image, 4, 4), 16, "blit");
    // Text returns bytes, not pixels: 12 here, with the newline counted and the terminator left
    // out.
    const char text[] = "DIDED\ngrafik";
    c.equal(dided::graphics_draw_text(300, 100, text, sizeof(text) - 1, 0xFFFFFF00), sizeof(text) - 1, "text");

    c.equal(dided::graphics_push_clip(0, 0, 10, 10), 0, "push left open for the frame's end");

    // Starting at 1 shows that the call really writes both values. The expected 0, 0 holds only
    // while no earlier call has moved the pointer, so this must run before pointer().
    uint32_t x = 1, y = 1;
    c.equal(dided::graphics_set_cursor(77, 88, true), 0, "set cursor inside a frame");
    c.equal(dided::graphics_cursor_position(&x, &y), 0, "cursor position");
    c.check(x == 0 && y == 0, "set cursor inside a frame is ignored");
    c.equal(dided::graphics_end_frame(), 0, "end frame");
    c.equal(dided::graphics_pop_clip(), abi::ERROR_INVALID_ARGUMENT, "the frame's end emptied the clip stack");
}

// Must follow the end of background()'s frame, since a set cursor inside a frame returns 0 but
// changes nothing.
void pointer(test::Checks& c) {
    uint32_t x = 0, y = 0;
    c.equal(dided::graphics_set_cursor(5000, 10, true), 0, "set cursor beyond the right edge");
    c.equal(dided::graphics_cursor_position(&x, &y), 0, "cursor position");
    c.equal(x, 1023, "the pointer is limited to the last column");
    c.equal(y, 10, "cursor y");
    c.equal(dided::graphics_set_cursor(POINTER_X, POINTER_Y, true), 0, "set cursor");
    c.equal(dided::graphics_cursor_position(&x, &y), 0, "cursor position");
    c.check(x == POINTER_X && y == POINTER_Y, "cursor position after set cursor");
}

}  // namespace

DIDED_ENTRY int main() {
    test::Checks c("[graphics] ");
    limits(c);
    background(c);
    pointer(c);

    const long window = dided::spawn("/tests/gfxwindow", "gfxwindow");
    c.check(window > 1, "spawn /tests/gfxwindow");
    uint32_t passed = 0, failed = 0, mask = 0;
    // Without a valid child id the wait is skipped, and add_report gets false with zero counts.
    const bool reported = window > 1 && test::read_report(window, test::WAIT_ROUNDS, passed, failed, mask);
    c.add_report("gfxwindow", reported, passed, failed, mask);
    c.equal(dided::graphics_set_cursor(POINTER_X, POINTER_Y, true), 0, "pointer left over the window");

    c.summary();
    test::idle_for_ever();
}
