"""The input call (9) between processes, driven like a person's keyboard and
mouse: the first program of dided-test-inputcalls (process 1, owning the
background) and the copies it spawns from its disk log the events each one
receives (see user/tests/input/main.cpp)."""

import re

from harness import build_dir, case, expect, main

INPUT_DISK = str(build_dir() / "inputtest.img")
P = "[inputcalls] "


def mouse_at(pid: int, x: int, y: int, buttons: str = "0x0") -> "re.Pattern[str]":
    """Any mouse event of PID that leaves the pointer at (X, Y)."""
    return re.compile(re.escape(f"{P}{pid} mouse ") + r"-?\d+ -?\d+ " + re.escape(f"{buttons} at {x},{y}"))


@case(image="inputcalls", disk=INPUT_DISK, smp=1, mem=128, timeout=120)
def input_calls(vm):
    # A wait with a time-out returns a type 3 record once the ticks have
    # passed (nothing is typed before this).
    vm.wait_lines([P + "ready", P + "timeout ok"])

    # Process 1 has the focus: keys and mouse movement are its.
    vm.sendkey("a")
    vm.wait_line(P + "1 key 0x61")
    vm.mouse_move(10, 0)
    vm.wait_line(P + "1 mouse 10 0 0x0 at 10,0")

    # A registered window takes the focus; keys now reach only process 2.
    vm.sendkey("w")
    # The child may log its window before the parent logs the spawn.
    vm.wait_line(P + "spawned 2")
    vm.wait_line(P + "2 window 0")
    vm.sendkey("c")
    vm.wait_line(P + "2 key 0x63")

    # A new left press over the caller's own window carries 0x100; holding
    # the button while moving does not.
    vm.mouse_move(290, 250)
    vm.wait_line(mouse_at(2, 300, 250))
    for buttons, line in [(1, "2 mouse 0 0 0x101 at 300,250"), (0, "2 mouse 0 0 0x0 at 300,250"),
                          (1, "2 mouse 0 0 0x101 at 300,250")]:
        before = vm.read_log().lines()
        vm.mouse_button(buttons)
        vm.wait_line(P + line, after=_last(before))
    vm.mouse_move(5, 0)
    vm.wait_line(mouse_at(2, 305, 250, "0x1"))
    vm.mouse_button(0)
    vm.wait_line(P + "2 mouse 0 0 0x0 at 305,250")

    # A press over the background moves the focus to process 1, which gets
    # the click with 0x100; the old owner gets a type 3 record.
    vm.mouse_move(-255, 0)
    vm.wait_line(mouse_at(2, 50, 250))
    vm.mouse_button(1)
    click = vm.wait_line(P + "1 mouse 0 0 0x101 at 50,250")
    vm.wait_line(P + "2 none")
    vm.mouse_button(0)
    vm.wait_line(P + "1 mouse 0 0 0x0 at 50,250", after=click)
    vm.sendkey("b")
    vm.wait_line(P + "1 key 0x62")

    # And a press over process 2's window gives it back the focus and the
    # click; process 1, which read the press, is told of the change.
    vm.mouse_move(250, 0)
    moved = vm.wait_line(mouse_at(1, 300, 250))
    vm.mouse_button(1)
    click = vm.wait_line(P + "2 mouse 0 0 0x101 at 300,250", after=moved)
    vm.wait_line(P + "1 none", after=moved)
    vm.mouse_button(0)
    vm.wait_line(P + "2 mouse 0 0 0x0 at 300,250", after=click)
    vm.sendkey("d")
    vm.wait_line(P + "2 key 0x64")

    # Process 2 becomes a terminal and runs process 3, which registers a
    # window and has the focus; Control+C goes to the terminal, which
    # interrupts process 3, and the focus returns to the terminal.
    vm.sendkey("t")
    vm.wait_lines([P + "1 name 2 terminal", P + "1 name 3 term ready"])
    vm.sendkey("x")
    vm.wait_line(P + "1 name 3 term key 0x78")
    vm.sendkey("ctrl-c")
    vm.wait_lines([P + "1 name 2 ctrl-c", P + "1 gone 3"])
    vm.sendkey("y")
    vm.wait_line(P + "1 name 2 terminal key 0x79")

    lines = vm.read_log().lines()
    ours = [line for line in lines if line.startswith(P)]
    expect(not [line for line in ours if "FAIL" in line], f"failures: {[l for l in ours if 'FAIL' in l]}")
    for stolen in ("1 key 0x63", "1 key 0x64", "2 key 0x61", "2 key 0x62", "1 key 0x3", "2 key 0x3"):
        expect(P + stolen not in ours, f"{stolen!r}: a key reached a process without the focus")
    expect(P + "1 name 3 term key 0x3" not in ours, "the focused program saw Control+C")
    marked = [line for line in ours if re.fullmatch(r".* mouse -?\d+ -?\d+ 0x1\d\d at .*", line)]
    expect(len(marked) == 4, f"clicks with 0x100: {marked}")


def _last(lines):
    """A Found-like anchor for wait_line(after=...): the last line seen so far."""
    class Anchor:
        index = len(lines) - 1
    return Anchor()


if __name__ == "__main__":
    main()
