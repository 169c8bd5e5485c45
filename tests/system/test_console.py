"""The desktop's command console, typed into like a person would: Escape on
the bare desktop, commands and their output lines on the screen, programs
run with their streams attached, the kernel-log feed, and `exit`.

The cases boot the real image with build/consoletest.img: /apps holds the
test programs echo.bin (standard input to standard output), loop.bin
(loops for ever), an empty bos.bin (cannot start) and, as terminal.bin, a
program that writes one line into the kernel log and exits; /home holds
notlar.txt. No application window covers the console.

The console view on a 1024 x 768 screen is (8, 30, 1008, 728): text rows
start at (16, 36), 18 pixels apart; 122 columns, 38 text rows and the
prompt row under the last one."""

import datetime
import time

from harness import build_dir, case, expect, main

DISK = build_dir() / "consoletest.img"
LAST_BOOT_LINE = "Masaustu baslatiliyor. Sistem konsolu: ESC | gunluk: dmesg"
HEADER = "DIDED KONSOLU - ESC: masaustune don"
HELLO_LINE = "Gunluge yazildi: merhaba"
TEXT = 0xC0FFC0
SYSTEM_CONSOLE_BACKGROUND = 0x101820
LEFT, TOP, ROW = 16, 36, 18
ROWS = 39
PROMPT = "dided:/> "
TERMINAL_ICON = (40, 22 + 74 * 2 + 20)
# Where the mouse pointer covers no console text: right of the header.
POINTER_AWAY = (1000, 12)


def row_y(row):
    return TOP + row * ROW


def rows_with(screen, text):
    """The rows whose text starts with TEXT."""
    return [r for r in range(ROWS) if screen.has_text(LEFT, row_y(r), text, TEXT)]


def row_is(screen, row, check):
    """CHECK is a text the row starts with, or a function (screen, y) -> bool."""
    if callable(check):
        return check(screen, row_y(row))
    return screen.has_text(LEFT, row_y(row), check, TEXT)


def followed_by(screen, first, checks):
    """The row at which a row starting with FIRST is directly followed by
    rows matching CHECKS, or None."""
    for row in rows_with(screen, first):
        if row + len(checks) < ROWS and all(row_is(screen, row + 1 + i, c) for i, c in enumerate(checks)):
            return row
    return None


def enter_console(vm):
    vm.wait_line(LAST_BOOT_LINE)
    # The first desktop picture is there once the taskbar's start button is.
    vm.wait_screen(lambda s: s if s.has_text(40, 730 + 11, "Baslat", 0x101010) else None,
                   "the desktop's first picture")
    vm.sendkey("esc")
    return vm.wait_text(12, 8, HEADER, TEXT)


def command(vm, line, checks, cwd="/"):
    """Types LINE and Enter; waits until its echoed prompt line is followed
    by rows matching CHECKS. Returns (screen, row of the echo)."""
    vm.type_text(line)
    vm.sendkey("ret")
    return wait_rows(vm, f"dided:{cwd}> {line}", checks, f"the output of {line!r}")


def wait_rows(vm, first, checks, what):
    """Waits until a row starting with FIRST is directly followed by rows
    matching CHECKS; returns (screen, that row)."""
    def shown(screen):
        row = followed_by(screen, first, checks)
        return (screen, row) if row is not None else None
    return vm.wait_screen(shown, what)


def prompt_after(vm, row, what, cwd="/"):
    """Waits until the prompt is shown in a row below ROW."""
    prompt = f"dided:{cwd}> "
    return vm.wait_screen(lambda s: s if any(r > row for r in rows_with(s, prompt)) else None, what)


def blank_cell(screen, x, y):
    return screen.count(TEXT, (x, y, 8, 16)) == 0


def uptime_check(limit):
    """A row holding only a whole number of seconds up to LIMIT."""
    def check(screen, y):
        for seconds in range(limit + 1):
            digits = str(seconds)
            if screen.has_text(LEFT, y, digits, TEXT) and blank_cell(screen, LEFT + 8 * len(digits), y):
                return True
        return False
    return check


def date_check(screen, y):
    """YYYY-MM-DD hh:mm:ss with today's date (UTC, as QEMU's clock)."""
    now = datetime.datetime.now(datetime.timezone.utc)
    days = {now.date(), (now - datetime.timedelta(seconds=30)).date()}
    return (any(screen.has_text(LEFT, y, f"{d:%Y-%m-%d} ", TEXT) for d in days)
            and screen.has_text(LEFT + 13 * 8, y, ":", TEXT)
            and screen.has_text(LEFT + 16 * 8, y, ":", TEXT)
            and blank_cell(screen, LEFT + 19 * 8, y))


