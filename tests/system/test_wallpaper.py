"""The desktop's wallpaper on the screen and the wallpaper dialog, driven like
a person would: the start-up picture "/home/landscape.png" checked pixel by
pixel against the generated file as the desktop's `cover` scaling maps it,
the dialog opened from the right-click menu ("Ekran ayarlari") with the PNG
files of /home listed, Escape and "Iptal" leaving the wallpaper as it was,
another picture chosen with the arrow keys and Enter, and the first one
chosen back with a click on its row and "Uygula". With an empty /home the
dialog says so and "Uygula" shows the error line; without /system/icons the
desktop draws its fallback pictures.

Disks (user/tests/wallpaper.cmake): wallpaperart.img holds the generated
wallpapers and a directory named like a picture, and no programs, so no
application window covers the dialog; wallpapertest.img has only an empty
/home."""

from pathlib import Path

from harness import build_dir, case, expect, main
from pngread import cover_source, read_png

ART = build_dir() / "tools" / "assets" / "artwork" / "home"
WALLPAPERS = ("landscape.png", "gece.png", "deniz.png", "DALGA.PNG")  # as on wallpaperart.img
NOT_LISTED = "klasor.png"  # a directory

LAST_LINE = "Masaustu baslatiliyor. Sistem konsolu: ESC | gunluk: dmesg"
WIDTH, HEIGHT = 1024, 768
TASKBAR_Y = 730
BACKGROUND = 0x012A11
WHITE = 0xFFFFFF
TEXT = 0x101010
HINT = 0x606060
ERROR = 0x800000
SELECTION = 0x000080

