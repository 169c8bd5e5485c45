"""The desktop shell on the screen, driven like a person would: the first
picture, the start menu, the information window, the right-click menu,
console mode and power-off.

Most cases boot the real image with a disk that has the system's
directories but no programs, icons or wallpapers (build/desktoptest.img),
so the plain background and the fallback pictures are seen and no
application window covers the desktop. The cases at the end boot the
default disk, where the terminal opens at boot: the menus, dialogs, the
information window and the console lie above it, a click into it closes
a menu, seven windows all show their title bars and an eighth start says
why it cannot open, and the focus passes on visibly."""

import re

from harness import (build_dir, case, close_box, expect, main, minimise_box, pointer_at, title_bar_active,
                     window_corner)

DISK = build_dir() / "desktoptest.img"
LAST_LINE = "Masaustu baslatiliyor. Sistem konsolu: ESC | gunluk: dmesg"

WIDTH, HEIGHT = 1024, 768
TASKBAR_Y = 730
MENU_Y = 254                       # max(768, 514) - 514
BACKGROUND = 0x012A11
FACE = 0xC0C0C0
WHITE = 0xFFFFFF
LIGHT = 0xDFDFDF
DARK = 0x404040
MID = 0x808080
TEXT = 0x101010
ACCENT = 0x35543A
MONOGRAM_FACE = 0x11110F
CONSOLE_TEXT = 0xC0FFC0

START = (50, TASKBAR_Y + 19)
ABOUT_ITEM = (100, MENU_Y + 350 + 17)
POWER_ITEM = (100, MENU_Y + 426 + 17)
# The information window on a 1024 x 768 screen.
ABOUT_X, ABOUT_Y = (WIDTH - 660) // 2, (HEIGHT - 400 - 38) // 2


def pixel_is(screen, x, y, color, what):
    got = screen.pixel(x, y)
    expect(got == color, f"{what}: pixel ({x}, {y}) is {got:06X}, expected {color:06X}")


def desktop_ready(vm):
    """Waits for the first complete picture: the clock is drawn last."""
    vm.wait_line(LAST_LINE)
    return vm.wait_screen(lambda s: s if s.pixel(WIDTH - 126, HEIGHT - 35) == MID
                          and s.has_text(40, TASKBAR_Y + 11, "Baslat", TEXT) else None,
                          "the desktop's first picture")


def start_menu_shown(screen):
    """The accent strip's lower end, below the desktop icons."""
    return screen.pixel(30, MENU_Y + 440) == ACCENT


@case(disk=str(DISK), smp=2, timeout=90)
def first_picture(vm):
    screen = desktop_ready(vm)
    for x, y in ((500, 300), (900, 100), (200, 600)):
        pixel_is(screen, x, y, BACKGROUND, "background")
    # The taskbar: face, raised edges along its top and bottom.
    pixel_is(screen, 500, TASKBAR_Y + 20, FACE, "taskbar face")
    pixel_is(screen, 500, TASKBAR_Y, WHITE, "taskbar outer light edge")
    pixel_is(screen, 500, TASKBAR_Y + 1, LIGHT, "taskbar inner light edge")
    pixel_is(screen, 500, HEIGHT - 1, DARK, "taskbar outer dark edge")
    pixel_is(screen, 500, HEIGHT - 2, MID, "taskbar inner dark edge")
    # The start button with its monogram and text.
    pixel_is(screen, 5, TASKBAR_Y + 3, WHITE, "start button raised")
    pixel_is(screen, 13, TASKBAR_Y + 15, MONOGRAM_FACE, "start button monogram")
    expect(screen.has_text(40, TASKBAR_Y + 11, "Baslat", TEXT), "'Baslat' on the start button")
    # The clock: a sunken panel at (898, 733) with a time or "Saat yok".
    pixel_is(screen, 898, 733, MID, "clock panel sunken edge")
    pixel_is(screen, 899, 734, DARK, "clock panel inner edge")
    time = screen.find_text(":", TEXT, (898 + 28, TASKBAR_Y + 3, 70, 16))
    expect(time is not None or screen.has_text(898 + 28, TASKBAR_Y + 11, "Saat yok", TEXT),
           "the clock shows a time")
    # The terminal has a task button from its start; it could not start
    # here, so the button goes again.
    vm.wait_screen(lambda s: s.count(FACE, (106, TASKBAR_Y + 4, 780, 30)) == 780 * 30,
                   "no task buttons once the terminal failed to start")
    # The icons: the monogram at (20, 23), the fallback pictures and labels.
    pixel_is(screen, 20, 23, WHITE, "monogram's raised corner")
    pixel_is(screen, 24, 50, MONOGRAM_FACE, "monogram face")
    expect(screen.has_text(16, 64, "DIDED", WHITE), "the monogram's label")
    expect(screen.has_text(16, 22 + 74 + 42, "Dosyalar", WHITE), "the folder icon's label")
    expect(screen.has_text(16, 22 + 74 * 4 + 58, "Avcisi", WHITE), "the second line of the last label")