@case(disk=str(DISK), smp=1, mem=256, timeout=150)
def console_commands(vm):
    booted = time.monotonic()
    enter_console(vm)
    command(vm, "ls /apps", ["bos.bin", "echo.bin", "loop.bin", "terminal.bin"])
    command(vm, "cat /home/notlar.txt", ["Merhaba DIDED", "ikinci satir"])
    command(vm, "mkdir /home/x", ["Dizin olusturuldu."])
    command(vm, "ls /home", ["notlar.txt", "x/"])
    command(vm, "cd /home", [PROMPT.replace("/", "/home", 1)])
    command(vm, "cd -", ["dided:/> "], cwd="/home")
    command(vm, "date", [date_check])
    command(vm, "uptime", [uptime_check(int(time.monotonic() - booted) + 5)])
    command(vm, "HeLp", ["DOSYA VE DIZIN", "  pwd          Bulunulan dizin"])
    command(vm, "help ", ["Bilinmeyen komut. help yazin."])
    vm.type_text("exit")
    vm.sendkey("ret")
    vm.wait_line("Kullanici alani masaustu sonlandi: 0")
    # The system console draws the log's tail in rows from (8, 8), 18 apart.
    ended = "Kullanici alani masaustu sonlandi: 0"
    vm.wait_screen(lambda s: s.pixel(2, 2) == SYSTEM_CONSOLE_BACKGROUND
                   and any(s.has_text(8, 8 + 18 * r, ended, TEXT) for r in range(42)),
                   "the system console showing the desktop's end")


@case(disk=str(DISK), smp=1, mem=256, timeout=150)
def console_programs_and_log(vm):
    # The terminal.bin of this disk wrote its line while the desktop was
    # shown; the console collected it.
    enter_console(vm)
    vm.wait_screen(lambda s: rows_with(s, HELLO_LINE), "the boot-time log line in the console")

    # Cleared, hidden, the line written again from the desktop, shown again.
    vm.sendkey("ctrl-l")
    vm.wait_screen(lambda s: s if rows_with(s, PROMPT) == [0] else None, "the cleared console")
    vm.sendkey("esc")
    vm.wait_screen(lambda s: s if not s.has_text(12, 8, HEADER, TEXT) else None, "the desktop again")
    vm.click_at(*TERMINAL_ICON)
    vm.point_at(*POINTER_AWAY)
    vm.wait_until(lambda: sum(HELLO_LINE in line for line in vm.read_log().lines()) >= 2,
                  "the line written a second time", timeout=30)
    vm.sendkey("esc")
    vm.wait_screen(lambda s: s if s.has_text(12, 8, HEADER, TEXT) and rows_with(s, HELLO_LINE) else None,
                   "the line written while the console was hidden")

    # The echo program: a typed line comes back; Ctrl+D ends its input and
    # it exits, so the prompt returns.
    command(vm, "run /apps/echo.bin", [lambda s, y: blank_cell(s, LEFT + 8, y)])
    vm.type_text("merhaba")
    vm.sendkey("ret")
    screen, echoed = wait_rows(vm, "merhaba", ["merhaba"], "the line and its echo")
    expect(not any(r > echoed for r in rows_with(screen, PROMPT)), "no prompt while the program runs")
    vm.sendkey("ctrl-d")
    prompt_after(vm, echoed, "the prompt after the program ended")

    # The looping program: Ctrl+C interrupts it.
    command(vm, "run /apps/loop.bin", [lambda s, y: blank_cell(s, LEFT + 8, y)])
    vm.sendkey("ctrl-c")
    wait_rows(vm, "dided:/> run /apps/loop.bin", ["^C", PROMPT], "^C and the prompt")

    # The kernel says why in its log, and the console's log feed shows it.
    command(vm, "run /apps/bos.bin",
            ["Uygulama baslatilamadi.", "[Surec] /apps/bos.bin yuklenemedi: dosya bos.", PROMPT])

    # dmesg on a cleared screen shows the newest boot log lines.
    vm.sendkey("ctrl-l")
    vm.wait_screen(lambda s: s if rows_with(s, PROMPT) == [0] else None, "the cleared console")
    vm.type_text("dmesg")
    vm.sendkey("ret")
    screen = vm.wait_screen(lambda s: s if rows_with(s, LAST_BOOT_LINE) else None, "the boot log shown by dmesg")
    boot_row = rows_with(screen, LAST_BOOT_LINE)[0]
    expect(any(r > boot_row for r in rows_with(screen, HELLO_LINE)), "the newer log lines below the boot line")


if __name__ == "__main__":
    main()
