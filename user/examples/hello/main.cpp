// hello: the example program of docs/programming.md. It greets on its
// standard output, then opens a small window with a button that counts its
// clicks, until the close box ends it.
#include "runtime/process.h"
#include "runtime/program.h"
#include "runtime/text.h"
#include "ui/app.h"
#include "ui/widgets.h"

namespace {

constexpr uint32_t WIDTH = 260;
constexpr uint32_t HEIGHT = 120;
constexpr uint32_t BUTTON_WIDTH = 100;
constexpr uint32_t BUTTON_HEIGHT = 28;

// All mutable state lives here, on the stack of main.
struct Hello {
    ui::AppWindow window;
    uint32_t clicks;
};

int32_t button_x(const Hello& hello) { return ui::client_x(hello.window) + 10; }
int32_t button_y(const Hello& hello) { return ui::client_y(hello.window) + 44; }

void paint(const Hello& hello) {
    ui::app_begin_paint(hello.window);
    dided::Text line;
    line.add("Tiklama: ").add_unsigned(hello.clicks);
    ui::draw_text(ui::client_x(hello.window) + 10, ui::client_y(hello.window) + 12, line.data(), ui::COLOUR_TEXT);
    ui::draw_text_button(button_x(hello), button_y(hello), BUTTON_WIDTH, BUTTON_HEIGHT, "Tikla", false);
    ui::app_end_paint();
}

}  // namespace

DIDED_ENTRY int main() {
    dided::Text greeting;
    greeting.add("Merhaba, DIDED! Surec ").add_unsigned(dided::own_process_id()).add('\n');
    greeting.write(abi::STDOUT);

    Hello hello{};
    if (!ui::app_open(hello.window, "Merhaba", WIDTH, HEIGHT)) dided::exit(1);
    paint(hello);
    for (;;) {
        // Wait without a time limit; the close box ends the program
        // inside app_poll.
        const ui::AppEvent event = ui::app_poll(hello.window, 0);
        if (event.type == ui::AppEventType::press &&
            ui::inside(event.x, event.y, button_x(hello), button_y(hello), BUTTON_WIDTH, BUTTON_HEIGHT)) {
            ++hello.clicks;
            paint(hello);
        } else if (event.type == ui::AppEventType::focus) {
            paint(hello);
        }
    }
}
