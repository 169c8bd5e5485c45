"""The file manager, the task manager and the system information window,
opened from the desktop like a person would and checked on the screen.

The file manager (desktop icon "Dosyalar") lists the root and /apps with the
names and sizes that the host tool reads from the same disk, creates a
directory, refuses a second one of the same name with a visible message,
goes into it and back up with Enter and Backspace, and makes an empty file
that Enter opens in the notepad and in its own viewer. The task manager (icon
"Gorevler") shows the totals, the desktop's process and its own row and the
desktop's thread; the system information window (start menu) shows the
processor, the disk and the screen and keeps its uptime running; the task
manager, brought forward from its task button, then lists the new process.
Every window closes with Escape and its task button goes away.

A window's place depends on its process id, so each is found by its title;
the offsets below are the layouts of user/apps/*/ relative to the window's
corner."""

import subprocess

from harness import CaseFailure, build_dir, case, close_box, expect, main, pointer_at, window_corner

LAST_LINE = "Masaustu baslatiliyor. Sistem konsolu: ESC | gunluk: dmesg"
WIDTH, HEIGHT = 1024, 768
TASKBAR_Y = 730
USABLE = HEIGHT - 38
MENU_Y = 254
MID = 0x808080
TEXT = 0x101010
WHITE = 0xFFFFFF
ACCENT = 0x35543A
ERROR = 0x800000
HINT = 0x606060

FILES_ICON = (44, 127)            # desktop icon 1, click area x 18..71, y 96..159
TASKS_ICON = (44, 275)            # desktop icon 3, y 244..307
START = (50, TASKBAR_Y + 19)
SYSTEM_ITEM = (130, MENU_Y + 8 + 38 * 5 + 17)   # start-menu row of application 6
AWAY = (1010, 700)                # bare background, right of every window
TASKBAR_BOX = (104, TASKBAR_Y + 3, WIDTH - 104 - 130, 32)

# Window sizes asked by the applications.
FILES_SIZE = (700, 460)
TASKS_SIZE = (720, 560)
SYSTEM_SIZE = (560, 350)
CLIENT = (6, 30)

# File manager layout (from the window corner).
PATH_AT = (12, 36)
ROW_X, ROW_Y, ROW_STEP = 18, 78, 18
TYPE_X = 234
SIZE_RIGHT = 378
LIST_ROWS = 16
NEW_DIRECTORY_BUTTON = (324, 388)
NEW_FILE_BUTTON = (430, 388)
VIEW_TITLE_AT = (396, 56)
VIEW_TEXT_AT = (398, 78)
MESSAGE_AT = (12, 408)

# Task manager layout.
TOTALS_AT = (14, 38)
PROCESS_HEADING_AT = (14, 60)
PROCESS_ROWS_AT = (20, 100)
THREAD_HEADING_AT = (14, 238)
THREAD_ROWS_AT = (20, 278)

# System information layout: value of line i at (182, 70 + 24 i).
VALUE_X, VALUE_Y, VALUE_STEP = 182, 70, 24


def desktop_ready(vm):
    vm.wait_line(LAST_LINE)
    vm.wait_screen(lambda s: s.pixel(WIDTH - 126, HEIGHT - 35) == MID
                   and s.has_text(40, TASKBAR_Y + 11, "Baslat", TEXT), "the desktop's first picture")


def click(vm, x, y):
    """Points at (x, y), waits until the pointer is drawn there (a program
    busy with its first pictures may lose a burst of mouse packets; the
    pointer is then moved again) and clicks."""
    for attempt in range(3):
        vm.point_at(x, y)
        try:
            vm.wait_screen(pointer_at(x, y), f"the pointer at ({x}, {y})", timeout=10)
            break
        except CaseFailure:
            if attempt == 2:
                raise
    vm.click()


def window_finder(title, size):
    """A function of a screenshot giving the window's corner, found by its
    title in white at one of the places the kernel's cascade gives it."""
    return lambda screen: window_corner(screen, title, size[0], WHITE)


def task_button(label):
    return lambda screen: screen.find_text(label, TEXT, TASKBAR_BOX)


def pointer_away(vm):
    """Moves the pointer over the bare background, off every task button."""
    vm.point_at(*AWAY)


