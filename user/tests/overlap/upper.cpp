// /tests/ovupper on the overlap test disk, spawned after the lower window is
// drawn: creates the upper window (in front of the lower one) and draws it
// OLD_COLOUR, measures how fast it spins in ring 3, then opens FRAME_ROUNDS
// frames one after the other, the first while /tests/ovlower runs on another
// processor. Frame r draws UPPER_COLOUR (r even) or OLD_COLOUR (r odd) with
// two transparent holes, logs "[ovupper] frame open r", spins for about
// FRAME_TICKS ticks without entering the kernel, logs "[ovupper] frame
// closing r", ends the frame and logs "[ovupper] frame closed r", then
// sleeps two ticks. An open frame keeps the kernel lock on this processor,
// so nothing else may draw or log in between, and the screen keeps what the
// previous frame showed until the frame's end. Reports "R passed failed
// mask" in its thread name and stays.
#include "common/check.h"
#include "overlap/overlap.h"
#include "runtime/text.h"

using namespace overlap_test;

namespace {

constexpr uint32_t THREAD_RUNNING = 2;
// Frames opened at most while waiting for the lower program to be on the
// other processor (one tick's sleep between them).
constexpr uint32_t FRAME_ATTEMPTS = 200;

void spin(uint32_t iterations) {
    for (uint32_t i = 0; i < iterations; ++i) asm volatile("" ::: "memory");
}

// Ring-3 spin iterations that take about `ticks` timer ticks, measured over
// at least 10 ticks (0 if the spin never took that long).
uint32_t iterations_for(uint32_t ticks) {
    for (uint32_t n = 1u << 16; n < (1u << 30); n <<= 1) {
        const long start = dided::ticks();
        spin(n);
        const long elapsed = dided::ticks() - start;
        if (elapsed >= 10) {
            const uint64_t wanted = static_cast<uint64_t>(n) * ticks / static_cast<uint64_t>(elapsed);
            return wanted > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(wanted);
        }
    }
    return 0;
}

// Whether the main thread of `pid` is running on a processor other than the
// caller's.
bool running_elsewhere(uint32_t pid) {
    abi::ProcessInfo process = {};
    abi::ThreadInfo other = {}, self = {};
    if (!test::find_process(pid, process) || dided::thread_info(process.main_thread, &other) != 0 ||
        dided::thread_info(static_cast<uint32_t>(dided::thread_id()), &self) != 0)
        return false;
    return other.state == THREAD_RUNNING && other.cpu != abi::THREAD_INFO_NO_CPU && other.cpu != self.cpu;
}

}  // namespace

DIDED_ENTRY int main() {
    test::Checks c("[ovupper] ");
    abi::ProcessInfo self = {};
    c.check(test::own_process(self), "own process record");
    const uint32_t lower = test::find_child(self.parent_id, LOWER_NAME);
    c.check(lower != 0, "the lower window's program runs");

    c.equal(dided::window_create(UPPER_X, UPPER_Y, UPPER_W, UPPER_H), 0, "window create");
    c.equal(dided::graphics_begin_frame(), 0, "begin frame");
    c.equal(dided::graphics_fill_rect(UPPER_X, UPPER_Y, UPPER_W, UPPER_H, OLD_COLOUR), UPPER_W * UPPER_H,
            "fill the window with the old colour");
    c.equal(dided::graphics_end_frame(), 0, "end frame");

    const uint32_t iterations = iterations_for(FRAME_TICKS);
    c.check(iterations > 0, "ring-3 spin measured");

    // The frame that counts must find the lower program on the other
    // processor; the others are closed at once, drawing nothing.
    bool elsewhere = false;
    for (uint32_t attempt = 0; attempt < FRAME_ATTEMPTS && !elsewhere; ++attempt) {
        if (dided::graphics_begin_frame() != 0) break;
        elsewhere = running_elsewhere(lower);
        if (!elsewhere) {
            dided::graphics_end_frame();
            dided::sleep(1);
        }
    }
    c.check(elsewhere, "the lower window's program runs on another processor during the frame");
    if (!elsewhere) c.equal(dided::graphics_begin_frame(), 0, "begin frame");

    for (uint32_t round = 0; round < FRAME_ROUNDS; ++round) {
        if (round > 0) c.equal(dided::graphics_begin_frame(), 0, "begin frame");
        const uint32_t colour = round % 2 == 0 ? UPPER_COLOUR : OLD_COLOUR;
        c.equal(dided::graphics_fill_rect(UPPER_X, UPPER_Y, UPPER_W, UPPER_H, colour), UPPER_W * UPPER_H,
                "fill the window");
        c.equal(dided::graphics_fill_rect(HOLE_X, HOLE_Y, HOLE_W, HOLE_H, 0x00000000), HOLE_W * HOLE_H,
                "cut the hole over the background");
        c.equal(dided::graphics_fill_rect(LOWER_HOLE_X, LOWER_HOLE_Y, LOWER_HOLE_W, LOWER_HOLE_H, 0x00000000),
                LOWER_HOLE_W * LOWER_HOLE_H, "cut the hole over the lower window");
        dided::Text open;
        open.add("frame open ").add_unsigned(round);
        c.note(open.data());
        spin(iterations);
        dided::Text closing;
        closing.add("frame closing ").add_unsigned(round);
        c.note(closing.data());
        c.equal(dided::graphics_end_frame(), 0, "end frame");
        dided::Text closed;
        closed.add("frame closed ").add_unsigned(round);
        c.note(closed.data());
        dided::sleep(2);
    }

    c.report_in_name();
    test::idle_for_ever();
}