# The right-click menu, opened with the pointer at MENU_AT: its text button
# (x + 3, y + 3, 170, 32) with the label centred. Below the dialog, so the
# pointer left there covers none of the dialog's text.
MENU_AT = (400, 600)
MENU_LABEL = (MENU_AT[0] + 3 + (170 - 14 * 8) // 2, MENU_AT[1] + 3 + 8)
# The dialog on a 1024 x 768 screen: (252, 155, 520, 420), its list box at
# (266, 197, 492, 320), rows 24 pixels high from y 199, names at x 276.
DX, DY, DW, DH = 252, 155, 520, 420
LX, LY = 266, 197
TITLE_AT = (DX + 9, DY + 7)
UYGULA = (DX + DW - 184 + 41, DY + DH - 34 + 12)
IPTAL = (DX + DW - 94 + 39, DY + DH - 34 + 12)
ERROR_AT = (DX + 16, DY + DH - 48)
EMPTY_AT = (LX + 10, LY + 10)


def name_at(row):
    return (LX + 10, LY + 2 + 24 * row + 4)


# Wallpaper probes: away from the desktop icons, the taskbar, the menu and
# the dialog (and the pointer, which stays where it last clicked) ...
EDGE_PROBES = ((120, 20), (1000, 20), (1000, 400), (620, 700), (130, 700), (200, 420))
# ... and inside the dialog's rectangle, for when it has closed.
DIALOG_PROBES = ((300, 450), (700, 200), (500, 170))


def desktop_ready(vm):
    vm.wait_line(LAST_LINE)
    return vm.wait_screen(lambda s: s if (s.width, s.height) == (WIDTH, HEIGHT)
                          and s.pixel(WIDTH - 126, HEIGHT - 35) == 0x808080
                          and s.has_text(40, TASKBAR_Y + 11, "Baslat", TEXT) else None,
                          "the desktop's first picture")


def expected(picture, x, y):
    colour = picture.pixel(*cover_source(picture, WIDTH, HEIGHT, x, y))
    expect(colour >> 24 == 0xFF, f"the wallpaper is opaque at ({x}, {y})")
    return colour & 0xFFFFFF


def shows(picture, probes):
    """A condition: every probe shows PICTURE's pixel as `cover` maps it."""
    return lambda s: s if all(s.pixel(x, y) == expected(picture, x, y) for x, y in probes) else None


def open_dialog(vm):
    # A left click on the bare background gives the desktop the focus.
    vm.click_at(620, 650)
    vm.point_at(*MENU_AT)
    vm.click(2)  # the right button
    vm.wait_text(*MENU_LABEL, "Ekran ayarlari", TEXT)
    vm.click_at(MENU_LABEL[0] + 30, MENU_LABEL[1] + 6)
    return vm.wait_text(*TITLE_AT, "DIDED - Ekran ayarlari", WHITE)


def listing(screen, names):
    """{row: (name, selected)} of the names drawn in the list."""
    rows = {}
    for row in range(len(names) + 2):
        for name in names:
            for colour, selected in ((WHITE, True), (TEXT, False)):
                if screen.has_text(*name_at(row), name, colour):
                    expect(row not in rows, f"two names on row {row}")
                    rows[row] = (name, selected)
    return rows


def selected_row(vm, row, name):
    x, y = name_at(row)
    return vm.wait_screen(lambda s: s if s.has_text(x, y, name, WHITE) and s.pixel(LX + 3, y - 3) == SELECTION
                          else None, f"{name} selected on row {row}")


@case(disk=str(build_dir() / "wallpaperart.img"), smp=2, timeout=150)
def wallpaper_dialog_changes_the_background(vm):
    for name in WALLPAPERS:
        expect((ART / name).is_file(), f"{ART / name} not found: build the artwork")
    pictures = {name: read_png(ART / name) for name in WALLPAPERS}
    landscape = pictures["landscape.png"]
    desktop_ready(vm)
    vm.wait_screen(shows(landscape, EDGE_PROBES), "the landscape wallpaper")

    screen = open_dialog(vm)
    rows = listing(screen, list(WALLPAPERS) + [NOT_LISTED])
    expect(sorted(name for name, _ in rows.values()) == sorted(WALLPAPERS),
           f"the dialog lists the PNG files of /home only, got {rows}")
    expect(sorted(rows) == list(range(len(WALLPAPERS))), f"one name per row from the top, got {rows}")
    start = next(row for row, (name, _) in rows.items() if name == "landscape.png")
    expect(rows[start][1], "landscape.png, the wallpaper in use, is selected")
    expect([row for row, (_, selected) in rows.items() if selected] == [start], "one selected row")
    selected_row(vm, start, "landscape.png")

    # Escape closes the dialog and keeps the wallpaper.
    vm.sendkey("esc")
    vm.wait_screen(shows(landscape, EDGE_PROBES + DIALOG_PROBES), "the dialog closed by Escape")

    # A new selection, then "Iptal": nothing changes.
    key, other = ("down", start + 1) if start + 1 < len(WALLPAPERS) else ("up", start - 1)
    open_dialog(vm)
    vm.sendkey(key)
    selected_row(vm, other, rows[other][0])
    vm.click_at(*IPTAL)
    vm.wait_screen(shows(landscape, EDGE_PROBES + DIALOG_PROBES), "the dialog closed by Iptal")

    # With the arrow keys to DALGA.PNG (1600 x 900, so cropped to the
    # screen's shape) and Enter: it becomes the wallpaper.
    target = next(row for row, (name, _) in rows.items() if name == "DALGA.PNG")
    chosen = pictures["DALGA.PNG"]
    changed = [(x, y) for x, y in EDGE_PROBES + DIALOG_PROBES if expected(chosen, x, y) != expected(landscape, x, y)]
    expect(len(changed) >= 3, "DALGA.PNG differs from the landscape at the probes")
    open_dialog(vm)
    selected_row(vm, start, "landscape.png")  # the list is read again
    step = 1 if target > start else -1
    for row in range(start + step, target + step, step):
        vm.sendkey("down" if step > 0 else "up")
        selected_row(vm, row, rows[row][0])
    vm.sendkey("ret")
    vm.wait_screen(shows(chosen, EDGE_PROBES + DIALOG_PROBES), "DALGA.PNG as the wallpaper")

    # Back to the landscape with the mouse: its row, then "Uygula".
    open_dialog(vm)
    vm.click_at(LX + 400, name_at(start)[1] + 6)  # right of the name, which stays visible
    selected_row(vm, start, "landscape.png")
    vm.click_at(*UYGULA)
    vm.wait_screen(shows(landscape, EDGE_PROBES + DIALOG_PROBES), "the landscape wallpaper again")


# Main colour of each fallback picture, drawn from the cell origin (18, 22 + 74 k)
# of desktop icons 1 to 4.
FALLBACKS = ((1, 0xD79A37, "folder"), (2, 0x00FF40, "terminal prompt"), (3, 0x929D94, "clipboard"),
             (4, 0x73D66B, "memory cells"))


@case(disk=str(build_dir() / "wallpapertest.img"), smp=2, timeout=120)
def wallpaper_dialog_with_an_empty_home(vm):
    screen = desktop_ready(vm)
    for x, y in EDGE_PROBES:
        got = screen.pixel(x, y)
        expect(got == BACKGROUND, f"no wallpaper: ({x}, {y}) is {got:06X}")
    for k, colour, what in FALLBACKS:
        box = (18, 22 + 74 * k, 44, 44)
        expect(screen.count(colour, box) >= 4, f"the fallback {what} of desktop icon {k}")

    screen = open_dialog(vm)
    expect(screen.has_text(*EMPTY_AT, "ZARUD /home icinde PNG dosyasi yok", HINT), "the empty-list text")
    expect(screen.count(SELECTION, (LX, LY, 492, 320)) == 0, "no selection bar in an empty list")
    expect(screen.count(ERROR, (DX, ERROR_AT[1], DW, 16)) == 0, "no error line yet")
    vm.click_at(*UYGULA)
    vm.wait_text(*ERROR_AT, "PNG acilamadi veya bellek yetersiz.", ERROR)
    # The dialog stays; Escape closes it.
    vm.sendkey("esc")
    vm.wait_screen(lambda s: s if all(s.pixel(x, y) == BACKGROUND for x, y in DIALOG_PROBES) else None,
                   "the dialog closed by Escape")


if __name__ == "__main__":
    main()
