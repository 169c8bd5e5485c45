"""Programs started with arguments, files deleted and renamed, processes
ended, driven like a person would, on the applications' test disk
(build/appstest.img: the default disk with /home/not.txt, /home/bozuk.png
and /tests/loop.bin, user/tests/userapps.cmake).

file_manager_opens_renames_and_deletes: the file manager opens /home/not.txt
in the notepad, which shows the note; it is edited and saved, and the file
manager's pane shows the saved text when it is back in front. A wallpaper
opens in the image viewer, fitted and centred, with its name and size; a
text file named .png gets the viewer's message. The note is renamed through
the question box's field, bozuk.png deleted after its question, and
deleting a directory that is not empty is refused in words. On the host,
zarud reads the renamed note and finds the disk clean.

console_runs_with_arguments_moves_removes_and_kills: in the terminal,
`run /apps/notepad.bin /home/not.txt` opens the note; mv, rm and kill do
their work and say why when they cannot.

task_manager_ends_a_hanging_program: /tests/loop.bin hangs, once attached
to the terminal and once started from the task manager's "Yeni gorev"
field. The kernel lets a program end only what it started (and the desktop
anything): the task manager ends its own after the question, and its
attempt on the terminal's is refused in words. The desktop's console ends
that one with kill; the task manager's table and the terminal go on.

The windows' places come from the kernel's cascade, so each is found by its
title; the offsets below are the applications' layouts relative to the
window's corner (client area at (x + 6, y + 30))."""

import subprocess
import time

from harness import build_dir, case, close_box, expect, main, window_corner
from pngread import read_png

APPS_DISK = str(build_dir() / "appstest.img")
ART = build_dir() / "tools" / "assets" / "artwork" / "home"
LAST_LINE = "Masaustu baslatiliyor. Sistem konsolu: ESC | gunluk: dmesg"
WIDTH, HEIGHT = 1024, 768
TASKBAR_Y = 730
MENU_Y = 254                      # max(768, 514) - 514
START = (50, TASKBAR_Y + 19)
MID = 0x808080
TEXT = 0x101010
WHITE = 0xFFFFFF
ACCENT = 0x35543A
HINT = 0x606060
ERROR = 0x800000
CONSOLE_TEXT = 0xC0FFC0
TYPING_PAUSE = 0.15

FILES_ITEM = (100, MENU_Y + 8 + 17)               # application id 1
TASKS_ITEM = (100, MENU_Y + 8 + 38 * 2 + 17)      # application id 3

# The file manager (user/apps/file_manager/file_manager.cpp), 700 x 460.
FM_TITLE, FM_WIDTH = "Dosya Yoneticisi", 700
FM_PATH = (12, 36)                # "Yol: ..."
FM_ROW = (18, 78)                 # name of the first list row; rows 18 apart
FM_MESSAGE = (12, 408)
FM_PREVIEW = (398, 78)            # first line of the right pane; lines 16 apart
FM_DELETE = (516, 388)            # middle of "Sil"
FM_RENAME = (607, 388)            # middle of "Ad degistir"
# The question box, centred in the client area (ui/dialog.cpp).
FM_QUESTION = (172, 220)
FM_ANSWER_FIELD = (176, 242)
FM_YES, FM_NO = (395, 278), (489, 278)
# The entries of /home, sorted as the file manager lists them.
HOME = ["..", "DALGA.PNG", "bozuk.png", "deniz.png", "gece.png", "landscape.png", "not.txt"]

# The notepad, 600 x 440.
NOTEPAD_TITLE, NOTEPAD_WIDTH = "Not Defteri", 600
NOTEPAD_TEXT = (14, 67)
NOTEPAD_PATH = (70, 38)
NOTEPAD_STATUS = (12, 414)

# The image viewer, 640 x 480: the caption, then the picture area inside
# the sunken panel.
VIEWER_TITLE, VIEWER_WIDTH = "Resim Goruntuleyici", 640
VIEWER_CAPTION = (12, 35)
VIEWER_AREA = (12, 58, 616, 410)
VIEWER_FACE = 0x2A2A2A
VIEWER_MESSAGE = 0xFFD0A0