def task_button_check(label):
    return lambda screen: None if task_button(label)(screen) else f"no task button {label!r}"


def at(window, offset):
    return window[0] + offset[0], window[1] + offset[1]


def region(screen, box):
    x, y, w, h = box
    return b"".join(screen.rgb[((y + r) * screen.width + x) * 3:((y + r) * screen.width + x + w) * 3]
                    for r in range(h))


def keep(vm, screen, name):
    if vm.build.is_dir():
        vm.artefacts.mkdir(parents=True, exist_ok=True)
        screen.save_png(vm.artefacts / name)


def text_problem(screen, x, y, text, color, what):
    """None when TEXT in COLOR is drawn at (x, y), else what is missing."""
    return None if screen.has_text(x, y, text, color) else f"{what}: {text!r} at ({x}, {y})"


def wait_for(vm, checks, what):
    """Waits until a screenshot passes every check (a function of the screen
    giving a problem text or None) and returns that screenshot. Waiting on
    the whole picture matters: the kernel writes a frame to the screen
    pixel by pixel, so one screenshot can show half of it."""
    last = []

    def passed(screen):
        last[:] = [problem for problem in (check(screen) for check in checks) if problem]
        return None if last else screen
    try:
        return vm.wait_screen(passed, what)
    except CaseFailure as failure:
        raise CaseFailure(f"{failure}; still wrong: {'; '.join(last)}") from None


def text_check(x, y, text, color, what):
    return lambda screen: text_problem(screen, x, y, text, color, what)


def found_check(text, color, box, what):
    return lambda screen: None if screen.find_text(text, color, box) else f"{what}: {text!r} not in {box}"


# ---- File manager ----------------------------------------------------------


def disk_listing(path):
    """(name, is_directory, size) of a directory of the default disk, in the
    file manager's order: directories first, then files, each by name."""
    tool = build_dir() / "tools" / "zarud" / "zarud"
    out = subprocess.run([str(tool), "ls", str(build_dir() / "disk.img"), path],
                         capture_output=True, check=True, text=True).stdout
    entries = []
    for line in out.splitlines():
        kind, size, name = line.split(None, 2)
        entries.append((name.rstrip("/"), kind == "d", int(size)))
    return sorted(entries, key=lambda e: (not e[1], e[0].encode()))


def size_text(size):
    if size < 1024:
        return f"{size} B"
    unit, suffix = (1024 * 1024, "MiB") if size >= 1024 * 1024 else (1024, "KiB")
    return f"{size // unit},{(size % unit) * 10 // unit} {suffix}"


def row_checks(window, entries, selected):
    """Rows of the list from the top: name, type and size; the selected one
    in white on the selection bar."""
    checks = []
    for row, (name, directory, size) in enumerate(entries[:LIST_ROWS]):
        colour = WHITE if row == selected else TEXT
        y = window[1] + ROW_Y + row * ROW_STEP
        checks.append(text_check(window[0] + ROW_X, y, name, colour, f"row {row}"))
        if name == "..":
            continue
        checks.append(text_check(window[0] + TYPE_X, y, "Dizin" if directory else "Dosya", colour,
                                 f"type of {name}"))
        size_label = "-" if directory else size_text(size)
        checks.append(text_check(window[0] + SIZE_RIGHT - 8 * len(size_label), y, size_label, colour,
                                 f"size of {name}"))
    return checks


