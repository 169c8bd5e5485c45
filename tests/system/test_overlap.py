"""Overlapping windows and atomic frames, from ring 3 on two processors.

The test kernel's first program clears the background layer, puts the
pointer on it with call 14 and spawns two window programs from the overlap
test disk: /tests/ovlower, whose window is created first and which keeps
filling it and logging "[ovlower] draw N", and /tests/ovupper, whose window
is created later, overlaps it and lies in front. The upper program draws its
window grey, then opens fifteen short frames one after the other (the first
while the lower program runs on the other processor): frame r draws the
window blue (r even) or grey (r odd) with two transparent holes, logs
"frame open r", spins in ring 3 for a few ticks (inside the kernel's bound
on frames), logs "frame closing r", ends the frame and logs "frame closed r".

While a frame is open the kernel lock stays with the upper program's
processor: the guest is held still as soon as a "frame open" line is in the
log without its "frame closing", and the screen must still show what the
previous frame left (grey without holes before the first). No other line may
come between any "frame open" and its "frame closing" (the lower program's
draws and logs wait for the lock), and its draws go on afterwards. At the end
the screen shows the stacking order, the holes (one onto the background
layer, one onto the lower window) and the pointer, a white arrow with its
black outline where call 14 put it."""

import re

from harness import CaseFailure, build_dir, case, expect, find_line, main

TEST_DISK = str(build_dir() / "overlaptest.img")
SUMMARY = re.compile(r"(\d+) passed, (\d+) failed")
START = "Masaustu baslatiliyor. Sistem konsolu: ESC | gunluk: dmesg"
FRAME_ROUNDS = 15
OPEN = re.compile(r"\[ovupper\] frame open (\d+)")


def closing_line(r: int) -> str:
    return f"[ovupper] frame closing {r}"


def closed_line(r: int) -> str:
    return f"[ovupper] frame closed {r}"

DRAW = re.compile(r"\[ovlower\] draw (\d+)")

# As in user/tests/overlap/overlap.h (0xRRGGBB, the top byte dropped).
BACKGROUND = 0x203040
LOWER = 0xC03030
LOWER_BOX = (200, 200, 300, 200)
OLD = 0x808080
UPPER = 0x3030C0
UPPER_BOX = (350, 300, 300, 200)
HOLE_BOX = (550, 420, 60, 50)         # over the background only
LOWER_HOLE_BOX = (400, 320, 40, 40)   # over the lower window
POINTER = (100, 600)

# The pointer, X = white; clear pixels touching the arrow are its outline.
ARROW = [
    "X...........", "XX..........", "XXX.........", "XXXX........",
    "XXXXX.......", "XXXXXX......", "XXXXXXX.....", "XXXXXXXX....",
    "XXXXXXXXX...", "XXXXX.......", "XX.XXX......", "X...XXX.....",
    ".....XX.....", ".....XXX....", "......XX....", "............",
]


def arrow_set(column: int, row: int) -> bool:
    return 0 <= column < 12 and 0 <= row < 16 and ARROW[row][column] == "X"