# The terminal, 640 x 420: text rows at (x + 14, y + 36), 18 apart.
TERMINAL_TITLE, TERMINAL_WIDTH, TERMINAL_ROWS = "Terminal", 640, 20
PROMPT = "dided:/> "

# The task manager, 720 x 560.
TASKS_TITLE, TASKS_WIDTH = "Gorev Yoneticisi", 720
TASKS_ROWS = (14, 96, 690, 132)  # the process rows below the header row
TASKS_MESSAGE = (14, 484)
TASKS_END = (631, 538)            # middle of "Sureci sonlandir"
TASKS_FIELD = (260, 538)          # the "Yeni gorev" field
TASKS_START = (456, 538)          # middle of "Baslat"
# The question box in the task manager's client area (708 x 524).
TASKS_QUESTION = (182, 270)
TASKS_YES = (405, 328)

# The desktop's full-screen console.
CONSOLE_HEADER = "DIDED KONSOLU - ESC: masaustune don"
BARE = (960, 620)
AWAY = (1000, 700)                # over the background, right of every window
CONSOLE_LEFT, CONSOLE_TOP, CONSOLE_ROW, CONSOLE_ROWS = 16, 36, 18, 39


def at(window, offset):
    return window[0] + offset[0], window[1] + offset[1]


def desktop_ready(vm):
    vm.wait_line(LAST_LINE)
    vm.wait_screen(lambda s: s.pixel(WIDTH - 126, HEIGHT - 35) == MID
                   and s.has_text(40, TASKBAR_Y + 11, "Baslat", TEXT), "the desktop's first picture")


def open_from_start_menu(vm, item):
    vm.click_at(*START)
    vm.wait_screen(lambda s: s.pixel(20, MENU_Y + 100) == ACCENT, "the start menu")
    vm.click_at(*item)
    vm.point_at(*AWAY)


def finder(title, width):
    return lambda screen: window_corner(screen, title, width, WHITE)


def keep_screenshot(vm, screen, name):
    if vm.build.is_dir():
        vm.artefacts.mkdir(parents=True, exist_ok=True)
        screen.save_png(vm.artefacts / name)


def click(vm, x, y):
    """A click, then the pointer moved off every text the cases read."""
    vm.click_at(x, y)
    vm.point_at(*AWAY)


def note_shown(vm, notepad):
    """The note in the notepad's text area (its first character lies under
    the caret)."""
    return vm.wait_text(notepad[0] + NOTEPAD_TEXT[0] + 8, notepad[1] + NOTEPAD_TEXT[1], NOTE[1:], TEXT)


def keys(vm, *names):
    for name in names:
        vm.sendkey(name)
        time.sleep(TYPING_PAUSE)


def zarud(vm, *arguments):
    tool = vm.build / "tools" / "zarud" / "zarud"
    return subprocess.run([str(tool), *arguments], capture_output=True, timeout=60)


def check_disk(vm, present, absent):
    """After QEMU has stopped: the disk copy is clean, /home lists PRESENT
    and none of ABSENT."""
    vm.quit()
    fsck = zarud(vm, "fsck", str(vm.disk))
    expect(fsck.returncode == 0 and b"clean" in fsck.stdout, f"zarud fsck: {fsck.stdout!r} {fsck.stderr!r}")
    listing = zarud(vm, "ls", str(vm.disk), "/home")
    names = [line.split()[-1] for line in listing.stdout.decode().splitlines() if line.strip()]
    for name in present:
        expect(name in names, f"/home/{name} on the disk (found {names})")
    for name in absent:
        expect(name not in names, f"/home/{name} gone from the disk (found {names})")


# ---- File manager ----

def fm_row(window, row):
    return window[0] + FM_ROW[0], window[1] + FM_ROW[1] + 18 * row


def wait_selected(vm, window, row, name):
    """The list row ROW shows NAME in white (the selection)."""
    vm.wait_text(*fm_row(window, row), name, WHITE)