@case(disk="default", smp=1, timeout=180)
def file_manager_lists_apps(vm):
    desktop_ready(vm)
    click(vm, *FILES_ICON)
    find = window_finder("Dosya Yoneticisi", FILES_SIZE)
    window = vm.wait_screen(find, "the file manager's window with its title")

    def path_check(path):
        # The blank after the path shows that nothing follows it.
        return text_check(*at(window, PATH_AT), f"Yol: {path} ", TEXT, "the path line")

    def row_check(row, name, colour, what):
        return text_check(window[0] + ROW_X, window[1] + ROW_Y + row * ROW_STEP, name, colour, what)

    screen = wait_for(vm, [path_check("/"), *row_checks(window, disk_listing("/"), selected=0),
                           text_check(*at(window, (284, 380)), "Yeni dizin", TEXT, "the button"),
                           task_button_check("Dosyalar")], "the root listed")
    keep(vm, screen, "file_manager.png")

    # Enter opens the selected "apps": ".." and every program of the disk.
    apps = disk_listing("/apps")
    expect(any(name == "file_manager.bin" for name, _, _ in apps), f"/apps on the disk: {apps}")
    vm.sendkey("ret")
    screen = wait_for(vm, [path_check("/apps"), *row_checks(window, [("..", True, 0)] + apps, selected=0)],
                      "/apps listed")
    keep(vm, screen, "file_manager_apps.png")

    # A new directory from a typed name, selected in the list (grey while
    # the name field has the keys); the same name again is refused.
    vm.type_text("deneme")
    click(vm, *at(window, NEW_DIRECTORY_BUTTON))
    wait_for(vm, [text_check(*at(window, MESSAGE_AT), "Dizin olusturuldu: deneme", ACCENT, "the message"),
                  row_check(1, "deneme", WHITE, "the new directory"),
                  lambda s: None if s.pixel(window[0] + 16, window[1] + 96) == MID else "grey selection"],
             "the directory created")
    vm.type_text("deneme")
    click(vm, *at(window, NEW_DIRECTORY_BUTTON))
    wait_for(vm, [text_check(*at(window, MESSAGE_AT), "Dizin olusturulamadi. Bu ad zaten var.", ERROR,
                             "the message")], "the second directory refused")
    # The refused name stays in the field to be edited; erase it.
    for _ in "deneme":
        vm.sendkey("backspace")

    # Tab back to the list, into the new directory and up twice.
    vm.sendkey("tab")
    vm.sendkey("ret")
    wait_for(vm, [path_check("/apps/deneme"), row_check(0, "..", WHITE, "the only row"),
                  row_check(1, " " * 8, TEXT, "no second row")], "the new directory opened")
    vm.sendkey("backspace")
    wait_for(vm, [path_check("/apps"), row_check(1, "deneme", WHITE, "the directory come from")], "back in /apps")
    vm.sendkey("backspace")
    wait_for(vm, [path_check("/"), row_check(0, "apps", WHITE, "the directory come from")], "back at the root")

    # An empty file made at the root and opened in the viewer.
    vm.type_text("not.txt")
    click(vm, *at(window, NEW_FILE_BUTTON))
    roots = len(disk_listing("/"))
    wait_for(vm, [text_check(*at(window, MESSAGE_AT), "Dosya olusturuldu: not.txt", ACCENT, "the message"),
                  row_check(roots, "not.txt", WHITE, "the new file")], "the file created")
    vm.sendkey("tab")
    vm.sendkey("ret")
    # Opening a text file starts the notepad with it; closed again, the
    # file manager's viewer shows its lines.
    find_notepad = window_finder("Not Defteri", (600, 440))
    notepad = vm.wait_screen(find_notepad, "the notepad opened with the file")
    wait_for(vm, [text_check(notepad[0] + 70, notepad[1] + 38, "/not.txt", TEXT, "the notepad's path")],
             "the file in the notepad")
    click(vm, *close_box(notepad, 600))
    pointer_away(vm)
    vm.wait_screen(lambda s: find_notepad(s) is None, "the notepad closed")
    wait_for(vm, [text_check(*at(window, VIEW_TITLE_AT), "Gorunum: not.txt (0 B) ", HINT, "the viewer's title"),
                  text_check(*at(window, VIEW_TEXT_AT), "(bos dosya)", HINT, "the viewer")], "the file viewed")

    # Escape ends nothing; the close box closes the window.
    vm.sendkey("esc")
    click(vm, *close_box(window, FILES_SIZE[0]))
    pointer_away(vm)
    vm.wait_screen(lambda s: find(s) is None, "the file manager's window gone")
    vm.wait_screen(lambda s: task_button("Dosyalar")(s) is None, "its task button gone")


# ---- Task manager and system information ----------------------------------


