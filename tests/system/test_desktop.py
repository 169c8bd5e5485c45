"""The desktop shell on the screen, driven like a person would: the first
picture, the start menu, the information window, the right-click menu,
console mode and power-off.

These cases boot the real image with a disk that has the system's
directories but no programs, icons or wallpapers (build/desktoptest.img),
so the plain background and the fallback pictures are seen and no
application window covers the desktop."""

import re

from harness import build_dir, case, expect, main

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


if __name__ == "__main__":
    main()
