"""`make screenshot`: boots DIDED headless with the default disk, waits until
bring-up has drawn its last screen and writes it as a PNG."""

import argparse
import os
from pathlib import Path

from harness import boot  # noqa: E402

# The last line bring-up logs before it starts the desktop.
LAST_LINE = "Masaustu baslatiliyor. Sistem konsolu: ESC | gunluk: dmesg"


def run() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default="build")
    parser.add_argument("--smp", type=int, default=4)
    parser.add_argument("--mem", type=int, default=256)
    parser.add_argument("--out", default="build/screenshot.png")
    args = parser.parse_args()
    build = Path(args.build).resolve()
    os.environ["DIDED_BUILD"] = str(build)
    disk = "default" if (build / "disk.img").exists() else None
    with boot("dided", name="screenshot", smp=args.smp, mem=args.mem, disk=disk,
              timeout=120) as vm:
        vm.wait_line(LAST_LINE)
        # The desktop paints its first frame after the loading screen's last
        # step: wait until two screenshots a moment apart agree.
        previous = [None]

        def settled(screen):
            same = previous[0] is not None and screen.rgb == previous[0]
            previous[0] = screen.rgb
            return same
        vm.wait_screen(settled, "a settled screen")
        vm.screenshot(png=args.out)
    print(f"screenshot written to {args.out}")


if __name__ == "__main__":
    run()
