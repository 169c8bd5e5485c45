// The desktop program: the first user process, carried inside the kernel
// image and entered at its first byte.
//
// For now it checks the screen, names its thread and waits for input; the
// shell, the console and the drawing grow on this main loop.
#include "runtime/program.h"

namespace {

// The smallest screen the desktop accepts.
constexpr uint32_t MIN_SCREEN_WIDTH = 400;
constexpr uint32_t MIN_SCREEN_HEIGHT = 240;
// Time-out of one input wait: one second.
constexpr uint32_t INPUT_TIMEOUT_TICKS = 100;

[[noreturn]] void main_loop() {
    dided::set_thread_name("DIDED masaustu");
    for (;;) {
        abi::InputEvent event = {};
        if (dided::input_poll(&event, INPUT_TIMEOUT_TICKS) < 1) {
            // Nothing arrived (or input is not served yet): ask again, but
            // let the other threads run first.
            dided::yield();
            continue;
        }
    }
}

}  // namespace

DIDED_ENTRY int main() {
    uint32_t size[2] = {};
    if (dided::graphics_screen_size(size) < 0 || size[0] < MIN_SCREEN_WIDTH || size[1] < MIN_SCREEN_HEIGHT) {
        dided::exit(-1);
    }
    main_loop();
}
