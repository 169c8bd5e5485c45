"""The graphics calls from ring 3: the test kernel's first program (in the
desktop's place, drawing into the window background layer) checks the calls'
results and limits and draws the background, a rectangle and a blended image
in frames; the window program it spawns from the graphics test disk creates
its window, draws it, moves it inside a frame and cuts a transparent hole
into it. Both report through the first program's "N passed, N failed" line.
The screenshot then shows the composed layers and the pointer, a white arrow
with a black outline, where call 14 left it."""

import re

from harness import build_dir, case, expect, main

TEST_DISK = str(build_dir() / "graphicstest.img")
SUMMARY = re.compile(r"(\d+) passed, (\d+) failed")

# As in user/tests/graphics/graphics.h (0xRRGGBB, the top byte dropped).
BACKGROUND = 0x204060
MARK = 0xC08000
MARK_BOX = (100, 100, 50, 40)
BLEND_SOURCE = 0x80FFFFFF
BLEND_AT = (200, 100)
WINDOW = 0x30C030
WINDOW_CREATED_BOX = (100, 300, 200, 100)
WINDOW_BOX = (400, 300, 200, 100)
HOLE_BOX = (420, 320, 40, 30)
POINTER = (560, 340)

# The pointer, X = white; clear pixels touching the arrow are its outline.
ARROW = [
    "X...........", "XX..........", "XXX.........", "XXXX........",
    "XXXXX.......", "XXXXXX......", "XXXXXXX.....", "XXXXXXXX....",
    "XXXXXXXXX...", "XXXXX.......", "XX.XXX......", "X...XXX.....",
    ".....XX.....", ".....XXX....", "......XX....", "............",
]


def arrow_set(column: int, row: int) -> bool:
    return 0 <= column < 12 and 0 <= row < 16 and ARROW[row][column] == "X"


def pointer_pixel(column: int, row: int, under: int) -> int:
    if arrow_set(column, row):
        return 0xFFFFFF
    touching = any(arrow_set(column + dx, row + dy)
                   for dx in (-1, 0, 1) for dy in (-1, 0, 1) if dx or dy)
    return 0x000000 if touching else under


def blend(source: int, under: int) -> int:
    alpha = source >> 24
    out = 0
    for shift in (16, 8, 0):
        s, d = (source >> shift) & 255, (under >> shift) & 255
        out |= ((s * alpha + d * (255 - alpha)) // 255) << shift
    return out


def area(box) -> int:
    return box[2] * box[3]


@case(image="graphics", disk=TEST_DISK, smp=2, mem=128, timeout=90)
def graphics_calls(vm):
    # The window program prints its summary before it reports to the first
    # program, whose summary (its own checks and the window's) follows.
    start = vm.wait_line("Masaustu baslatiliyor. Sistem konsolu: ESC | gunluk: dmesg")
    window = vm.wait_line(SUMMARY, after=start)
    summary = vm.wait_line(SUMMARY, after=window)
    run = vm.log.lines()[start.index:summary.index + 1]
    failures = [line for line in run if "FAIL" in line]
    expect(window[2] == "0" and summary[2] == "0" and not failures,
           f"{window.line} / {summary.line}: {failures}")
    expect(int(window[1]) >= 20 and int(summary[1]) >= int(window[1]) + 80, f"only {summary[1]} checks passed")

    screen = vm.screenshot(vm.tmp / "graphics.png")
    expect(screen.width == 1024 and screen.height == 768, f"screen {screen.width} x {screen.height}")

    expect(screen.count(MARK, MARK_BOX) == area(MARK_BOX), "the rectangle on the background")
    expect(screen.pixel(MARK_BOX[0] - 1, MARK_BOX[1]) == BACKGROUND, "the background left of the rectangle")
    blended = blend(BLEND_SOURCE, BACKGROUND)
    expect(screen.count(blended, BLEND_AT + (4, 4)) == 16,
           f"alpha 128 white over the background is {blended:#08x}, "
           f"seen {screen.pixel(*BLEND_AT):#08x}")

    # The window moved inside a frame: its old place shows the background,
    # the new one the window except through its transparent hole and under
    # the pointer and the text.
    expect(screen.count(BACKGROUND, WINDOW_CREATED_BOX) == area(WINDOW_CREATED_BOX),
           "the window's first place shows the background again")
    expect(screen.count(BACKGROUND, HOLE_BOX) == area(HOLE_BOX), "the hole shows the background layer")
    x, y, w, h = WINDOW_BOX
    for px, py in [(x, y), (x + w - 1, y), (x, y + h - 1), (x + w - 1, y + h - 1), (x + 10, y + 50)]:
        expect(screen.pixel(px, py) == WINDOW, f"window pixel ({px}, {py}) is {screen.pixel(px, py):#08x}")
    expect(screen.pixel(x - 1, y) == BACKGROUND and screen.pixel(x, y + h) == BACKGROUND,
           "the window ends at its edges")
    expect(screen.count(WINDOW, WINDOW_BOX) > area(WINDOW_BOX) - area(HOLE_BOX) - 600,
           "the window covers its place")

    px, py = POINTER
    wrong = [(c, r, screen.pixel(px + c, py + r)) for r in range(16) for c in range(12)
             if screen.pixel(px + c, py + r) != pointer_pixel(c, r, WINDOW)]
    expect(not wrong, f"pointer pixels (column, row, colour) differ: {wrong[:8]}")
    expect(screen.count(0xFFFFFF) == sum(row.count("X") for row in ARROW),
           "the arrow is the only white on the screen")


if __name__ == "__main__":
    main()