@case(disk=str(DISK), smp=2, mem=256, timeout=90)
def start_menu_and_information_window(vm):
    desktop_ready(vm)
    vm.click_at(*START)
    screen = vm.wait_screen(lambda s: s if start_menu_shown(s) else None, "the start menu")
    pixel_is(screen, 5, TASKBAR_Y + 3, MID, "start button sunken while the menu is open")
    expect(screen.has_text(24, MENU_Y + 15, "D", WHITE), "the strip's letters")
    for label in ("Dosyalar", "Konsol", "DIDED Hakkinda", "Bilgisayari Kapat"):
        expect(screen.find_text(label, TEXT, (51, MENU_Y, 162, 468)), f"menu item {label!r}")

    vm.click_at(600, 300)
    vm.wait_screen(lambda s: s if s.pixel(30, MENU_Y + 440) == BACKGROUND else None,
                   "the start menu closed by a click outside")

    vm.click_at(*START)
    vm.wait_screen(lambda s: s if start_menu_shown(s) else None, "the start menu again")
    vm.click_at(*ABOUT_ITEM)
    title = "DIDED - Sistem bilgisi ve yetenekler"
    # The menu closes as the window opens (waited for together: a
    # screenshot may catch the screen while a frame is being shown).
    screen = vm.wait_screen(lambda s: s if s.has_text(ABOUT_X + 9, ABOUT_Y + 7, title, WHITE)
                            and not start_menu_shown(s) else None, "the information window")
    memory = re.compile(r"Bellek: (\d+) MiB toplam, (\d+) MiB bos")
    found = None
    for total in range(256, 200, -1):
        prefix = f"Bellek: {total} MiB toplam, "
        if screen.has_text(ABOUT_X + 20, ABOUT_Y + 120, prefix, TEXT):
            found = total
            break
    expect(found is not None and memory.pattern, "the memory line")
    # Frames below 1 MiB and the kernel's reserved areas are not managed:
    # the total is the machine's memory, rounded down, less a little.
    expect(248 <= found <= 256, f"memory total {found} MiB for a 256 MiB machine")
    expect(screen.has_text(ABOUT_X + 20, ABOUT_Y + 96, "Mimari: i386, 32-bit | SMP destegi", TEXT),
           "the architecture line")
    expect(screen.has_text(ABOUT_X + 20, ABOUT_Y + 264, "Grafik: 1024 x 768 framebuffer, coklu pencere", TEXT),
           "the graphics line")
    expect(screen.has_text(ABOUT_X + 20, ABOUT_Y + 304, "Durum: ZARUD kok dizini bagli ve erisilebilir", ACCENT),
           "the file-system line")
    # Any click closes it.
    vm.click_at(700, 200)
    vm.wait_screen(lambda s: s if not s.has_text(ABOUT_X + 9, ABOUT_Y + 7, title, WHITE) else None,
                   "the information window closed")


