// The desktop program: the first user process, carried inside the kernel
// image and entered at its first byte. main checks the screen, builds the
// one Desktop on its stack, starts the terminal application and runs the
// main loop, which never returns.
#include "desktop/desktop.h"
#include "runtime/process.h"
#include "runtime/program.h"
#include "ui/widgets.h"

namespace {

using desktop::Desktop;

// The smallest screen the desktop accepts.
constexpr uint32_t MIN_SCREEN_WIDTH = 400;
constexpr uint32_t MIN_SCREEN_HEIGHT = 240;
// Time-out of one input wait: one second.
constexpr uint32_t INPUT_TIMEOUT_TICKS = 100;

// Moves kernel-log text and the attached program's output into the
// console; run before every wait, so output is collected while the desktop
// has no input. In console mode a changed console is shown at once.
void pump(Desktop& desktop) {
    console::shell_pump_log(desktop.shell);
    console::shell_pump_child(desktop.shell);
    if (desktop.console_mode && desktop.shell.changed) {
        console::paint_console_screen(desktop.shell, desktop.screen_width, desktop.screen_height);
    }
}

void paint_taskbar_alone(Desktop& desktop) {
    ui::begin_frame();
    desktop::paint_taskbar(desktop);
    ui::end_frame();
}

// Below this much free memory an application that ends is taken to have
// ended for lack of it (its window or its pictures did not fit): 2 MiB, less
// than the window of any application on the disk.
constexpr uint32_t LOW_MEMORY_PAGES = 512;

// Forgets the applications whose processes have ended; true when one did.
// When one ends while memory is short, the desktop says so.
bool forget_ended_apps(Desktop& desktop) {
    bool ended = false;
    for (uint32_t id = 1; id <= desktop::APP_COUNT; ++id) {
        if (desktop.app_pids[id] == 0 || dided::process_alive(desktop.app_pids[id])) continue;
        desktop.app_pids[id] = 0;
        desktop.app_running[id] = false;
        ended = true;
    }
    abi::SystemInfo info = {};
    if (ended && dided::system_info(&info) == 0 && info.free_pages < LOW_MEMORY_PAGES) desktop.app_no_memory = true;
    return ended;
}

// What is open in the raised area belongs with the focus: when a click
// gave the focus to a window, an open menu or dialog closes (true: repaint);
// the full-screen console keeps the focus, since it covers every window.
bool keep_or_close_top(Desktop& desktop) {
    const long focus = dided::input_focus();
    const long self = static_cast<long>(dided::own_process_id());
    if (focus == self) return false;
    if (desktop.console_mode) {
        dided::focus(static_cast<uint32_t>(self));
        return false;
    }
    if (!desktop::top_open(desktop)) return false;
    desktop::close_top(desktop);
    return true;
}

[[noreturn]] void main_loop(Desktop& desktop) {
    dided::set_thread_name("DIDED masaustu");
    dided::graphics_set_cursor(static_cast<uint32_t>(desktop.cursor_x), static_cast<uint32_t>(desktop.cursor_y),
                               true);
    console::shell_pump_log(desktop.shell);
    desktop::repaint_all(desktop);
    for (;;) {
        pump(desktop);
        abi::InputEvent event = {};
        if (dided::input_poll(&event, INPUT_TIMEOUT_TICKS) < 1) continue;

        bool full_repaint = forget_ended_apps(desktop);
        full_repaint = keep_or_close_top(desktop) || full_repaint;
        const bool timeout = event.type == abi::INPUT_EVENT_NONE;
        if (desktop.foreground_app != 0) {
            const uint32_t pid = desktop.app_pids[desktop.foreground_app];
            if (pid != 0 && dided::is_minimized(pid) == 0 && timeout) {
                paint_taskbar_alone(desktop);
                continue;
            }
            desktop.foreground_app = 0;
            desktop.last_buttons = 0;
            full_repaint = true;
        }
        if (full_repaint) desktop::repaint_all(desktop);

        if (event.type == abi::INPUT_EVENT_KEY) {
            desktop::on_key(desktop, event.a);
        } else if (event.type == abi::INPUT_EVENT_MOUSE) {
            desktop::on_mouse(desktop, event);
        } else if (desktop.console_mode) {
            console::paint_console_screen(desktop.shell, desktop.screen_width, desktop.screen_height);
        } else {
            paint_taskbar_alone(desktop);
        }
    }
}

}  // namespace

DIDED_ENTRY int main() {
    uint32_t size[2] = {};
    if (dided::graphics_screen_size(size) < 0 || size[0] < MIN_SCREEN_WIDTH || size[1] < MIN_SCREEN_HEIGHT) {
        dided::exit(-1);
    }
    Desktop desktop;
    desktop::desktop_init(desktop, size[0], size[1]);
    desktop::launch_app(desktop, desktop::TERMINAL_APP);
    main_loop(desktop);
}
