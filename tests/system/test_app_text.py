"""The notepad and the clock from the desktop's start menu, driven like a
person would.

The notepad: opened, its window drawn (path field with the default path,
the buttons, the text area, the hint line), a text typed, saved once with
Control+S and once with the "Kaydet" button, closed by its close box; the
taskbar loses its button, and after QEMU has stopped `zarud cat` reads the
text back from the disk copy.

The clock: opened, its dial, time line, date line and calendar drawn for
the date the emulated clock reports (QEMU's clock starts from the host's
time in UTC), the time moving on, the months browsed with the arrow keys,
closed by its close box (Escape ends neither application).

The windows' places come from the kernel's cascade, so the cases find each
window by its title; the positions below are the applications' layouts
(user/apps/notepad/main.cpp, user/apps/clock/main.cpp) relative to the
window's corner."""

import calendar
import datetime
import subprocess
import time

from harness import case, close_box, expect, main, window_corner

LAST_LINE = "Masaustu baslatiliyor. Sistem konsolu: ESC | gunluk: dmesg"
WIDTH, HEIGHT = 1024, 768
TASKBAR_Y = 730
MENU_Y = 254                      # max(768, 514) - 514
START = (50, TASKBAR_Y + 19)
MID = 0x808080
TEXT = 0x101010
WHITE = 0xFFFFFF
FACE = 0xC0C0C0
ACCENT = 0x35543A
HINT = 0x606060
ERROR = 0x800000

# The client area lies at (window x + 6, window y + 30).
CLIENT = (6, 30)

NOTEPAD_ITEM = (100, MENU_Y + 8 + 38 * 4 + 17)   # application id 5
CLOCK_ITEM = (100, MENU_Y + 8 + 38 * 6 + 17)     # application id 7

MONTHS = ("Ocak Subat Mart Nisan Mayis Haziran Temmuz Agustos Eylul Ekim Kasim Aralik").split()
WEEKDAYS = ("Pazartesi Sali Carsamba Persembe Cuma Cumartesi Pazar").split()


def desktop_ready(vm):
    vm.wait_line(LAST_LINE)
    vm.wait_screen(lambda s: s.pixel(WIDTH - 126, HEIGHT - 35) == MID
                   and s.has_text(40, TASKBAR_Y + 11, "Baslat", TEXT), "the desktop's first picture")


def open_from_start_menu(vm, item):
    vm.click_at(*START)
    vm.wait_screen(lambda s: s.pixel(20, MENU_Y + 100) == ACCENT, "the start menu")
    vm.click_at(*item)


def window_finder(title, width):
    """A screen -> window corner function: the frame draws the title in
    white at (x + 9, y + 7), at one of the kernel's cascade places."""
    return lambda screen: window_corner(screen, title, width, WHITE)


def task_button_finder(label):
    return lambda screen: screen.find_text(label, TEXT, (104, TASKBAR_Y + 3, WIDTH - 104 - 130, 32))


def keep_screenshot(vm, screen, name):
    if vm.build.is_dir():
        vm.artefacts.mkdir(parents=True, exist_ok=True)
        screen.save_png(vm.artefacts / name)


# ---- Notepad ----

NOTEPAD_TITLE = "Not Defteri"
NOTEPAD_WIDTH = 600
# The close question, centred on the window: its first line, then the
# middles of Kaydet, Kaydetme and Iptal.
QUESTION_AT = (146, 182)
ANSWERS = {"Kaydet": (194, 245), "Kaydetme": (300, 245), "Iptal": (406, 245)}
TEXT_AT = (14, 67)        # first character of the text area
PATH_AT = (70, 38)        # first character of the path field
STATUS_AT = (12, 414)     # the message line
SAVE_BUTTON = (552, 46)   # centre of "Kaydet"
# Seconds between typed keys: longer than QEMU's default key hold of 100 ms,
# so each key is released before the next is pressed and QEMU's small
# keyboard queue never holds more than one key.
TYPING_PAUSE = 0.15


def at(window, offset):
    return window[0] + offset[0], window[1] + offset[1]


FIRST_LINE = "Merhaba DIDED"
SECOND_LINE = "ikinci satir: 8192 bayt"