@case(disk=str(DISK), smp=2, timeout=90)
def context_menu_and_console_mode(vm):
    desktop_ready(vm)
    # A right click near the lower right corner: the menu ends at the
    # screen's right edge, just above the taskbar.
    vm.click_at(1020, 725, button=2)
    x, y = WIDTH - 176, TASKBAR_Y - 38
    screen = vm.wait_screen(lambda s: s if s.pixel(x, y) == WHITE and s.pixel(WIDTH - 1, y + 10) == DARK
                            else None, "the right-click menu")
    label = screen.find_text("Ekran ayarlari", TEXT, (x, y, 176, 38))
    expect(label is not None, "'Ekran ayarlari' in the menu")
    pixel_is(screen, x - 1, y + 10, BACKGROUND, "nothing left of the menu")
    # Escape closes it; Escape on the bare desktop enters console mode.
    vm.sendkey("esc")
    vm.wait_pixel(x + 20, y + 20, BACKGROUND)
    vm.sendkey("esc")
    vm.wait_text(12, 8, "DIDED KONSOLU - ESC: masaustune don", CONSOLE_TEXT)
    vm.sendkey("esc")
    desktop_ready(vm)


@case(disk=str(DISK), smp=2, timeout=90, pause_on_poweroff=True)
def power_off_from_the_start_menu(vm):
    desktop_ready(vm)
    vm.click_at(*START)
    vm.wait_screen(lambda s: s if start_menu_shown(s) else None, "the start menu")
    vm.click_at(*POWER_ITEM)
    vm.wait_poweroff()


@case(disk=str(DISK), smp=2, timeout=90, qemu_args=("-machine", "acpi=off"))
def power_off_without_acpi_shows_the_error(vm):
    desktop_ready(vm)
    vm.click_at(*START)
    vm.wait_screen(lambda s: s if start_menu_shown(s) else None, "the start menu")
    vm.click_at(*POWER_ITEM)
    x, y = (WIDTH - 360) // 2, (HEIGHT - 150) // 2
    vm.wait_text(x + 14, y + 42, "ACPI kapatma bilgisi bulunamadi.", TEXT)
    vm.click_at(100, 500)
    vm.wait_pixel(x + 20, y + 45, BACKGROUND)


# ---- Above the application windows (the default disk) ----------------------

TERMINAL_WIDTH = 640
HEADER = "DIDED KONSOLU - ESC: masaustune don"
DIDED_ICON = (44, 53)
BARE = (960, 620)                   # background right of every window
AWAY = (1010, 700)
TASKBAR_BOX = (104, TASKBAR_Y + 3, WIDTH - 104 - 130, 32)
# The applications started from the start menu, with their window widths.
APPS = [(1, "Dosya Yoneticisi", 700), (3, "Gorev Yoneticisi", 720), (4, "Hesap Makinesi", 270),
        (5, "Not Defteri", 600), (6, "Sistem Bilgisi", 560), (7, "Saat ve Takvim", 540)]


def app_row(app_id):
    return (100, MENU_Y + 8 + 38 * (app_id - 1) + 17)


def terminal_ready(vm):
    desktop_ready(vm)
    return vm.wait_screen(lambda s: window_corner(s, "Terminal", TERMINAL_WIDTH), "the terminal's window")


def open_start_menu(vm):
    vm.click_at(*START)
    vm.wait_screen(start_menu_shown, "the start menu")


def start_app(vm, app_id, title, width):
    """Starts APP_ID from the start menu; the corner of its focused window."""
    open_start_menu(vm)
    vm.click_at(*app_row(app_id))

    def focused(screen):
        corner = window_corner(screen, title, width)
        return corner if corner and title_bar_active(screen, corner) else None
    return vm.wait_screen(focused, f"the focused window {title!r}")


def settled(vm):
    """Moves the pointer off every window and waits until it is drawn
    there: the desktop has handled every mouse event before."""
    vm.point_at(*AWAY)
    return vm.wait_screen(lambda s: s if pointer_at(*AWAY)(s) else None, "the pointer moved away")


