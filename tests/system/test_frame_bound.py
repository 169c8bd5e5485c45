"""No ring-3 program stops the system by holding a graphics frame. The test
kernel's first program starts a terminal, which starts a ticker window, a
spinner that opens a frame and spins in ring 3 without making a call, and a
framer that opens frames back to back (each inside the bound). The kernel
abandons the spinner's frame once it has been held for 100 ms and says so
once in its log; for the next 10 s the clock advances and the ticker's
window keeps changing on the screen; Control+C typed by a person then
reaches the terminal, which ends the spinner and the framer."""

import re

from harness import build_dir, case, expect, main

TEST_DISK = str(build_dir() / "framehogtest.img")
SUMMARY = re.compile(r"(\d+) passed, (\d+) failed")
ABANDONED = re.compile(r"\[Grafik\] Cerceve (\d+) tik tutuldu, birakildi: islem (\d+)")

# As in user/tests/framehog/framehog.h (0xRRGGBB).
TICKER_BOX = (300, 200, 200, 100)
TICKER_COLOURS = (0x2060C0, 0xC06020)


def check_frame_bound(vm):
    holds = vm.wait_line("[framehog] spinner holds a frame", timeout=60)
    abandoned = vm.wait_line(ABANDONED, timeout=30)
    expect(int(abandoned[1]) >= 10, f"abandoned after {abandoned[1]} ticks")
    ticks_before = vm.read_u32("g_timer_ticks", "kernel")

    # The ticker's window shows both of its colours while the spinner spins.
    probe = (TICKER_BOX[0] + TICKER_BOX[2] // 2, TICKER_BOX[1] + TICKER_BOX[3] // 2)
    seen = set()

    def both_colours(screen):
        seen.add(screen.pixel(*probe))
        return all(colour in seen for colour in TICKER_COLOURS)

    vm.wait_screen(both_colours, "the ticker's window changes colour", timeout=60)

    vm.wait_line("[framehog] ready for control-c", after=holds, timeout=90)
    expect(vm.read_u32("g_timer_ticks", "kernel") > ticks_before, "the clock advanced")
    vm.sendkey("ctrl-c")
    summary = vm.wait_line(SUMMARY, after=holds, timeout=60)
    lines = vm.log.lines()
    failures = [line for line in lines if "FAIL" in line]
    expect(summary[2] == "0" and not failures, f"{summary.line}: {failures}")
    expect(int(summary[1]) >= 10, f"only {summary[1]} checks passed")
    abandon_lines = [line for line in lines if ABANDONED.search(line)]
    expect(len(abandon_lines) == 1, f"abandoned-frame lines: {abandon_lines}")



@case(image="framehog", disk=TEST_DISK, smp=2, mem=128, timeout=150)
def frame_held_in_ring3(vm):
    check_frame_bound(vm)


# One processor: the spinner's own processor is the only one, so every other
# program runs only because its tick takes the frame (and the lock) away.
@case(image="framehog", disk=TEST_DISK, smp=1, mem=128, timeout=150)
def frame_held_in_ring3_one_processor(vm):
    check_frame_bound(vm)


if __name__ == "__main__":
    main()