def exercise_notepad(vm, window):
    """Checks the freshly opened, focused notepad at WINDOW, types two lines
    and saves them twice: with Control+S and with the "Kaydet" button.
    Control and Alt with letters type nothing; Caps Lock types capitals."""
    screen = vm.wait_screen(lambda s: s if s.has_text(*at(window, STATUS_AT), "Ctrl+O: ac", HINT) else None,
                            "the notepad's hint line")
    keep_screenshot(vm, screen, "notepad.png")

    # Drawn: the default path, both buttons, an empty white text area.
    expect(screen.has_text(*at(window, PATH_AT), "/home/not.txt", TEXT), "the default path in the path field")
    buttons = (window[0] + 400, window[1] + 30, 200, 30)
    expect(screen.find_text("Ac", TEXT, buttons) is not None, "the 'Ac' button")
    expect(screen.find_text("Kaydet", TEXT, buttons) is not None, "the 'Kaydet' button")
    text_area = (window[0] + 30, window[1] + 100, 500, 280)
    expect(screen.count(WHITE, text_area) == 500 * 280, "an empty white text area")

    # Typed text shows in the text area; Control+S saves it.
    vm.type_text(FIRST_LINE + "\n", pause=TYPING_PAUSE)
    vm.wait_text(*at(window, TEXT_AT), FIRST_LINE, TEXT)
    vm.sendkey("ctrl-s")
    vm.wait_text(*at(window, STATUS_AT), "Kaydedildi.", ACCENT)

    # Control and Alt combinations insert nothing: the next line starts with
    # what is typed after them. Caps Lock gives a capital.
    for keys in ("ctrl-d", "ctrl-a", "ctrl-shift-k", "alt-x", "alt-shift-q", "esc"):
        vm.sendkey(keys)
        time.sleep(TYPING_PAUSE)
    vm.type_text(SECOND_LINE, pause=TYPING_PAUSE)
    for keys in ("caps_lock", "x", "caps_lock"):
        vm.sendkey(keys)
        time.sleep(TYPING_PAUSE)
    # More text cleared the message; the button saves it all.
    vm.wait_text(window[0] + TEXT_AT[0], window[1] + TEXT_AT[1] + 16, SECOND_LINE + "X", TEXT)
    vm.wait_screen(lambda s: not s.has_text(*at(window, STATUS_AT), "Kaydedildi.", ACCENT),
                   "the message cleared by typing")
    vm.click_at(*at(window, SAVE_BUTTON))
    vm.wait_text(*at(window, STATUS_AT), "Kaydedildi.", ACCENT)


def check_saved_file(vm, extra=""):
    """After QEMU has stopped: the disk copy's /home/not.txt, read on the
    host with zarud, holds both lines."""
    vm.quit()
    tool = vm.build / "tools" / "zarud" / "zarud"
    result = subprocess.run([str(tool), "cat", str(vm.disk), "/home/not.txt"], capture_output=True, timeout=60)
    expect(result.returncode == 0, f"zarud cat failed: {result.stderr.decode(errors='replace')}")
    expected = (FIRST_LINE + "\n" + SECOND_LINE + "X" + extra).encode()
    expect(result.stdout == expected, f"the saved file holds {result.stdout!r}, expected {expected!r}")


@case(disk="default", disk_writes=True, smp=2, timeout=180)
def notepad_saves_a_file(vm):
    desktop_ready(vm)
    open_from_start_menu(vm, NOTEPAD_ITEM)
    find_window = window_finder(NOTEPAD_TITLE, NOTEPAD_WIDTH)
    window = vm.wait_screen(find_window, "the notepad's window with its title")
    vm.wait_screen(task_button_finder("Not Def"), "the notepad's task button")
    exercise_notepad(vm, window)

    # Unsaved text: the close box asks; Iptal goes back to the text, and
    # Escape ends nothing (a letter typed after it shows).
    vm.type_text("z", pause=TYPING_PAUSE)
    ask_close(vm, window)
    answer(vm, window, "Iptal")
    vm.wait_screen(lambda s: not s.has_text(*at(window, QUESTION_AT), "Kaydedilmemis", ERROR), "the question gone")
    vm.sendkey("esc")
    vm.type_text("y", pause=TYPING_PAUSE)
    vm.wait_text(window[0] + TEXT_AT[0], window[1] + TEXT_AT[1] + 16, SECOND_LINE + "Xzy", TEXT)
    # Kaydet saves and closes; the taskbar follows.
    ask_close(vm, window)
    answer(vm, window, "Kaydet")
    vm.wait_screen(lambda s: find_window(s) is None, "the notepad's window gone")
    vm.wait_screen(lambda s: task_button_finder("Not Def")(s) is None, "the notepad's task button gone")

    # A new notepad with unsaved text: Kaydetme closes without saving.
    open_from_start_menu(vm, NOTEPAD_ITEM)
    window = vm.wait_screen(find_window, "the second notepad's window")
    vm.wait_screen(lambda s: s if s.has_text(*at(window, STATUS_AT), "Ctrl+O: ac", HINT) else None,
                   "the second notepad's hint line")
    vm.type_text("q", pause=TYPING_PAUSE)
    vm.wait_text(*at(window, TEXT_AT), "q", TEXT)
    ask_close(vm, window)
    answer(vm, window, "Kaydetme")
    vm.wait_screen(lambda s: find_window(s) is None, "the second notepad's window gone")
    check_saved_file(vm, extra="zy")


def ask_close(vm, window):
    """Presses the close box of the notepad at WINDOW and waits for the
    question with its three answers."""
    vm.click_at(*close_box(window, NOTEPAD_WIDTH))
    screen = vm.wait_text(*at(window, QUESTION_AT), "Kaydedilmemis degisiklikler", ERROR)
    for label, (x, y) in ANSWERS.items():
        box = (window[0] + x - 48, window[1] + y - 13, 96, 26)
        expect(screen.find_text(label, TEXT, box) is not None, f"the answer {label!r}")


def answer(vm, window, label):
    vm.click_at(*at(window, ANSWERS[label]))


# ---- Clock ----