def expected_screen(width: int, height: int, layers) -> bytes:
    """The whole screen painted from LAYERS, back to front: (box, colour),
    then the pointer on top (arrow and outline inside its 12 x 16 cell)."""
    rgb = bytearray(width * height * 3)
    for (x, y, w, h), colour in layers:
        run = bytes(((colour >> 16) & 255, (colour >> 8) & 255, colour & 255)) * w
        for row in range(y, y + h):
            start = (row * width + x) * 3
            rgb[start:start + 3 * w] = run
    px, py = POINTER
    for row in range(16):
        for column in range(12):
            if arrow_set(column, row):
                colour = b"\xff\xff\xff"
            elif any(arrow_set(column + dx, row + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
                colour = b"\x00\x00\x00"
            else:
                continue
            start = ((py + row) * width + px + column) * 3
            rgb[start:start + 3] = colour
    return bytes(rgb)


def expect_screen(screen, layers, what: str) -> None:
    expect(screen.width == 1024 and screen.height == 768, f"screen {screen.width} x {screen.height}")
    want = expected_screen(screen.width, screen.height, layers)
    if screen.rgb == want:
        return
    wrong = []
    for i in range(0, len(want), 3):
        if screen.rgb[i:i + 3] != want[i:i + 3]:
            x, y = (i // 3) % screen.width, (i // 3) // screen.width
            wrong.append((x, y, screen.pixel(x, y), int.from_bytes(want[i:i + 3], "big")))
    raise CaseFailure(f"{what}: {len(wrong)} pixels differ, first (x, y, seen, wanted): "
                      + ", ".join(f"({x}, {y}, {s:#08x}, {w:#08x})" for x, y, s, w in wrong[:6]))


@case(image="overlap", disk=TEST_DISK, smp=2, mem=128, timeout=60)
def overlap_atomic_frame(vm):
    start = vm.wait_line(START)

    # Catch one of the upper window's frames open, the guest held still.
    def frame_open():
        with vm.paused():
            lines = vm.read_log().lines()
            latest = None
            for index in range(start.index + 1, len(lines)):
                match = OPEN.fullmatch(lines[index])
                if match:
                    latest = (index, int(match[1]))
            if latest is None:
                return None
            index, r = latest
            if find_line(lines, closing_line(r), index + 1):
                if r == FRAME_ROUNDS - 1:
                    raise CaseFailure("every frame was closing before an open frame could be looked at")
                return None
            return r, vm.screenshot(vm.tmp / "during.png")
    caught, during = vm.wait_until(frame_open, f"kernel log line {OPEN.pattern!r} without its closing")

    first = vm.wait_line(OPEN, after=start)
    summary = vm.wait_line(SUMMARY, after=first)
    after = vm.screenshot(vm.tmp / "after.png")
    run = vm.log.lines()[start.index:summary.index + 1]
    failures = [line for line in run if "FAIL" in line]
    expect(summary[2] == "0" and not failures, f"{summary.line}: {failures}")
    expect(int(summary[1]) >= 20, f"only {summary[1]} checks passed")

    # Nothing but the frame's owner may log while its frame is open; the
    # lower program drew before the first frame and draws on after the last.
    lines = vm.log.lines()
    opened = first
    closing = None
    for r in range(FRAME_ROUNDS):
        opened = find_line(lines, f"[ovupper] frame open {r}", opened.index + 1) if r else first
        expect(opened, f"frame open {r}")
        closing = find_line(lines, closing_line(r), opened.index + 1)
        closed = find_line(lines, closed_line(r), closing.index + 1) if closing else None
        expect(closing and closed and closed.index <= summary.index, f"frame closing / frame closed {r} in order")
        inside = lines[opened.index + 1:closing.index]
        expect(not inside, f"lines logged inside open frame {r}: {inside[:5]}")
    before = [int(m[1]) for m in (DRAW.fullmatch(l) for l in lines[start.index:first.index]) if m]
    later = [int(m[1]) for m in (DRAW.fullmatch(l) for l in lines[closing.index:summary.index]) if m]
    expect(before and later, f"lower draws before the frames {before[-3:]}, after them {later[:3]}")
    expect(later[0] > before[-1], f"the draw after the frames is {later[0]}, the last before {before[-1]}")

    lower = [(LOWER_BOX, LOWER)]
    background = [((0, 0, 1024, 768), BACKGROUND)]
    # During a frame: the upper window as the frame before left it.
    if caught == 0:
        shown = [(UPPER_BOX, OLD)]
    else:
        shown = [(UPPER_BOX, UPPER if (caught - 1) % 2 == 0 else OLD), (HOLE_BOX, BACKGROUND),
                 (LOWER_HOLE_BOX, LOWER)]
    expect_screen(during, background + lower + shown, f"the screen inside open frame {caught}")
    # After it: the upper window in front, its holes show what lies below.
    expect_screen(after, background + lower + [(UPPER_BOX, UPPER), (HOLE_BOX, BACKGROUND),
                                               (LOWER_HOLE_BOX, LOWER)], "the screen after the frame")
    expect(after.count(0xFFFFFF) == sum(row.count("X") for row in ARROW),
           "the arrow is the only white on the screen")


if __name__ == "__main__":
    main()
