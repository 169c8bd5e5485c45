// /tests/gfxwindow on the graphics test disk, spawned by the first program:
// creates its window (which gives it the input focus), draws it in a frame,
// moves it inside a second frame with a transparent hole through it, checks
// the window calls' errors, reports "R passed failed mask" in its thread name
// and stays so that its window remains on the screen.
#include "common/check.h"
#include "graphics/graphics.h"

using namespace graphics_test;

DIDED_ENTRY int main() {
    test::Checks c("[gfxwindow] ");
    c.equal(dided::graphics_begin_frame(), 0, "begin frame without a window");
    c.equal(dided::window_move(0, 0), abi::ERROR_INVALID_ARGUMENT, "move without a window");
    c.equal(dided::graphics_end_frame(), 0, "end frame");

    c.equal(dided::window_create(WINDOW_CREATE_X, WINDOW_CREATE_Y, WINDOW_W, WINDOW_H), 0, "window create");
    c.equal(dided::window_create(0, 0, 10, 10), abi::ERROR_NO_MEMORY, "second window create");
    c.equal(dided::input_focus(), static_cast<long>(test::own_pid()), "the new window has the focus");
    c.equal(dided::window_create(1000, 0, 100, 10), abi::ERROR_NO_MEMORY, "window beyond the right edge");
    c.equal(dided::window_move(WINDOW_X, WINDOW_Y), abi::ERROR_INVALID_ARGUMENT, "move outside a frame");

    c.equal(dided::graphics_begin_frame(), 0, "begin frame");
    c.equal(dided::graphics_clear(0xFFFF0000), 0, "clear the window");
    c.equal(dided::graphics_end_frame(), 0, "end frame");

    c.equal(dided::graphics_begin_frame(), 0, "begin frame");
    c.equal(dided::window_move(1024 - WINDOW_W + 1, 0), abi::ERROR_INVALID_ARGUMENT, "move past the right edge");
    c.equal(dided::window_move(WINDOW_X, WINDOW_Y), 0, "move");
    c.equal(dided::graphics_fill_rect(0, 0, 1024, 768, WINDOW_COLOUR), 1024 * 768, "fill the moved window");
    c.equal(dided::graphics_fill_rect(HOLE_X, HOLE_Y, HOLE_W, HOLE_H, 0x00000000), HOLE_W * HOLE_H, "cut a hole");
    c.equal(dided::graphics_blit(WINDOW_X, WINDOW_Y, reinterpret_cast<const uint32_t*>(KERNEL_ADDRESS), 1, 1),
            abi::ERROR_BAD_ADDRESS, "blit from the kernel");
    c.equal(dided::graphics_draw_text(WINDOW_X, WINDOW_Y, reinterpret_cast<const char*>(STRADDLING_ADDRESS), 16,
                                      0xFF000000),
            abi::ERROR_BAD_ADDRESS, "text across the user-space start");
    const char title[] = "pencere";
    c.equal(dided::graphics_draw_text(WINDOW_X + 80, WINDOW_Y + 70, title, sizeof(title) - 1, 0xFF000000),
            sizeof(title) - 1, "text in the window");
    c.equal(dided::graphics_end_frame(), 0, "end frame");

    c.summary();
    c.report_in_name();
    test::idle_for_ever();
}
