// The window of an application: every program of /apps has exactly one,
// made with call 38 and drawn with the shared window frame. This unit owns
// what all of them do alike: placing the window, moving the mouse pointer
// while the application has the focus, dragging by the title bar, the
// minimise box and the close box, and noticing focus changes. The
// application gets the rest as AppEvents and draws its client area between
// app_begin_paint and app_end_paint.
//
// All coordinates are screen pixels: a window draws where it lies on the
// screen, so the application adds the window's x and y to what it draws.
#pragma once

#include <stdint.h>

#include "abi/keys.h"
#include "abi/records.h"

namespace ui {

// Geometry of the window frame (see draw_window_frame).
constexpr uint32_t TITLE_BAR_TOP = 4;
constexpr uint32_t TITLE_BAR_HEIGHT = 22;
constexpr uint32_t CLOSE_BOX_RIGHT = 25;     // close box at x + width - 25
constexpr uint32_t MINIMISE_BOX_RIGHT = 45;  // minimise box at x + width - 45
constexpr uint32_t BOX_TOP = 6;
constexpr uint32_t BOX_SIZE = 17;
// The client area: inside the sunken panel at (x + 4, y + 28, w - 8, h - 32).
constexpr uint32_t CLIENT_LEFT = 6;
constexpr uint32_t CLIENT_TOP = 30;
constexpr uint32_t CLIENT_RIGHT = 6;
constexpr uint32_t CLIENT_BOTTOM = 6;
// Height of the desktop's taskbar, kept free when placing windows.
constexpr uint32_t TASKBAR_HEIGHT = 38;
struct AppWindow {
    int32_t x, y;
    uint32_t width, height;
    const char* title;
    uint32_t screen_width, screen_height;
    uint32_t pid;
    bool focused;        // the window's process holds the input focus
    bool dragging;       // the title bar is held
    int32_t grab_x, grab_y;  // pointer offset from the window corner while dragging
    int32_t pointer_x, pointer_y;
    uint32_t buttons;    // buttons of the last mouse event (bit 0 left, bit 1 right)
    // Set by the application while closing would lose work: the close box
    // then gives a `close` event instead of ending the program.
    bool confirm_close;
    bool close_pressed;  // the press being handled hit the close box
};

enum class AppEventType : uint32_t {
    none,     // handled by the window itself (a drag, the minimise box...)
    key,      // `key` holds the character code (Escape included: it ends nothing)
    press,    // a new left press inside the window, below the title bar
    release,  // the left button went up
    motion,   // the pointer moved (buttons as they are)
    tick,     // the wait timed out
    focus,    // the window gained or lost the focus: repaint its frame
    close,    // the close box was pressed while confirm_close is set
};

struct AppEvent {
    AppEventType type;
    uint32_t key;
    int32_t x, y;      // pointer position (screen pixels) for mouse events
    uint32_t buttons;
};

// Creates the window of width x height (at most the screen, above the
// taskbar) with `title` in its frame. The kernel places it (call 38 with
// WINDOW_CREATE_PLACE): wished at the top of the screen, centred for a
// cascade of seven windows, and moved down and right by the cascade until
// it covers no title bar of a visible window. False when the screen size
// cannot be read or call 38 refuses (no frame buffer, too many windows, no
// memory); a message then went to the error stream.
bool app_open(AppWindow& window, const char* title, uint32_t width, uint32_t height);
// The place app_open wishes for a width-wide window on a screen of
// screen_width: x centres a cascade of seven windows (six steps of 24
// pixels), y is 0.
int32_t wished_x(uint32_t screen_width, uint32_t width);

// Waits up to `timeout_ticks` (0 = without limit) for one input event and
// handles the window's part of it: the pointer follows the mouse, a press
// on the close box ends the program with status 0 (or gives a close event
// while confirm_close is set), a press on the minimise box minimises it, a press on the title bar drags the window
// until the button is released. Everything else is returned.
AppEvent app_poll(AppWindow& window, uint32_t timeout_ticks);

// Opens a frame and draws the window frame (active while focused); the
// application then draws its client area and calls app_end_paint, which
// closes the frame so the whole picture shows at once.
void app_begin_paint(const AppWindow& window);
void app_end_paint();

// The client area in screen pixels.
int32_t client_x(const AppWindow& window);
int32_t client_y(const AppWindow& window);
uint32_t client_width(const AppWindow& window);
uint32_t client_height(const AppWindow& window);

// True when (px, py) lies in the rectangle (x, y, width, height).
bool inside(int32_t px, int32_t py, int32_t x, int32_t y, uint32_t width, uint32_t height);

// Writes `text` to the error stream (call 1 on descriptor 2).
void report_error(const char* text);

}  // namespace ui
