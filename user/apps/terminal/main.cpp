// The terminal (/apps/terminal.bin): the command console in a window of
// its own. The process attaches itself as a terminal, so the programs its
// `run` starts write to it; their output, keys, history and scrollback are
// the console library's. The kernel-log feed is left to the desktop's
// console: here the log is seen with `dmesg`.
//
// The window is repainted only when the console marked itself changed, the
// focus changed or the window moved; without the focus the input line
// shows no caret. `exit` and the close box end the program; Escape is an
// ordinary key.
#include "console/shell.h"
#include "runtime/program.h"
#include "ui/app.h"
#include "ui/widgets.h"

namespace {

constexpr char TITLE[] = "Terminal";
constexpr uint32_t WINDOW_WIDTH = 640;
constexpr uint32_t WINDOW_HEIGHT = 420;
// Waits are short while a program runs, so its output shows promptly.
constexpr uint32_t IDLE_TIMEOUT_TICKS = 50;
constexpr uint32_t RUNNING_TIMEOUT_TICKS = 2;

void paint(const ui::AppWindow& window, console::Shell& shell) {
    shell.unfocused = !window.focused;
    ui::app_begin_paint(window);
    console::shell_paint(shell, ui::client_x(window), ui::client_y(window), ui::client_width(window),
                         ui::client_height(window));
    shell.changed = false;
    ui::app_end_paint();
}

}  // namespace

DIDED_ENTRY int main() {
    ui::AppWindow window;
    if (!ui::app_open(window, TITLE, WINDOW_WIDTH, WINDOW_HEIGHT)) dided::exit(1);
    auto* shell = new console::Shell;
    console::shell_init(*shell);
    dided::terminal_attach();
    paint(window, *shell);

    for (;;) {
        console::shell_pump_child(*shell);
        const int32_t old_x = window.x;
        const int32_t old_y = window.y;
        const bool was_focused = window.focused;
        const ui::AppEvent event =
            ui::app_poll(window, shell->child_pid != 0 ? RUNNING_TIMEOUT_TICKS : IDLE_TIMEOUT_TICKS);
        if (event.type == ui::AppEventType::key) console::shell_key(*shell, event.key);
        console::shell_pump_child(*shell);
        const bool moved = window.x != old_x || window.y != old_y;
        if (shell->changed || moved || window.focused != was_focused || event.type == ui::AppEventType::focus) {
            paint(window, *shell);
        }
    }
}