def wait_fm_message(vm, window, text, color):
    return vm.wait_text(*at(window, FM_MESSAGE), text, color)


def fitted(source_width, source_height, width, height):
    """The size the loader's fit mode gives (user/desktop/images.cpp)."""
    if source_width > width or source_height > height:
        if source_height * width < height * source_width:
            height = max(source_height * width // source_width, 1)
        else:
            width = max(height * source_width // source_height, 1)
        return width, height
    return source_width, source_height


def check_viewer_picture(vm, window, name):
    """The viewer at WINDOW shows ART/NAME fitted into its area, centred,
    sampled nearest-neighbour, under the caption with the file's size."""
    picture = read_png(ART / name)
    ax, ay, aw, ah = VIEWER_AREA
    w, h = fitted(picture.width, picture.height, aw, ah)
    percent = max(w * 100 // picture.width, 1)
    caption = f"{name}  {picture.width} x {picture.height} piksel"
    if (w, h) != (picture.width, picture.height):
        caption += f", %{percent} gosteriliyor"
    screen = vm.wait_text(*at(window, VIEWER_CAPTION), caption, TEXT)
    keep_screenshot(vm, screen, "image_viewer.png")
    left = window[0] + ax + (aw - w) // 2
    top = window[1] + ay + (ah - h) // 2
    for column, row in ((0, 0), (w - 1, 0), (w // 2, h // 2), (w // 3, 2 * h // 3), (w - 1, h - 1)):
        source = picture.pixel(column * picture.width // w, row * picture.height // h) & 0xFFFFFF
        expect(screen.pixel(left + column, top + row) == source,
               f"picture pixel ({column}, {row}) is {screen.pixel(left + column, top + row):06x}, "
               f"expected {source:06x}")
    # Outside the fitted picture the panel's face shows.
    if h < ah:
        expect(screen.pixel(left + w // 2, top - 1) == VIEWER_FACE, "the panel above the picture")
    if w < aw:
        expect(screen.pixel(left - 1, top + h // 2) == VIEWER_FACE, "the panel left of the picture")


NOTE = "Ilk not satiri"
ADDED = "eklenen satir"


@case(disk=APPS_DISK, disk_writes=True, smp=2, timeout=240)
def file_manager_opens_renames_and_deletes(vm):
    desktop_ready(vm)
    open_from_start_menu(vm, FILES_ITEM)
    window = vm.wait_screen(finder(FM_TITLE, FM_WIDTH), "the file manager's window")
    vm.wait_text(*at(window, FM_PATH), "Yol: /", TEXT)

    # Into /home (the second directory of the root), to the note at its end.
    keys(vm, "down", "ret")
    vm.wait_text(*at(window, FM_PATH), "Yol: /home", TEXT)
    for row, name in enumerate(HOME):
        vm.wait_text(*fm_row(window, row), name, WHITE if row == 0 else TEXT)
    keys(vm, "end")
    wait_selected(vm, window, 6, "not.txt")
    screen = vm.screenshot()
    keep_screenshot(vm, screen, "file_manager.png")
    expect(screen.find_text("Sil", TEXT, (window[0] + 480, window[1] + 376, 70, 24)) is not None, "the Sil button")
    expect(screen.find_text("Ad degistir", TEXT, (window[0] + 550, window[1] + 376, 114, 24)) is not None,
           "the Ad degistir button")

    # Enter opens it in the notepad, which shows the note and takes the keys.
    keys(vm, "ret")
    notepad = vm.wait_screen(finder(NOTEPAD_TITLE, NOTEPAD_WIDTH), "the notepad's window")
    vm.wait_text(*at(notepad, NOTEPAD_PATH), "/home/not.txt", TEXT)
    note_shown(vm, notepad)
    # The caret starts at the text's beginning: go to its end, add a line.
    for _ in range(2):
        keys(vm, "down")
    vm.type_text(ADDED, pause=TYPING_PAUSE)
    vm.wait_text(notepad[0] + NOTEPAD_TEXT[0], notepad[1] + NOTEPAD_TEXT[1] + 16, ADDED, TEXT)
    keys(vm, "ctrl-s")
    vm.wait_text(*at(notepad, NOTEPAD_STATUS), "Kaydedildi.", ACCENT)
    click(vm, *close_box(notepad, NOTEPAD_WIDTH))
    vm.wait_screen(lambda s: finder(NOTEPAD_TITLE, NOTEPAD_WIDTH)(s) is None, "the notepad closed")
    wait_fm_message(vm, window, "Not Defteri ile acildi: not.txt", ACCENT)

    # Back in the file manager, the right pane reads the saved note again.
    click(vm, *at(window, FM_PATH))
    vm.wait_text(window[0] + FM_PREVIEW[0], window[1] + FM_PREVIEW[1] + 16, ADDED, TEXT)

    # A wallpaper in the image viewer.
    keys(vm, "up")
    wait_selected(vm, window, 5, "landscape.png")
    keys(vm, "ret")
    viewer = vm.wait_screen(finder(VIEWER_TITLE, VIEWER_WIDTH), "the image viewer's window")
    check_viewer_picture(vm, viewer, "landscape.png")
    click(vm, *close_box(viewer, VIEWER_WIDTH))
    vm.wait_screen(lambda s: finder(VIEWER_TITLE, VIEWER_WIDTH)(s) is None, "the image viewer closed")
    wait_fm_message(vm, window, "Resim Goruntuleyici ile acildi: landscape.png", ACCENT)

    # A text file named like a picture: the viewer says so.
    click(vm, *at(window, FM_PATH))
    keys(vm, "home", "down", "down")
    wait_selected(vm, window, 2, "bozuk.png")
    keys(vm, "ret")
    viewer = vm.wait_screen(finder(VIEWER_TITLE, VIEWER_WIDTH), "the image viewer for bozuk.png")
    message = "Bu dosya okunabilir bir PNG resmi degil."
    ax, ay, aw, ah = VIEWER_AREA
    screen = vm.wait_screen(lambda s: s if s.find_text(message, VIEWER_MESSAGE, (viewer[0] + ax, viewer[1] + ay, aw, ah))
                            else None, "the viewer's message")
    keep_screenshot(vm, screen, "image_viewer_message.png")
    expect(screen.has_text(*at(viewer, VIEWER_CAPTION), "bozuk.png", TEXT), "the name in the caption")
    expect(not screen.find_text("piksel", TEXT, (viewer[0], viewer[1] + 30, VIEWER_WIDTH, 20)), "no size without a picture")
    click(vm, *close_box(viewer, VIEWER_WIDTH))
    vm.wait_screen(lambda s: finder(VIEWER_TITLE, VIEWER_WIDTH)(s) is None, "the second viewer closed")

    # Rename the note through the question box's field.
    click(vm, *at(window, FM_PATH))
    keys(vm, "end")
    wait_selected(vm, window, 6, "not.txt")
    click(vm, *at(window, FM_RENAME))
    screen = vm.wait_text(*at(window, FM_QUESTION), "Yeni ad (not.txt):", TEXT)
    keep_screenshot(vm, screen, "file_manager_rename.png")
    expect(screen.has_text(*at(window, FM_ANSWER_FIELD), "not.txt", TEXT), "the old name in the field")
    keys(vm, *(["backspace"] * 7))
    vm.type_text("yeni.txt", pause=TYPING_PAUSE)
    vm.wait_text(*at(window, FM_ANSWER_FIELD), "yeni.txt", TEXT)
    keys(vm, "ret")
    wait_fm_message(vm, window, "Yeni ad: yeni.txt", ACCENT)
    wait_selected(vm, window, 6, "yeni.txt")

    # Delete bozuk.png: the question first; Iptal keeps it, Sil deletes it.
    keys(vm, "home", "down", "down")
    wait_selected(vm, window, 2, "bozuk.png")
    click(vm, *at(window, FM_DELETE))
    screen = vm.wait_text(*at(window, FM_QUESTION), "bozuk.png silinsin mi?", TEXT)
    keep_screenshot(vm, screen, "file_manager_delete.png")
    click(vm, *at(window, FM_NO))
    vm.wait_screen(lambda s: not s.has_text(*at(window, FM_QUESTION), "bozuk.png silinsin mi?", TEXT),
                   "the question gone")
    wait_selected(vm, window, 2, "bozuk.png")
    keys(vm, "delete")
    vm.wait_text(*at(window, FM_QUESTION), "bozuk.png silinsin mi?", TEXT)
    click(vm, *at(window, FM_YES))
    wait_fm_message(vm, window, "Silindi: bozuk.png", ACCENT)
    wait_selected(vm, window, 2, "deniz.png")

    # A directory that still has entries is refused in words.
    keys(vm, "backspace")
    vm.wait_text(*at(window, FM_PATH), "Yol: /", TEXT)
    keys(vm, "end")
    wait_selected(vm, window, 3, "tests")
    keys(vm, "delete")
    vm.wait_text(*at(window, FM_QUESTION), "tests silinsin mi?", TEXT)
    keys(vm, "ret")
    wait_fm_message(vm, window, "Silinemedi: dizin bos degil.", ERROR)

    check_disk(vm, present=["yeni.txt", "landscape.png"], absent=["not.txt", "bozuk.png"])
    cat = zarud(vm, "cat", str(vm.disk), "/home/yeni.txt")
    expect(cat.returncode == 0, f"zarud cat failed: {cat.stderr!r}")
    expect(cat.stdout == (NOTE + "\n" + ADDED).encode(), f"the renamed note holds {cat.stdout!r}")


# ---- Terminal ----

class Terminal:
    """The terminal window's text rows."""

    def __init__(self, corner):
        self.x, self.y = corner

    def row_y(self, row):
        return self.y + 36 + 18 * row

    def rows_with(self, screen, text):
        return [r for r in range(TERMINAL_ROWS) if screen.has_text(self.x + 14, self.row_y(r), text, CONSOLE_TEXT)]

    def followed_by(self, screen, first, lines):
        for row in self.rows_with(screen, first):
            if row + len(lines) < TERMINAL_ROWS and all(
                    screen.has_text(self.x + 14, self.row_y(row + 1 + i), line, CONSOLE_TEXT)
                    for i, line in enumerate(lines)):
                return row
        return None

    def wait_rows(self, vm, first, lines, what):
        return vm.wait_screen(lambda s: s if self.followed_by(s, first, lines) is not None else None, what)

    def command(self, vm, line, lines):
        vm.type_text(line, pause=TYPING_PAUSE)
        vm.sendkey("ret")
        return self.wait_rows(vm, PROMPT + line, lines, f"the output of {line!r}")


def terminal_ready(vm):
    corner = vm.wait_screen(finder(TERMINAL_TITLE, TERMINAL_WIDTH), "the terminal window")
    terminal = Terminal(corner)
    vm.point_at(1000, 700)
    vm.wait_screen(lambda s: s if terminal.rows_with(s, "DIDED komut kabugu") == [0] else None,
                   "the console banner in the terminal")
    return terminal


@case(disk=APPS_DISK, disk_writes=True, smp=2, timeout=240)
def console_runs_with_arguments_moves_removes_and_kills(vm):
    vm.wait_line(LAST_LINE)
    terminal = terminal_ready(vm)

    # The notepad started with the note's path shows the note. It runs
    # attached to the terminal, which keeps the keys; Ctrl+C ends it.
    vm.type_text("run /apps/notepad.bin /home/not.txt", pause=TYPING_PAUSE)
    vm.sendkey("ret")
    notepad = vm.wait_screen(finder(NOTEPAD_TITLE, NOTEPAD_WIDTH), "the notepad's window")
    vm.wait_text(*at(notepad, NOTEPAD_PATH), "/home/not.txt", TEXT)
    screen = note_shown(vm, notepad)
    keep_screenshot(vm, screen, "console_run_notepad.png")
    vm.sendkey("ctrl-c")
    terminal.wait_rows(vm, PROMPT + "run /apps/notepad.bin /home/not.txt", ["^C", PROMPT], "^C and the prompt")
    vm.wait_screen(lambda s: finder(NOTEPAD_TITLE, NOTEPAD_WIDTH)(s) is None, "the notepad ended")

    # A program that cannot start with its arguments.
    terminal.command(vm, "run /apps/yok.bin a b", ["Yol bulunamadi veya cok uzun.", PROMPT])

    # mv and rm, and their refusals.
    terminal.command(vm, "mv /home/not.txt /home/eski.txt", ["Tasindi: /home/eski.txt", PROMPT])
    terminal.command(vm, "mv /home/gece.png /tests", ["Tasindi: /tests/gece.png", PROMPT])
    terminal.command(vm, "mv /home/yok.txt /home/a.txt", ["Yol bulunamadi veya cok uzun.", PROMPT])
    terminal.command(vm, "mv /home/eski.txt /yok/eski.txt", ["Tasinamadi: bulunamadi.", PROMPT])
    terminal.command(vm, "mv /home /home/alt", ["Tasinamadi: gecersiz ad veya zaten var.", PROMPT])
    terminal.command(vm, "rm /tests", ["Silinemedi: dizin bos degil.", PROMPT])
    terminal.command(vm, "rm /home/eski.txt", ["Dosya silindi.", PROMPT])
    terminal.command(vm, "rm /home/eski.txt", ["Yol bulunamadi veya cok uzun.", PROMPT])
    terminal.command(vm, "rm /", ["Silinemedi: kok dizin silinemez.", PROMPT])
    terminal.command(vm, "mkdir /home/bos", ["Dizin olusturuldu.", PROMPT])
    terminal.command(vm, "rm /home/bos", ["Dizin silindi.", PROMPT])

    # kill: the desktop and unknown ids are refused in words.
    terminal.command(vm, "kill 1", ["Sonlandirilamadi: izin yok.", PROMPT])
    terminal.command(vm, "kill 999", ["Sonlandirilamadi: bulunamadi.", PROMPT])
    screen = terminal.command(vm, "kill x", ["Kullanim: kill <pid>", PROMPT])
    keep_screenshot(vm, screen, "console_commands.png")

    check_disk(vm, present=["landscape.png", "DALGA.PNG"], absent=["not.txt", "eski.txt", "gece.png", "bos"])
    moved = zarud(vm, "ls", str(vm.disk), "/tests")
    expect(b"gece.png" in moved.stdout, f"/tests/gece.png on the disk: {moved.stdout!r}")


# ---- Task manager ----

def console_rows_with(screen, text):
    return [r for r in range(CONSOLE_ROWS)
            if screen.has_text(CONSOLE_LEFT, CONSOLE_TOP + CONSOLE_ROW * r, text, CONSOLE_TEXT)]


def process_row(pid, name):
    """A process row's text up to its name (task_list.cpp's columns)."""
    return f"{pid:<6}{name}"


def end_from_task_manager(vm, window, rows, pid):
    """Selects the loop.bin row of PID, asks to end it and says yes; the
    message line's screen."""
    row = process_row(pid, "loop.bin")
    found = vm.wait_screen(lambda s: s.find_text(row, TEXT, rows) or s.find_text(row, WHITE, rows),
                           f"process {pid} in the table")
    click(vm, found[0] + 60, found[1] + 8)
    vm.wait_screen(lambda s: s.find_text(row, WHITE, rows), f"process {pid} selected")
    click(vm, *at(window, TASKS_END))
    question = f"Surec {pid} (loop.bin) sonlandirilsin mi?"
    screen = vm.wait_text(*at(window, TASKS_QUESTION), question, TEXT)
    click(vm, *at(window, TASKS_YES))
    vm.wait_screen(lambda s: not s.has_text(*at(window, TASKS_QUESTION), question, TEXT), "the question gone")
    return screen


@case(disk=APPS_DISK, smp=2, timeout=240)
def task_manager_ends_a_hanging_program(vm):
    vm.wait_line(LAST_LINE)
    terminal = terminal_ready(vm)
    vm.type_text("run /tests/loop.bin", pause=TYPING_PAUSE)
    vm.sendkey("ret")

    open_from_start_menu(vm, TASKS_ITEM)
    window = vm.wait_screen(finder(TASKS_TITLE, TASKS_WIDTH), "the task manager's window")
    rows = (window[0] + TASKS_ROWS[0], window[1] + TASKS_ROWS[1], TASKS_ROWS[2], TASKS_ROWS[3])
    sibling = vm.wait_screen(lambda s: next((pid for pid in range(2, 100) if s.find_text(
        process_row(pid, "loop.bin"), TEXT, rows) or s.find_text(process_row(pid, "loop.bin"), WHITE, rows)), None),
        "the terminal's loop.bin in the process table")

    # A second hanging program, started by the task manager itself.
    click(vm, *at(window, TASKS_FIELD))
    vm.type_text("/tests/loop.bin", pause=TYPING_PAUSE)
    click(vm, *at(window, TASKS_START))

    def started(screen):
        for pid in range(2, 100):
            if screen.has_text(*at(window, TASKS_MESSAGE), f"Baslatildi: loop.bin (surec {pid})", ACCENT):
                return pid
        return None
    child = vm.wait_screen(started, "the task manager's start message")
    expect(child != sibling, "two processes")

    # Its own child ends after the question.
    screen = end_from_task_manager(vm, window, rows, child)
    keep_screenshot(vm, screen, "task_manager_question.png")
    screen = vm.wait_text(*at(window, TASKS_MESSAGE), f"Surec {child} (loop.bin) sonlandirildi.", ACCENT)
    keep_screenshot(vm, screen, "task_manager_ended.png")
    vm.wait_line(f"[Islem] {child} (loop.bin) sonlandirildi: durum -9")
    vm.wait_screen(lambda s: not s.find_text(process_row(child, "loop.bin"), TEXT, rows)
                   and not s.find_text(process_row(child, "loop.bin"), WHITE, rows), "the child gone from the table")

    # The terminal's program is not the task manager's to end: refused in words.
    end_from_task_manager(vm, window, rows, sibling)
    screen = vm.wait_text(*at(window, TASKS_MESSAGE),
                          "Sonlandirilamadi: izin yok (yalnizca baslatan program veya masaustu).", ERROR)
    keep_screenshot(vm, screen, "task_manager_refused.png")
    expect(screen.find_text(process_row(sibling, "loop.bin"), WHITE, rows), "the terminal's loop.bin still listed")

    # The desktop's console may end any process.
    click(vm, *BARE)
    time.sleep(0.5)
    vm.sendkey("esc")
    vm.wait_text(12, 8, CONSOLE_HEADER, CONSOLE_TEXT)
    vm.type_text(f"kill {sibling}", pause=TYPING_PAUSE)
    vm.sendkey("ret")
    vm.wait_screen(lambda s: console_rows_with(s, f"Surec {sibling} sonlandirildi."), "the console's kill line")
    vm.wait_line(f"[Islem] {sibling} (loop.bin) sonlandirildi: durum -9")
    vm.sendkey("esc")
    vm.wait_screen(lambda s: not s.has_text(12, 8, CONSOLE_HEADER, CONSOLE_TEXT), "the desktop back")

    # The task manager's table lets it go; the terminal takes commands again.
    vm.wait_screen(lambda s: not s.find_text("loop.bin", TEXT, rows) and not s.find_text("loop.bin", WHITE, rows),
                   "no loop.bin left in the process table")
    click(vm, terminal.x + 300, terminal.y + 12)
    terminal.wait_rows(vm, PROMPT + "run /tests/loop.bin", [PROMPT], "the terminal's prompt after the program")
    terminal.command(vm, "echo devam", ["devam", PROMPT])


if __name__ == "__main__":
    main()