@case(disk="default", smp=2, timeout=180)
def menus_and_dialogs_above_the_terminal(vm):
    term = terminal_ready(vm)
    # The start menu over the terminal, whole: its longest label included.
    calculator_row = (51, MENU_Y + 8 + 38 * 3, 162, 34)
    open_start_menu(vm)
    vm.wait_screen(lambda s: s.find_text("Hesap Makinesi", TEXT, calculator_row), "'Hesap Makinesi' whole")
    # Escape closes it and the terminal shows there again.
    vm.sendkey("esc")
    vm.wait_screen(lambda s: not start_menu_shown(s) and window_corner(s, "Terminal", TERMINAL_WIDTH) == term,
                   "the start menu closed by Escape")
    # A click into the terminal closes an open menu; the terminal has the focus.
    open_start_menu(vm)
    vm.click_at(term[0] + 300, term[1] + 200)
    vm.wait_screen(lambda s: not start_menu_shown(s) and title_bar_active(s, term),
                   "the menu closed by a click into the terminal")

    # The right-click menu over the terminal, and the wallpaper dialog it opens.
    vm.click_at(*BARE)
    vm.wait_screen(lambda s: not title_bar_active(s, term), "the desktop focused")
    vm.click_at(300, 200, button=2)
    vm.wait_screen(lambda s: s.find_text("Ekran ayarlari", TEXT, (300, 200, 176, 38)), "the right-click menu")
    vm.click_at(340, 219)
    dialog = (252, 155, 520, 420)
    vm.wait_screen(lambda s: s.has_text(dialog[0] + 9, dialog[1] + 7, "DIDED - Ekran ayarlari", WHITE)
                   and s.find_text("Uygula", TEXT, dialog), "the wallpaper dialog over the terminal")
    vm.sendkey("esc")
    vm.wait_screen(lambda s: not s.has_text(dialog[0] + 9, dialog[1] + 7, "DIDED - Ekran ayarlari", WHITE)
                   and window_corner(s, "Terminal", TERMINAL_WIDTH) == term, "the wallpaper dialog closed")

    # A double click on the DIDED icon leaves the information window open;
    # it says the disk is writable.
    vm.click_at(*DIDED_ICON)
    vm.click()
    screen = settled(vm)
    title = "DIDED - Sistem bilgisi ve yetenekler"
    expect(screen.has_text(ABOUT_X + 9, ABOUT_Y + 7, title, WHITE), "the information window open and whole")
    expect(screen.find_text("okunur ve yazilir", TEXT, (ABOUT_X, ABOUT_Y + 236, 660, 24)) is not None,
           "the mounted disk is writable")
    expect(screen.find_text("salt okunur", TEXT, (ABOUT_X, ABOUT_Y + 236, 660, 24)) is None, "not read-only")
    vm.sendkey("esc")
    vm.wait_screen(lambda s: not s.has_text(ABOUT_X + 9, ABOUT_Y + 7, title, WHITE), "the window closed by Escape")

    # The start menu by keyboard: Down four times and Enter start the calculator.
    open_start_menu(vm)
    for _ in range(4):
        vm.sendkey("down")
    vm.sendkey("ret")

    def calculator(screen):
        corner = window_corner(screen, "Hesap Makinesi", 270)
        return corner if corner and title_bar_active(screen, corner) and not start_menu_shown(screen) else None
    vm.wait_screen(calculator, "the calculator started from the keyboard")


@case(disk="default", smp=2, timeout=150)
def console_covers_every_window(vm):
    term = terminal_ready(vm)
    vm.click_at(*BARE)
    vm.wait_screen(lambda s: not title_bar_active(s, term), "the desktop focused")
    box = (term[0], term[1], TERMINAL_WIDTH, 420)

    def picture(screen):
        return [screen.pixel(x, y) for y in range(box[1], box[1] + box[3], 7) for x in range(box[0], box[0] + box[2], 7)]
    before = picture(settled(vm))
    vm.sendkey("esc")
    vm.wait_screen(lambda s: s.has_text(12, 8, HEADER, CONSOLE_TEXT) and window_corner(s, "Terminal", TERMINAL_WIDTH)
                   is None and s.pixel(term[0] + 320, term[1] + 400) == 0x000000, "the console over the terminal")
    # Clicks in console mode stay with the console: it still shows after one.
    vm.click_at(term[0] + 300, term[1] + 200)
    expect(settled(vm).has_text(12, 8, HEADER, CONSOLE_TEXT), "the console after a click where the terminal is")
    vm.sendkey("esc")
    vm.wait_screen(lambda s: not s.has_text(12, 8, HEADER, CONSOLE_TEXT)
                   and window_corner(s, "Terminal", TERMINAL_WIDTH) == term, "the terminal back")
    expect(picture(settled(vm)) == before, "the terminal given back unchanged")


