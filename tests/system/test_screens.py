"""The kernel's own screens, seen on the display: the loading panel during
bring-up, the system console after it, and the red panic screen."""

import re

from harness import CaseFailure, case, main

LOADER_BACKGROUND = 0x06110B
LOADER_PANEL = 0x0D1D13
LOADER_BORDER = 0x31583A
LOADER_TRACK = 0x192D1F
LOADER_ACCENT = 0x9DE85B
LOADER_TEXT = 0xE8F2E3
CONSOLE_BACKGROUND = 0x101820
CONSOLE_TEXT = 0xC0FFC0
PANIC_BACKGROUND = 0x300000
WHITE = 0xFFFFFF

# The panel on a 1024 x 768 screen.
X, Y, W, H = 202, 272, 620, 224
TRACK = W - 64
# Bring-up draws the loading screen for the last time before the desktop.
LAST_PERCENT = 96


def expect(condition, message):
    if not condition:
        raise CaseFailure(message)


def expect_pixel(screen, x, y, color, what):
    got = screen.pixel(x, y)
    expect(got == color, f"{what}: pixel ({x}, {y}) is {got:06X}, expected {color:06X}")


@case(image="loading", smp=1, timeout=60)
def loading_screen(vm):
    vm.wait_line("[loading] holding the loading screen")
    screen = vm.wait_pixel(X + 32, Y + 158, LOADER_ACCENT)

    expect_pixel(screen, X - 1, Y - 1, LOADER_BACKGROUND, "outside the panel")
    expect_pixel(screen, X + W, Y + H, LOADER_BACKGROUND, "past the panel's corner")
    for dx, dy in [(0, 0), (W - 1, 0), (0, H - 1), (W - 1, H - 1), (1, 1), (W - 2, H - 2)]:
        expect_pixel(screen, X + dx, Y + dy, LOADER_BORDER, "panel border")
    expect_pixel(screen, X + 2, Y + 2, LOADER_PANEL, "panel inside the border")
    expect_pixel(screen, X + W - 3, Y + H - 3, LOADER_PANEL, "panel inside the border")

    # "DIDED" at (92, 32) and the message line at (32, 132), both LOADER_TEXT.
    expect(screen.count(LOADER_TEXT, (X + 92, Y + 32, 40, 16)) > 20, "no DIDED title")
    expect(screen.count(LOADER_TEXT, (X + 32, Y + 132, 8 * 21, 16)) > 40, "no message line")

    # The bar: LOADER_ACCENT for TRACK * percent / 100 pixels, then the track.
    filled = TRACK * LAST_PERCENT // 100
    row = Y + 158 + 7
    expect_pixel(screen, X + 32 + filled - 1, row, LOADER_ACCENT, "end of the progress bar")
    expect_pixel(screen, X + 32 + filled, row, LOADER_TRACK, "track after the bar")
    expect_pixel(screen, X + 32 + TRACK - 1, row, LOADER_TRACK, "end of the track")
    expect(screen.count(LOADER_ACCENT, (X + 32, row, TRACK, 1)) == filled,
           f"the bar is not {filled} pixels long")


# The console is drawn when the first program has ended: this one returns
# from its entry function at once.
@case(image="ring3ret", smp=1, timeout=60)
def console_after_first_program(vm):
    vm.wait_line("Kullanici alani masaustu sonlandi: -142")
    # The console is composed onto the display from top to bottom: wait until
    # the last row is there too.
    screen = vm.wait_screen(
        lambda s: s if s.pixel(1023, 767) == CONSOLE_BACKGROUND
        and s.count(CONSOLE_TEXT, (8, 8, 1000, 60)) > 50 else None,
        "the log on the console")
    expect_pixel(screen, 0, 0, CONSOLE_BACKGROUND, "console background")
    expect_pixel(screen, 1023, 767, CONSOLE_BACKGROUND, "console background")
    # Every log line is a row of 18 pixels; the timer line is among them.
    rows = [y for y in range(8, 700, 18) if screen.count(CONSOLE_TEXT, (8, y, 1000, 16)) > 0]
    expect(len(rows) >= 10, f"only {len(rows)} text rows on the console")


@case(image="paging", smp=1, timeout=60, panic_fails=False)
def panic_screen(vm):
    vm.wait_line("[kernel::panic]=Paged Error")
    screen = vm.wait_pixel(1000, 700, PANIC_BACKGROUND)
    expect_pixel(screen, 0, 0, PANIC_BACKGROUND, "panic background")
    expect(screen.count(WHITE, (16, 24, 8 * 18, 16)) > 40, "no title")
    expect(screen.count(0xFFCCCC, (16, 54, 8 * 14, 16)) > 30, "no subtitle")
    expect(screen.count(WHITE, (16, 80, 8 * 11, 16)) > 30, "no message")


@case(image="threads", smp=1, timeout=90)
def kernel_threads(vm):
    found = vm.wait_line(re.compile(r"(?P<passed>\d+) passed, (?P<failed>\d+) failed"))
    log = vm.log.lines()
    expect(found["failed"] == "0", "\n".join(l for l in log if "FAIL" in l))
    # Each worker logs its rounds in order and finishes.
    for worker in (1, 2, 3):
        rounds = [l for l in log if l.startswith(f"[threads] worker {worker} round ")]
        expect([int(l.split()[4]) for l in rounds] == [1, 2, 3, 4], f"worker {worker}: {rounds}")
        expect(f"[threads] worker {worker} done" in log, f"worker {worker} did not finish")


if __name__ == "__main__":
    main()
