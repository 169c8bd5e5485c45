// /bench/pencere on the benchmark disk: one of the benchmark's window
// helpers. Reads its index from the end of its process name, opens its
// window (bench.h gives the place), fills it with an opaque colour in one
// frame, renames its main thread "hazir" and stays, so that the window
// remains while the benchmark composes the screen.
#include "bench/bench.h"
#include "common/check.h"

DIDED_ENTRY int main() {
    abi::ProcessInfo own = {};
    uint32_t index = 0;
    if (test::own_process(own)) {
        uint32_t end = 0;
        while (end + 1 < sizeof(own.name) && own.name[end] != '\0') ++end;
        if (end > 0 && own.name[end - 1] >= '0' && own.name[end - 1] <= '9')
            index = static_cast<uint32_t>(own.name[end - 1] - '0');
    }
    if (index >= bench::MAX_WINDOWS) index = 0;
    if (dided::window_create(bench::window_x(index), bench::window_y(index), bench::WINDOW_WIDTH,
                             bench::WINDOW_HEIGHT) != 0) {
        dided::set_thread_name("pencere yok");
        test::idle_for_ever();
    }
    dided::graphics_begin_frame();
    dided::graphics_clear(bench::window_colour(index));
    dided::graphics_end_frame();
    dided::set_thread_name(bench::READY_NAME);
    test::idle_for_ever();
}