@case(disk="default", smp=2, mem=256, timeout=300)
def seven_windows_and_an_eighth(vm):
    corners = {"Terminal": (terminal_ready(vm), TERMINAL_WIDTH)}
    for app_id, title, width in APPS:
        corners[title] = (start_app(vm, app_id, title, width), width)
    screen = settled(vm)
    for title, (corner, width) in corners.items():
        expect(window_corner(screen, title, width) == corner, f"the title bar of {title!r} in sight")
        expect(corner[0] + width <= WIDTH, f"{title!r} wholly on the screen")
    vm.artefacts.mkdir(parents=True, exist_ok=True)
    screen.save_png(vm.artefacts / "seven.png")

    # An eighth start: the dialog on top, no task button.
    open_start_menu(vm)
    vm.click_at(*app_row(8))
    screen = vm.wait_text(346, 351, "Pencere acilamadi: en fazla 7 pencere", TEXT)
    expect(screen.has_text(332 + 9, 309 + 7, "DIDED - Pencere", WHITE), "the dialog's title")
    expect(screen.find_text("Donustur", TEXT, TASKBAR_BOX) is None, "no task button for the converter")
    vm.sendkey("esc")
    screen = vm.wait_screen(lambda s: s if not s.has_text(346, 351, "Pencere acilamadi", TEXT) else None,
                            "the dialog closed")
    expect(screen.find_text("Donustur", TEXT, TASKBAR_BOX) is None, "still no task button for the converter")


@case(disk="default", smp=2, timeout=180)
def focus_passes_to_the_next_window(vm):
    term = terminal_ready(vm)
    prompt_box = (term[0], term[1], TERMINAL_WIDTH, 420)
    prompt = vm.wait_screen(lambda s: s.find_text("dided:/> ", CONSOLE_TEXT, prompt_box), "the terminal's prompt")

    def caret(screen):
        # The block caret right after the prompt, in the text colour.
        return screen.pixel(prompt[0] + 9 * 8 + 4, prompt[1] + 8) == CONSOLE_TEXT
    vm.wait_screen(lambda s: title_bar_active(s, term) and caret(s), "the focused terminal with its caret")
    calculator = start_app(vm, 4, "Hesap Makinesi", 270)
    vm.wait_screen(lambda s: not title_bar_active(s, term) and not caret(s),
                   "the terminal shows it lost the focus: title bar and caret")

    # Minimised: the terminal takes the focus, visibly, and typing reaches it.
    vm.click_at(*minimise_box(calculator, 270))
    vm.wait_screen(lambda s: title_bar_active(s, term) and window_corner(s, "Hesap Makinesi", 270) is None,
                   "the focus with the terminal after the minimise")
    vm.type_text("ver")
    vm.wait_screen(lambda s: s.find_text("dided:/> ver", CONSOLE_TEXT, prompt_box), "typing in the terminal")

    # Brought back by its task button and closed: the terminal again.
    button = vm.wait_screen(lambda s: s.find_text("Hesap", TEXT, TASKBAR_BOX), "the calculator's task button")
    vm.click_at(button[0] + 4, button[1] + 4)
    vm.wait_screen(lambda s: window_corner(s, "Hesap Makinesi", 270) == calculator
                   and title_bar_active(s, calculator) and not title_bar_active(s, term), "the calculator back")
    vm.click_at(*close_box(calculator, 270))
    vm.wait_screen(lambda s: title_bar_active(s, term) and window_corner(s, "Hesap Makinesi", 270) is None,
                   "the focus with the terminal after the close")
    vm.type_text("x")
    vm.wait_screen(lambda s: s.find_text("dided:/> verx", CONSOLE_TEXT, prompt_box), "typing in the terminal again")


if __name__ == "__main__":
    main()
