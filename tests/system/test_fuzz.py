"""The ring-3 call fuzzer (dided-test-fuzz, first program user/tests/fuzz).

It runs a systematic pass over every call number with interesting argument
values and then 100,000 random calls from four processes at once on four
processors; afterwards the kernel heap in use must be back at its level and
the free pages may be lower only by the pages the kernel heap grew (the heap
never gives pages back): this case reads the heap's break, mem::kernel_heap,
at both points and checks that exactly. At the end the first program draws a
frame, which must be on the screen, and waits for a key typed here."""

import re

from harness import build_dir, case, expect, main

FUZZ_DISK = str(build_dir() / "fuzztest.img")
PAGE = 4096
TABLE_SPAN = 4 << 20  # one kernel page table maps 4 MiB of the heap

BEFORE = re.compile(r"fuzz: before heap (\d+) free pages (\d+) thread slots (\d+)")
AFTER = re.compile(r"fuzz: after heap (\d+) free pages (\d+) thread slots (\d+)")
SUMMARY = re.compile(r"fuzz: (\d+) calls, seed (\d+), heap (\d+) -> (\d+), free pages (\d+) -> (\d+), (\d+) failures")
CHECKS = re.compile(r"(\d+) passed, (\d+) failed")
FAILURE = re.compile(r"\[fuzz[^\]]*\] FAIL ")
RANDOM_CALLS = 100000

BACKGROUND = 0x203040
PANEL = 0xE0A020


def heap_growth_pages(before: int, after: int) -> int:
    """Frames the kernel heap took between two breaks: its pages, and a page
    table for every 4 MiB region it entered (the break's page before lies in
    a region that already has one)."""
    pages = (after - before) // PAGE
    tables = (after - 1) // TABLE_SPAN - (before - 1) // TABLE_SPAN
    return pages + tables


@case(image="fuzz", disk=FUZZ_DISK, smp=4, timeout=180)
def fuzz_four_processors(vm):
    seed = vm.wait_line(re.compile(r"fuzz: seed (\d+).*"), timeout=60)
    before = vm.wait_line(BEFORE, after=seed, timeout=120)
    vm.wait_line("fuzz: press a key to start", after=before)
    break_before = vm.read_u32("kernel_heap", "mem")
    vm.sendkey("g")

    after = vm.wait_line(AFTER, after=before)
    drawn = vm.wait_line("fuzz: frame drawn, press a key", after=after)
    break_after = vm.read_u32("kernel_heap", "mem")
    # The text lies in the panel's lower part, from y = 150.
    screen = vm.wait_screen(lambda s: s if s.count(PANEL, (100, 100, 300, 50)) == 300 * 50 else None,
                            "the panel drawn after the run")
    expect(screen.pixel(10, 10) == BACKGROUND and screen.pixel(1000, 700) == BACKGROUND,
           "the frame's background is not on the screen")
    expect(screen.has_text(120, 150, "fuzz: cizim tamam", 0x000000), "the frame's text is not on the screen")
    vm.sendkey("k")

    summary = vm.wait_line(SUMMARY, after=drawn)
    checks = vm.wait_line(CHECKS, after=summary)
    lines = vm.log.lines()
    # Helpers that are terminals report failures on the serial port.
    failures = [line for line in lines[seed.index:checks.index] + vm.serial().splitlines() if FAILURE.search(line)]
    expect(int(summary[7]) == 0 and int(checks[2]) == 0 and not failures,
           f"{summary.line} / {checks.line}: {failures[:20]}")
    expect(int(summary[1]) >= RANDOM_CALLS, f"only {summary[1]} calls")
    workers = [line for line in lines[before.index:after.index] if line.startswith("fuzz: worker ")]
    expect(len(workers) == 4, f"worker lines: {workers}")
    # The seed, for a replay: cmake -DDIDED_FUZZ_SEED=<seed>.
    print("\n".join([seed.line] + [l for l in lines[before.index:after.index + 1] if l.startswith("fuzz:")]))

    heap_before, pages_before, slots_before = (int(before[i]) for i in (1, 2, 3))
    heap_after, pages_after, slots_after = (int(after[i]) for i in (1, 2, 3))
    expect(heap_after == heap_before, f"kernel heap in use {heap_before} -> {heap_after}")
    expect(slots_after == slots_before, f"thread slots {slots_before} -> {slots_after}")
    kept = heap_growth_pages(break_before, break_after)
    expect(pages_before - pages_after == kept,
           f"free pages {pages_before} -> {pages_after}, but the kernel heap grew by only {kept} frames "
           f"(break {break_before:#x} -> {break_after:#x})")

    vm.wait_line("Kullanici alani masaustu sonlandi: 0", after=checks)


if __name__ == "__main__":
    main()
