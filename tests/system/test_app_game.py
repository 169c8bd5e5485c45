"""The memory game "Bellek Avcisi" from the desktop: opened from its desktop
icon, its window drawn with sixteen face-down cards, two cards turned with
the mouse and both faces seen at once, closed by its close box, and its taskbar
button gone afterwards.

The window's place depends on the game's process id, so the case finds it by
its title; the card positions below are the game's layout
(user/apps/memory_hunter/main.cpp), relative to the window's corner."""

import time

from harness import case, close_box, expect, main, window_corner

LAST_LINE = "Masaustu baslatiliyor. Sistem konsolu: ESC | gunluk: dmesg"
WIDTH, HEIGHT = 1024, 768
TASKBAR_Y = 730
MID = 0x808080
TEXT = 0x101010
WHITE = 0xFFFFFF
FACE = 0xC0C0C0

ICON = (44, 350)                  # inside desktop icon 4 (x 18..71, y 318..381)
TITLE = "Bellek Avcisi"
TASK_LABEL = "Bellek Avc"         # the task button may clip the label's end
WINDOW_WIDTH = 420

GRID_X, GRID_Y, CARD_SIZE, CARD_STEP = 40, 62, 76, 88
CARD_BACK = 0x2F6B46
CARD_FACE = 0xF4F1E4
CARD_MATCHED = 0xD6ECCF
STATUS = (18, 38)
# Pairs of cards tried in turn (a mismatch shows both faces for only a second).
ATTEMPTS = ((0, 5), (10, 15), (3, 12))


def desktop_ready(vm):
    vm.wait_line(LAST_LINE)
    vm.wait_screen(lambda s: s.pixel(WIDTH - 126, HEIGHT - 35) == MID
                   and s.has_text(40, TASKBAR_Y + 11, "Baslat", TEXT), "the desktop's first picture")


def card_corner(window, index):
    """A pixel of the card's face area away from its edges and its symbol."""
    x, y = window
    return (x + GRID_X + (index % 4) * CARD_STEP + 8, y + GRID_Y + (index // 4) * CARD_STEP + 8)


def card_centre(window, index):
    x, y = window
    half = CARD_SIZE // 2
    return (x + GRID_X + (index % 4) * CARD_STEP + half, y + GRID_Y + (index // 4) * CARD_STEP + half)


def card_colour(screen, window, index):
    return screen.pixel(*card_corner(window, index))


def task_button(screen):
    return screen.find_text(TASK_LABEL, TEXT, (104, TASKBAR_Y + 3, WIDTH - 104 - 130, 32))


def find_window(screen):
    return window_corner(screen, TITLE, WINDOW_WIDTH, WHITE)


def moves_shown(screen, window, moves):
    return screen.has_text(window[0] + STATUS[0], window[1] + STATUS[1], f"Hamle: {moves}", TEXT)


@case(disk="default", smp=2, timeout=150)
def memory_game_turns_two_cards(vm):
    desktop_ready(vm)
    vm.click_at(*ICON)
    window = vm.wait_screen(find_window, "the game's window with its title")
    # The window is drawn: every card face down, the counters at zero, the
    # button and the frame's client face. A screenshot can catch a frame
    # while it is being shown, so the whole picture is waited for.
    def drawn(s):
        return (all(card_colour(s, window, i) == CARD_BACK for i in range(16))
                and moves_shown(s, window, 0)
                and s.find_text("Sure: 0 sn", TEXT, (window[0] + 200, window[1] + 36, 220, 20)) is not None
                and s.find_text("Yeni oyun (N)", TEXT, (window[0] + 130, window[1] + 438, 160, 30)) is not None
                and s.pixel(window[0] + 10, window[1] + 460) == FACE)
    screen = vm.wait_screen(lambda s: s if drawn(s) else None, "the game's window drawn")
    if vm.build.is_dir():
        vm.artefacts.mkdir(parents=True, exist_ok=True)
        screen.save_png(vm.artefacts / "memory_hunter.png")
    vm.wait_screen(task_button, "the game's task button")

    # Two cards turned with the mouse: both faces at once, the move counted.
    moves = 0
    seen = None
    for first, second in ATTEMPTS:
        vm.click_at(*card_centre(window, first))
        vm.wait_screen(lambda s: card_colour(s, window, first) == CARD_FACE, f"card {first} turned")
        vm.click_at(*card_centre(window, second))
        moves += 1
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            screen = vm.screenshot()
            colours = (card_colour(screen, window, first), card_colour(screen, window, second))
            if all(c in (CARD_FACE, CARD_MATCHED) for c in colours) and moves_shown(screen, window, moves):
                seen = colours
                break
            if moves_shown(screen, window, moves) and colours == (CARD_BACK, CARD_BACK):
                break  # a mismatch already turned back between two screenshots
        if seen:
            break
    expect(seen is not None, "two turned cards shown face up together")
    if seen == (CARD_FACE, CARD_FACE):
        # A mismatch: both turn back after the pause.
        vm.wait_screen(lambda s: card_colour(s, window, first) == CARD_BACK
                       and card_colour(s, window, second) == CARD_BACK, "the mismatch turned back")
    else:
        expect(seen == (CARD_MATCHED, CARD_MATCHED), f"a pair is shown as matched: {seen}")

    # Escape ends nothing; the close box closes it and the taskbar follows
    # at the desktop's next event.
    vm.sendkey("esc")
    vm.click_at(*close_box(window, WINDOW_WIDTH))
    vm.wait_screen(lambda s: find_window(s) is None
                   and card_colour(s, window, 0) not in (CARD_BACK, CARD_FACE, CARD_MATCHED),
                   "the window gone")
    vm.wait_screen(lambda s: task_button(s) is None, "the task button gone")


if __name__ == "__main__":
    main()
