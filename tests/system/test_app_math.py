"""The calculator and the unit converter on the real system, opened from
the desktop's start menu on the default disk and driven like a person
would: each window is found by its title, checked to be drawn and focused,
given one real task through the keyboard (12*(3+4) = 84 on the calculator,
12 inch to cm and a category change on the converter) and closed, the
calculator (which keeps running after Escape) and the converter with
their close boxes; the taskbar
button goes with the window.

Window geometry comes from the programs (user/apps/calculator/main.cpp and
user/apps/unit_converter/main.cpp): the client area starts 6 pixels right
of and 30 below the window's corner, the title is drawn 9 pixels right of
and 7 below it. Where a window lies depends on its process id, so it is
found by its title."""

from harness import CaseFailure, case, close_box, expect, main

LAST_LINE = "Masaustu baslatiliyor. Sistem konsolu: ESC | gunluk: dmesg"
TASKBAR_Y = 730
MENU_Y = 254
START = (50, TASKBAR_Y + 19)
TASKBAR = (104, TASKBAR_Y + 3, 780, 32)   # where the task buttons lie

WHITE = 0xFFFFFF
TEXT = 0x101010
HINT = 0x606060
ACCENT = 0x35543A
FACE = 0xC0C0C0
SELECTION = 0x000080


def menu_row(app_id):
    """A point inside the start menu's row of application APP_ID, left
    enough to stay clear of a window in the middle of the screen."""
    return (90, MENU_Y + 8 + 38 * (app_id - 1) + 17)


def desktop_ready(vm):
    vm.wait_line(LAST_LINE)
    vm.wait_screen(lambda s: s.has_text(40, TASKBAR_Y + 11, "Baslat", TEXT), "the desktop's taskbar")


def open_start_menu(vm):
    """Clicks the start button until the menu shows: while the desktop is
    still loading its pictures after the first taskbar, it takes no input
    yet and a click can go unseen."""
    for _ in range(10):
        vm.click_at(*START)
        try:
            vm.wait_screen(lambda s: s.pixel(20, MENU_Y + 100) == ACCENT, "the start menu", timeout=4)
            return
        except CaseFailure:
            continue
    raise CaseFailure("the start menu did not open")


def open_from_start_menu(vm, app_id, title, width):
    """Opens application APP_ID from the start menu; the corner (x, y) of
    its focused, framed window of WIDTH pixels."""
    open_start_menu(vm)
    vm.click_at(*menu_row(app_id))

    def focused_window(screen):
        found = screen.find_text(title, WHITE, (0, 0, screen.width, TASKBAR_Y))
        if not found:
            return None
        x, y = found[0] - 9, found[1] - 7
        # The active title bar right of the title, up to the minimise box.
        bar = all(screen.pixel(px, y + 15) == ACCENT for px in (x + 5, x + width - 50))
        return (x, y) if bar else None

    return vm.wait_screen(focused_window, f"the focused window {title!r}")


def expect_closed(vm, title, task_label):
    vm.wait_screen(lambda s: not s.find_text(title, WHITE, (0, 0, s.width, TASKBAR_Y)),
                   f"the window {title!r} gone")
    vm.wait_screen(lambda s: not s.find_text(task_label, TEXT, TASKBAR),
                   f"the task button {task_label!r} gone")


@case(disk="default", smp=2, mem=256, timeout=150)
def calculator_and_unit_converter(vm):
    desktop_ready(vm)
    keep = vm.artefacts
    keep.mkdir(parents=True, exist_ok=True)

    # ---- The calculator ----
    x, y = open_from_start_menu(vm, 4, "Hesap Makinesi", 270)
    cx, cy = x + 6, y + 30
    right = cx + 252                    # the display's lines end here
    screen = vm.screenshot(keep / "calculator.png")
    expect(screen.find_text("Hesap", TEXT, TASKBAR), "the calculator's task button")
    expect(screen.pixel(cx + 100, cy + 20) == WHITE, "the white display")
    expect(screen.has_text(right - 8, cy + 26, "0", TEXT), "the empty display shows 0")
    # The button grid: "C" at the top left, "7" below it, "+" at the bottom right.
    expect(screen.has_text(cx + 26, cy + 56 + 10, "C", TEXT), "the C button")
    expect(screen.has_text(cx + 26, cy + 98 + 10, "7", TEXT), "the 7 button")
    expect(screen.has_text(cx + 198 + 26, cy + 224 + 10, "+", TEXT), "the + button")
    expect(screen.pixel(cx + 10, cy + 70) == FACE, "a button's face")

    vm.type_text("12*(3+4)")
    vm.wait_text(right - 64, cy + 26, "12*(3+4)", TEXT)
    vm.sendkey("ret")
    screen = vm.wait_text(right - 16, cy + 26, "84", TEXT)
    expect(screen.has_text(right - 80, cy + 6, "12*(3+4) =", HINT), "the expression above the result")
    # An error is spelled out, and C clears it.
    vm.type_text("1/0=")
    vm.wait_text(right - 19 * 8, cy + 26, "Sifira bolme hatasi", 0x800000)
    vm.type_text("c")
    vm.wait_text(right - 8, cy + 26, "0", TEXT)
    vm.screenshot(keep / "calculator-done.png")
    # Escape ends nothing: a digit typed after it still shows.
    vm.sendkey("esc")
    vm.type_text("7")
    vm.wait_text(right - 8, cy + 26, "7", TEXT)
    vm.click_at(*close_box((x, y), 270))
    expect_closed(vm, "Hesap Makinesi", "Hesap")

    # ---- The unit converter ----
    x, y = open_from_start_menu(vm, 8, "Birim Donusturucu", 480)
    cx, cy = x + 6, y + 30
    screen = vm.screenshot(keep / "converter.png")
    expect(screen.find_text("Donustur", TEXT, TASKBAR), "the converter's task button")
    expect(screen.find_text("Uzunluk", TEXT, (cx, cy + 4, 112, 26)), "the first category button")
    expect(screen.has_text(cx + 10, cy + 270, "Donusturulecek degeri yazin", HINT), "the empty result's hint")
    # mm is chosen in the source list, cm in the target list.
    expect(screen.has_text(cx + 12, cy + 96, "mm", WHITE), "mm selected in the source list")
    expect(screen.pixel(cx + 200, cy + 100) == SELECTION, "the source selection bar")
    expect(screen.has_text(cx + 248, cy + 116, "cm", WHITE), "cm selected in the target list")

    vm.type_text("12")
    vm.wait_text(cx + 10, cy + 270, "12 mm = 1.2 cm", TEXT)
    vm.sendkey("tab")                  # to the source list
    for _ in range(4):                 # mm -> cm -> m -> km -> inch
        vm.sendkey("down")
    screen = vm.wait_text(cx + 10, cy + 270, "12 inch = 30.48 cm", TEXT)
    expect(screen.has_text(cx + 10, cy + 288, "Tam sonuc", HINT), "an exact result")
    vm.sendkey("right")                # the next category: mass, g to kg
    screen = vm.wait_text(cx + 10, cy + 270, "12 g = 0.012 kg", TEXT)
    expect(screen.find_text("Kutle", TEXT, (cx + 118, cy + 4, 112, 26)), "the mass category")
    vm.screenshot(keep / "converter-done.png")
    vm.click_at(*close_box((x, y), 480))
    expect_closed(vm, "Birim Donusturucu", "Donustur")


if __name__ == "__main__":
    main()