@case(disk="default", smp=2, timeout=180)
def task_manager_and_system_info(vm):
    desktop_ready(vm)
    click(vm, *TASKS_ICON)
    find_tasks = window_finder("Gorev Yoneticisi", TASKS_SIZE)
    tasks = vm.wait_screen(find_tasks, "the task manager's window with its title")
    tx, ty = tasks
    totals_box = (tx + 14, ty + 38, 690, 16)
    process_box = (tx + 20, ty + 100, 600, 7 * 18)
    thread_box = (tx + 20, ty + 278, 600, 13 * 18)
    screen = wait_for(vm, [
        text_check(*at(tasks, PROCESS_ROWS_AT), "1     Masaustu", TEXT, "the desktop's process row"),
        found_check("Gorev Yoneticisi", ACCENT, process_box, "the task manager's own process row"),
        found_check("DIDED masaustu", TEXT, thread_box, "the desktop's thread"),
        text_check(*at(tasks, TOTALS_AT), "Bellek: ", TEXT, "the totals"),
        found_check(" MiB bos | Cekirdek heap: ", TEXT, totals_box, "memory and heap"),
        found_check("| Islemci: 2", TEXT, totals_box, "two processors"),
        text_check(*at(tasks, PROCESS_HEADING_AT), "Surecler: ", ACCENT, "the active process table"),
        text_check(*at(tasks, THREAD_HEADING_AT), "Threadler: ", TEXT, "the thread table"),
        task_button_check("Gorevler"),
    ], "the task manager's tables")
    keep(vm, screen, "task_manager.png")
    # Tab makes the thread table the one that scrolls.
    vm.sendkey("tab")
    wait_for(vm, [text_check(*at(tasks, THREAD_HEADING_AT), "Threadler: ", ACCENT, "the thread table")],
             "the thread table active")

    # System information from the start menu.
    click(vm, *START)
    vm.wait_pixel(20, MENU_Y + 100, ACCENT)
    click(vm, *SYSTEM_ITEM)
    find_system = window_finder("Sistem Bilgisi", SYSTEM_SIZE)
    system = vm.wait_screen(find_system, "the system information window with its title")

    def value_at(line):
        return system[0] + VALUE_X, system[1] + VALUE_Y + VALUE_STEP * line

    brand = vm.cpu_property("model-id").strip() or vm.cpu_property("vendor")
    screen = wait_for(vm, [
        text_check(*value_at(0), brand[:40], TEXT, "the processor"),
        text_check(*value_at(3), "2 ", TEXT, "the processor count"),
        found_check(" surec, ", TEXT, (*value_at(6), 120, 16), "processes and threads"),
        text_check(*value_at(8), "ZARUD bagli", TEXT, "the disk state"),
        text_check(*value_at(9), "1024 x 768", TEXT, "the screen"),
        task_button_check("Sistem"),
    ], "the system information")
    keep(vm, screen, "system_info.png")
    uptime = (*value_at(7), 120, 16)
    before = region(screen, uptime)
    vm.wait_screen(lambda s: region(s, uptime) != before, "the uptime moving on")

    # The task manager brought forward lists the new process.
    pointer_away(vm)
    button = vm.wait_screen(task_button("Gorevler"), "the task manager's task button")
    click(vm, button[0] + 4, button[1] + 4)
    wait_for(vm, [found_check("Sistem Bilgisi", TEXT, process_box, "the new process")], "the new process listed")

    vm.sendkey("esc")
    click(vm, *close_box(tasks, TASKS_SIZE[0]))
    pointer_away(vm)
    vm.wait_screen(lambda s: find_tasks(s) is None, "the task manager's window gone")
    vm.wait_screen(lambda s: task_button("Gorevler")(s) is None, "its task button gone")

    pointer_away(vm)
    button = vm.wait_screen(task_button("Sistem"), "the system information's task button")
    click(vm, button[0] + 4, button[1] + 4)
    vm.wait_screen(lambda s: s.has_text(system[0] + 9, system[1] + 7, "Sistem Bilgisi", WHITE)
                   and s.pixel(system[0] + 6, system[1] + 6) == ACCENT, "system information focused")
    vm.sendkey("esc")
    click(vm, *close_box(system, SYSTEM_SIZE[0]))
    pointer_away(vm)
    vm.wait_screen(lambda s: find_system(s) is None, "the system information window gone")
    vm.wait_screen(lambda s: task_button("Sistem")(s) is None, "its task button gone")


if __name__ == "__main__":
    main()
