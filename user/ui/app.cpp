// The application window: placement, pointer, dragging, the title-bar
// boxes and focus tracking, over the window, graphics and input calls.
#include "ui/app.h"

#include "abi/keys.h"

#include "runtime/memory.h"
#include "runtime/process.h"
#include "runtime/syscalls.h"
#include "ui/widgets.h"

namespace ui {

namespace {

// Turns raw input into AppEvents for one window and keeps that window's state in the caller's
// AppWindow. app_open must come first, since it fills in the sizes, position and process id that
// the rest relies on. app_poll then takes one input event at a time: a mouse event first moves the
// pointer, then continues a drag, then is tried on the boxes and title bar, and what remains goes
// to the application. Painting uses the same position and focus flag, so these must match what the
// kernel holds.
int32_t clamp(int32_t value, int32_t low, int32_t high) {
    if (value > high) value = high;
    // The lower bound is applied last, so it wins if high is ever below low.
    if (value < low) value = low;
    return value;
}

int32_t signed_of(uint32_t value) { return static_cast<int32_t>(value); }

// The window corner nearest to (x, y) that keeps the window on the screen
// and off the taskbar where possible.
void place(AppWindow& window, int32_t x, int32_t y) {
    // Signed, because a screen lower than the taskbar would wrap around in unsigned arithmetic.
    const int32_t usable = signed_of(window.screen_height) - signed_of(TASKBAR_HEIGHT);
    // With 768 rows, 730 are usable: a window 400 high may go down to y 330, while one 740 high
    // does not fit above the taskbar and may go to 28, over it.
    const int32_t max_y = usable > signed_of(window.height) ? usable - signed_of(window.height)
                                                            : signed_of(window.screen_height - window.height);
    window.x = clamp(x, 0, signed_of(window.screen_width - window.width));
    window.y = clamp(y, 0, max_y);
}

bool read_focus(const AppWindow& window) {
    const long focus = dided::input_focus();
    return focus >= 0 && static_cast<uint32_t>(focus) == window.pid;
}

// Moves the pointer by the mouse movement as the desktop does: start from
// the kernel's position, x grows to the right, y grows downwards.
void move_pointer(AppWindow& window, const abi::InputEvent& event) {
    uint32_t x = 0;
    uint32_t y = 0;
    // If the position cannot be read, the movement is added to the last known one.
    if (dided::graphics_cursor_position(&x, &y) == 0) {
        window.pointer_x = signed_of(x);
        window.pointer_y = signed_of(y);
    }
    window.pointer_x = clamp(window.pointer_x + signed_of(event.a), 0, signed_of(window.screen_width) - 1);
    // Subtracted because a positive b means upwards: from y 100, a b of 5 gives 95.
    window.pointer_y = clamp(window.pointer_y - signed_of(event.b), 0, signed_of(window.screen_height) - 1);
    dided::graphics_set_cursor(static_cast<uint32_t>(window.pointer_x), static_cast<uint32_t>(window.pointer_y),
                               true);
}

void drag_to_pointer(AppWindow& window) {
    const int32_t old_x = window.x;
    const int32_t old_y = window.y;
    // Clamping leaves the grab offset alone: grabbed at 50 with the pointer at 30, the window
    // stays at x 0 until the pointer passes 50 again.
    place(window, window.pointer_x - window.grab_x, window.pointer_y - window.grab_y);
    if (window.x == old_x && window.y == old_y) return;
    // place has already changed x and y, so a failure here or in window_move puts the old corner
    // back; otherwise painting and hit tests would use a place the window is not at.
    if (dided::graphics_begin_frame() != 0) {
        window.x = old_x;
        window.y = old_y;
        return;
    }
    if (dided::window_move(static_cast<uint32_t>(window.x), static_cast<uint32_t>(window.y)) != 0) {
        window.x = old_x;
        window.y = old_y;
    }
    dided::graphics_end_frame();
}

// Handles a new left press; true when the window took it.
bool press_on_frame(AppWindow& window) {
    const int32_t px = window.pointer_x;
    const int32_t py = window.pointer_y;
    const int32_t right = window.x + signed_of(window.width);
    // Both boxes lie inside the title bar's rectangle, so they are tested before it; otherwise a
    // press on them would start a drag.
    if (inside(px, py, right - signed_of(CLOSE_BOX_RIGHT), window.y + signed_of(BOX_TOP), BOX_SIZE, BOX_SIZE)) {
        if (!window.confirm_close) dided::exit(0);
        window.close_pressed = true;
        return true;
    }
    if (inside(px, py, right - signed_of(MINIMISE_BOX_RIGHT), window.y + signed_of(BOX_TOP), BOX_SIZE, BOX_SIZE)) {
        dided::minimize();
        // Cleared here so that app_poll sees a change, and reports a focus event, when the window
        // gets the focus back.
        window.focused = false;
        return true;
    }
    if (inside(px, py, window.x, window.y, window.width, TITLE_BAR_TOP + TITLE_BAR_HEIGHT)) {
        window.dragging = true;
        window.grab_x = px - window.x;
        window.grab_y = py - window.y;
        return true;
    }
    return false;
}

AppEvent mouse_event(AppWindow& window, const abi::InputEvent& input) {
    move_pointer(window, input);
    const uint32_t buttons = input.c & 0xFF;
    const bool left = (buttons & 1) != 0;
    const bool was_left = (window.buttons & 1) != 0;
    // With the left button already down, a c of 0x001 continues the hold, while 0x101 counts as a
    // new press.
    const bool new_press = left && (!was_left || (input.c & 0x100) != 0);
    window.buttons = buttons;

    AppEvent event = {AppEventType::none, 0, window.pointer_x, window.pointer_y, buttons};
    if (window.dragging) {
        if (left && !new_press) {
            drag_to_pointer(window);
            return event;
        }
        // The release that ends a drag is not reported; a new press during a drag ends it and is
        // handled below as a press.
        window.dragging = false;
        if (!left) return event;
    }
    if (new_press) {
        // A press reaches only the focused process; the focus change itself
        // came first as a time-out record.
        window.focused = true;
        if (press_on_frame(window)) {
            // The flag is consumed at once, so it cannot turn a later press into a close event.
            if (window.close_pressed) event.type = AppEventType::close;
            window.close_pressed = false;
            return event;
        }
        if (inside(event.x, event.y, window.x, window.y, window.width, window.height)) event.type = AppEventType::press;
        return event;
    }
    // Neither type is limited to the window's area. A change of the right button alone arrives as
    // motion, with the new bits in buttons.
    event.type = (!left && was_left) ? AppEventType::release : AppEventType::motion;
    return event;
}

}  // namespace

// The right and bottom edges are outside: x 10 with width 5 covers 10 to 14, and a width of 0
// covers nothing.
bool inside(int32_t px, int32_t py, int32_t x, int32_t y, uint32_t width, uint32_t height) {
    return px >= x && py >= y && px < x + signed_of(width) && py < y + signed_of(height);
}

void report_error(const char* text) { dided::write(abi::STDERR, text, static_cast<uint32_t>(strlen(text))); }

bool app_open(AppWindow& window, const char* title, uint32_t width, uint32_t height) {
    // Resets every field, so confirm_close has to be set after this call. The title is kept as a
    // pointer and must stay valid as long as the window is painted.
    window = AppWindow{};
    window.title = title;
    uint32_t size[2] = {};
    if (dided::graphics_screen_size(size) < 0 || size[0] == 0 || size[1] == 0) {
        report_error("pencere: ekran boyutu okunamadi\n");
        return false;
    }
    window.screen_width = size[0];
    window.screen_height = size[1];
    window.width = width < size[0] ? width : size[0];
    window.height = height < size[1] ? height : size[1];
    window.pid = dided::own_process_id();

    place(window, wished_x(window.screen_width, window.width), 0);
    const uint32_t rows = window.screen_height > TASKBAR_HEIGHT ? window.screen_height - TASKBAR_HEIGHT : 0;
    // The last argument carries the flag in its low half and the usable rows above it, such as 730
    // on a 768-row screen.
    const long placed = dided::syscall(abi::SYSCALL_WINDOW_CREATE, static_cast<uint32_t>(window.x),
                                       static_cast<uint32_t>(window.y), window.width, window.height,
                                       abi::WINDOW_CREATE_PLACE | rows << 16);
    if (placed < 0) {
        report_error("pencere: pencere olusturulamadi\n");
        return false;
    }
    // The kernel may have chosen another place than the wished one, so its answer replaces x and
    // y.
    window.x = signed_of(abi::placed_x(placed));
    window.y = signed_of(abi::placed_y(placed));
    window.focused = read_focus(window);
    uint32_t px = 0;
    uint32_t py = 0;
    if (dided::graphics_cursor_position(&px, &py) == 0) {
        window.pointer_x = signed_of(px);
        window.pointer_y = signed_of(py);
    }
    return true;
}

int32_t wished_x(uint32_t screen_width, uint32_t width) {
    constexpr uint32_t CASCADE_SPAN = 6 * 24;
    // On a 1024-pixel screen a 400-pixel window gets (1024 - 400 - 144) / 2 = 240; the last
    // cascade step then ends at 784, leaving 240 on the right too. Comparing sums first keeps the
    // subtraction from wrapping.
    return screen_width > width + CASCADE_SPAN ? signed_of((screen_width - width - CASCADE_SPAN) / 2) : 0;
}

AppEvent app_poll(AppWindow& window, uint32_t timeout_ticks) {
    abi::InputEvent input = {};
    if (dided::input_poll(&input, timeout_ticks) < 1) {
        // Gives up the processor, so a caller looping on a failing poll does not spin.
        dided::yield();
        return AppEvent{AppEventType::none, 0, window.pointer_x, window.pointer_y, window.buttons};
    }
    switch (input.type) {
    case abi::INPUT_EVENT_KEY:
        return AppEvent{AppEventType::key, input.a, window.pointer_x, window.pointer_y, window.buttons};
    case abi::INPUT_EVENT_MOUSE:
        return mouse_event(window, input);
    default: {
        const bool focused = read_focus(window);
        if (focused != window.focused) {
            window.focused = focused;
            // The button may be released while another process has the focus. A left bit kept from
            // before would make the next press look like a hold.
            window.dragging = false;
            window.buttons = 0;
            return AppEvent{AppEventType::focus, 0, window.pointer_x, window.pointer_y, 0};
        }
        return AppEvent{AppEventType::tick, 0, window.pointer_x, window.pointer_y, window.buttons};
    }
    }
}

void app_begin_paint(const AppWindow& window) {
    begin_frame();
    draw_window_frame(window.x, window.y, window.width, window.height, window.title, window.focused);
}

void app_end_paint() { end_frame(); }

int32_t client_x(const AppWindow& window) { return window.x + signed_of(CLIENT_LEFT); }
int32_t client_y(const AppWindow& window) { return window.y + signed_of(CLIENT_TOP); }
uint32_t client_width(const AppWindow& window) {
    // The test prevents unsigned wrap-around: a width of 300 gives 288, a width of 10 gives 0.
    return window.width > CLIENT_LEFT + CLIENT_RIGHT ? window.width - CLIENT_LEFT - CLIENT_RIGHT : 0;
}
uint32_t client_height(const AppWindow& window) {
    return window.height > CLIENT_TOP + CLIENT_BOTTOM ? window.height - CLIENT_TOP - CLIENT_BOTTOM : 0;
}

}  // namespace ui
