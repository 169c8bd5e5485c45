"""`make screenshot`: boots DIDED headless with the default disk, waits until
bring-up has drawn its last screen and writes it as a PNG; with --apps-out
it then opens three applications beside the terminal and writes a second
picture, in which every open window shows at least its title bar (the
kernel's cascade places them; the picture is refused otherwise)."""

import argparse
import os
from pathlib import Path

from harness import CaseFailure, boot, window_corner  # noqa: E402

# The last line bring-up logs before it starts the desktop.
LAST_LINE = "Masaustu baslatiliyor. Sistem konsolu: ESC | gunluk: dmesg"
TASKBAR_Y = 730       # on the 1024 x 768 screen
TEXT = 0x101010
CLOCK_EDGE = 0x808080  # the clock's sunken panel
MENU_Y = 254          # the start menu's top
ACCENT = 0x35543A     # its strip
WHITE = 0xFFFFFF      # window titles
# The windows of the applications picture: titles and widths.
WINDOWS = (("Terminal", 640), ("Hesap Makinesi", 270), ("Saat ve Takvim", 540), ("Bellek Avcisi", 420))
AWAY = (1010, 700)    # bare background right of every window


def run() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default="build")
    parser.add_argument("--smp", type=int, default=4)
    parser.add_argument("--mem", type=int, default=256)
    parser.add_argument("--out", default="build/screenshot.png")
    parser.add_argument("--apps-out", default=None,
                        help="then open a few applications and write this picture too")
    args = parser.parse_args()
    build = Path(args.build).resolve()
    os.environ["DIDED_BUILD"] = str(build)
    disk = "default" if (build / "disk.img").exists() else None
    with boot("dided", name="screenshot", smp=args.smp, mem=args.mem, disk=disk,
              timeout=120) as vm:
        vm.wait_line(LAST_LINE)
        wait_settled(vm)
        vm.screenshot(png=args.out)
        print(f"screenshot written to {args.out}")
        if args.apps_out:
            # The calculator and the clock from the start menu, the memory
            # game from its desktop icon.
            for row, title in ((3, "Hesap Makinesi"), (6, "Saat ve Takvim")):
                vm.click_at(50, TASKBAR_Y + 19)
                vm.wait_screen(lambda s: s.pixel(30, MENU_Y + 440) == ACCENT, "the start menu")
                vm.click_at(120, MENU_Y + 8 + 38 * row + 17)
                wait_window(vm, title)
            vm.click_at(40, 22 + 74 * 4 + 20)
            wait_window(vm, "Bellek Avcisi")
            vm.point_at(*AWAY)
            wait_settled(vm)
            screen = vm.screenshot(png=args.apps_out)
            hidden = [title for title, width in WINDOWS if window_corner(screen, title, width) is None]
            if hidden:
                raise CaseFailure(f"title bars not in sight: {', '.join(hidden)}")
            print(f"screenshot written to {args.apps_out}")


def wait_window(vm, title: str) -> None:
    """Waits until the focused window titled TITLE is shown, then settled."""
    vm.wait_screen(lambda s: s.find_text(title, WHITE, (0, 0, s.width, TASKBAR_Y)),
                   f"the window {title!r}")
    wait_settled(vm)


def wait_settled(vm) -> None:
    """Waits for a complete desktop picture (the taskbar with the start
    button and the clock) that two screenshots a moment apart agree on."""
    previous = [None]

    def complete(screen):
        ready = (screen.has_text(40, TASKBAR_Y + 11, "Baslat", TEXT)
                 and screen.pixel(screen.width - 126, screen.height - 35) == CLOCK_EDGE)
        same = ready and previous[0] is not None and screen.rgb == previous[0]
        previous[0] = screen.rgb if ready else None
        return same
    vm.wait_screen(complete, "a complete, settled desktop picture")


if __name__ == "__main__":
    run()
