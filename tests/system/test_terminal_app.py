"""The terminal application (/apps/terminal.bin) on the default disk: the
desktop starts it at boot; commands typed into its window print their
output there, a program from the disk runs attached to it, Ctrl+C
interrupts it, the page keys scroll, and the close box ends it, after which
its taskbar button goes away.

The window is 640 x 420, placed by the kernel's cascade (harness
window_places: at boot the first place, x = 120, y = 0). The console view fills the client area at (x + 6, y + 30): text rows start at
(x + 14, y + 36), 18 pixels apart, 19 text rows and the prompt row."""

from harness import case, expect, main, window_corner

LAST_BOOT_LINE = "Masaustu baslatiliyor. Sistem konsolu: ESC | gunluk: dmesg"
WHITE = 0xFFFFFF
FACE = 0xC0C0C0
TEXT = 0xC0FFC0
TASKBAR_Y = 730
TASK_BUTTONS = (106, TASKBAR_Y + 4, 780, 30)
WIDTH = 640
ROWS = 20
PROMPT = "dided:/> "


def window_at(screen):
    """The terminal window's corner, found by its title, or None."""
    return window_corner(screen, "Terminal", WIDTH, WHITE)


class View:
    def __init__(self, corner):
        self.x, self.y = corner

    def row_y(self, row):
        return self.y + 36 + 18 * row

    def rows_with(self, screen, text):
        return [r for r in range(ROWS) if screen.has_text(self.x + 14, self.row_y(r), text, TEXT)]

    def followed_by(self, screen, first, lines):
        for row in self.rows_with(screen, first):
            if row + len(lines) < ROWS and all(
                    screen.has_text(self.x + 14, self.row_y(row + 1 + i), line, TEXT) for i, line in enumerate(lines)):
                return row
        return None

    def wait_rows(self, vm, first, lines, what):
        return vm.wait_screen(lambda s: (s, self.followed_by(s, first, lines))
                              if self.followed_by(s, first, lines) is not None else None, what)

    def command(self, vm, line, lines):
        vm.type_text(line)
        vm.sendkey("ret")
        return self.wait_rows(vm, PROMPT + line, lines, f"the output of {line!r}")

    def prompt_below(self, vm, row, what):
        return vm.wait_screen(lambda s: s if any(r > row for r in self.rows_with(s, PROMPT)) else None, what)


@case(disk="default", smp=1, mem=256, timeout=150)
def terminal_window(vm):
    vm.wait_line(LAST_BOOT_LINE)
    corner = vm.wait_screen(window_at, "the terminal window")
    view = View(corner)
    vm.point_at(1000, 700)  # the pointer starts over the window's text
    screen = vm.wait_screen(lambda s: s if view.rows_with(s, "DIDED komut kabugu") == [0] else None,
                            "the console banner in the window")
    expect(screen.count(FACE, TASK_BUTTONS) < TASK_BUTTONS[2] * TASK_BUTTONS[3], "a task button for the terminal")

    view.command(vm, "echo merhaba", ["merhaba", PROMPT])
    # The help table is longer than the window: the view shows its end.
    vm.type_text("HeLp")
    vm.sendkey("ret")
    view.wait_rows(vm, "  Yukari/Asagi Komut gecmisi", ["  PgUp/PgDn    Ciktiyi kaydir", PROMPT],
                   "the end of the help table")
    vm.sendkey("pgup")
    vm.wait_screen(lambda s: s if not view.rows_with(s, PROMPT) and view.rows_with(s, "UYGULAMA VE KABUK") else None,
                   "the help table scrolled back")
    vm.sendkey("pgdn")
    view.wait_rows(vm, "  PgUp/PgDn    Ciktiyi kaydir", [PROMPT], "the bottom again")

    # A program from the disk, attached to the terminal.
    vm.type_text("run /tests/echo.bin")
    vm.sendkey("ret")
    vm.type_text("selam")
    vm.sendkey("ret")
    screen, row = view.wait_rows(vm, "selam", ["selam"], "the program's echo")
    expect(not any(r > row for r in view.rows_with(screen, PROMPT)), "no prompt while the program runs")
    vm.sendkey("ctrl-d")
    view.prompt_below(vm, row + 1, "the prompt after the program ended")

    # Again, interrupted this time: the keys are handled in order, so the
    # program started (no error line) and Ctrl+C stopped it.
    vm.type_text("run /tests/echo.bin")
    vm.sendkey("ret")
    vm.sendkey("ctrl-c")
    view.wait_rows(vm, PROMPT + "run /tests/echo.bin", ["^C", PROMPT], "^C and the prompt")

    # The close box ends the terminal; the taskbar follows.
    x, y = corner
    vm.click_at(x + WIDTH - 25 + 8, y + 6 + 8)
    vm.wait_screen(lambda s: s if window_at(s) is None and s.count(FACE, TASK_BUTTONS) ==
                   TASK_BUTTONS[2] * TASK_BUTTONS[3] else None, "the window and its task button gone")


if __name__ == "__main__":
    main()