CLOCK_TITLE = "Saat ve Takvim"
CLOCK_WIDTH = 540
DIAL_CENTRE = (CLIENT[0] + 120, CLIENT[1] + 112)
TIME_Y = CLIENT[1] + 228
DATE_Y = CLIENT[1] + 250
CALENDAR_X = CLIENT[0] + 256
GRID_Y = CLIENT[1] + 58
CELL_W, CELL_H = 36, 26


def time_text(moment):
    return moment.strftime("%H:%M:%S")


def date_text(moment):
    return f"{moment.day} {MONTHS[moment.month - 1]} {moment.year}, {WEEKDAYS[moment.weekday()]}"


def centred_at(screen, window, centre_x, y, text, color):
    """TEXT drawn centred on CENTRE_X (the window's offset) at Y."""
    return screen.has_text(window[0] + centre_x - len(text) * 4, window[1] + y, text, color)


def shown_moment(screen, window, around, spread):
    """The moment within SPREAD seconds of AROUND whose time and date lines
    the window shows, or None."""
    for delta in range(-spread, spread + 1):
        moment = around + datetime.timedelta(seconds=delta)
        if (centred_at(screen, window, DIAL_CENTRE[0], TIME_Y, time_text(moment), TEXT)
                and centred_at(screen, window, DIAL_CENTRE[0], DATE_Y, date_text(moment), TEXT)):
            return moment
    return None


def month_title_shown(screen, window, year, month):
    title = f"{MONTHS[month - 1]} {year}"
    return centred_at(screen, window, CALENDAR_X + 126, CLIENT[1] + 8, title, TEXT)


def exercise_clock(vm, window):
    """Checks the focused clock at WINDOW against the emulated clock, which
    started from the host's time in UTC, and browses a month forth and back."""
    def shown(screen):
        # A generous spread covers a slow boot.
        return shown_moment(screen, window, datetime.datetime.now(datetime.timezone.utc), 90)
    screen, moment = vm.wait_screen(lambda s: (s, shown(s)) if shown(s) else None, "the time and date lines")
    keep_screenshot(vm, screen, "clock.png")
    expect(not screen.find_text("Saat okunamadi.", ERROR, (window[0], window[1], 540, 330)),
           "no clock failure message")

    # The dial: the hands' hub in the middle, dark rim, white face.
    cx, cy = window[0] + DIAL_CENTRE[0], window[1] + DIAL_CENTRE[1]
    expect(screen.pixel(cx, cy) == TEXT, "the hands' hub")
    expect(screen.pixel(cx - 102, cy) == 0x404040, "the dial's rim")
    expect(screen.pixel(cx, cy + 97) == WHITE, "the dial's face beyond the hands and marks")

    # The calendar: this month's title, Monday first, today marked.
    expect(month_title_shown(screen, window, moment.year, moment.month), "the month's title")
    expect(screen.has_text(window[0] + CALENDAR_X + 6, window[1] + CLIENT[1] + 36, "Pzt", ACCENT),
           "Monday in the first column")
    expect(screen.has_text(window[0] + CALENDAR_X + 6 * CELL_W + 6, window[1] + CLIENT[1] + 36, "Paz", ERROR),
           "Sunday in the last column")
    cell = calendar.monthrange(moment.year, moment.month)[0] + moment.day - 1
    cell_x = window[0] + CALENDAR_X + (cell % 7) * CELL_W
    cell_y = window[1] + GRID_Y + (cell // 7) * CELL_H
    expect(screen.pixel(cell_x + 4, cell_y + 3) == ACCENT, "today's cell marked")
    digits = f"{moment.day:2d}"
    expect(screen.has_text(cell_x + 10, cell_y + 5, digits, WHITE), f"today's number {digits!r} in white")

    # The time moves on: a later second is drawn.
    vm.wait_screen(lambda s: (found := shown_moment(s, window, moment, 90)) is not None and found > moment,
                   "a later second drawn")

    # Right shows the next month, Left comes back.
    following = (moment.year + moment.month // 12, moment.month % 12 + 1)
    vm.sendkey("right")
    vm.wait_screen(lambda s: month_title_shown(s, window, *following), "the next month's title")
    vm.sendkey("left")
    vm.wait_screen(lambda s: month_title_shown(s, window, moment.year, moment.month), "this month again")


@case(disk="default", smp=2, timeout=150)
def clock_shows_the_date(vm):
    desktop_ready(vm)
    open_from_start_menu(vm, CLOCK_ITEM)
    find_window = window_finder(CLOCK_TITLE, CLOCK_WIDTH)
    window = vm.wait_screen(find_window, "the clock's window with its title")
    vm.wait_screen(task_button_finder("Saat"), "the clock's task button")
    exercise_clock(vm, window)

    # Escape ends nothing; the close box closes the window.
    vm.sendkey("esc")
    vm.click_at(*close_box(window, CLOCK_WIDTH))
    vm.wait_screen(lambda s: find_window(s) is None, "the clock's window gone")
    vm.wait_screen(lambda s: task_button_finder("Saat")(s) is None, "the clock's task button gone")


if __name__ == "__main__":
    main()
