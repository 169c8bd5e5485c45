"""`make bench`: measures DIDED and writes one table, BUILD/bench.txt.

1. Boots the benchmark kernel (dided-test-bench.iso, 4 processors) with the
   benchmark disk (benchtest.img). Its first program, user/tests/bench, times
   each figure with the time-stamp counter next to a limit measured in the
   same run and sends the raw cycle counts to the serial port. While it waits
   for keys, this driver presses 200 keys at irregular intervals of 80 to
   120 ms; the kernel stamps each keyboard interrupt, the program stamps each
   return of call 9 with the key, and the two stamps of a press give its
   latency (the tick-calibrated counter turns cycles into time).
2. Boots the real system (dided.iso, default disk) five times and takes the
   time from QEMU's start to the first complete desktop frame: the taskbar's
   start button and clock, probed every few milliseconds in the frame buffer
   itself (QEMU's VGA memory, read through the monitor).
3. Runs the host microbenchmarks of tests/bench (Google Benchmark), when built.

Nothing here passes or fails on a figure: the table says which goals are met.
"""

import argparse
import dataclasses
import os
import random
import re
import statistics
import subprocess
import sys
import time
from pathlib import Path
from typing import Dict, List, Optional, Tuple

from harness import CaseFailure, Image, Screen, boot

WIDTH, HEIGHT = 1024, 768
TASKBAR_Y = 730          # of the 1024 x 768 desktop
TEXT = 0x101010          # the start button's label
CLOCK_EDGE = 0x808080    # the clock's sunken panel
KEY_PRESSES = 200
# QEMU spaces the keys it is sent by twice the hold time; a gap longer than
# that lets every press come at once, at a random moment of the tick.
KEY_HOLD_MS = 30
KEY_GAP_S = (0.080, 0.120)
BOOTS = 5

SERIAL_LINE = re.compile(r"\[bench\] (m|i) (\w+) (\d+)")
KEY_LINE = re.compile(r"\[bench\] key (\d+) (\d+) (\d+)")
IRQ_LINE = re.compile(r"\[bench-irq\] k (\d+) (\d+) (-?\d+)")
ERROR_LINE = re.compile(r"\[bench\] hata (.*)")


class CheckedImage(Image):
    """An image checked once, so that later boots start QEMU at once (the
    check reads the whole ISO)."""

    def check(self) -> None:
        if not getattr(self, "_checked", False):
            super().check()
            object.__setattr__(self, "_checked", True)


# --------------------------------------------------------------------------
# The guest's own figures


@dataclasses.dataclass
class GuestRun:
    figures: Dict[str, int]
    infos: Dict[str, int]
    errors: List[str]
    keys: List[Tuple[int, int]]         # (receive stamp, character)
    irqs: List[Tuple[int, int]]         # (interrupt stamp, queued character or -1 / -2)
    seconds: float


def run_guest(build: Path, smp: int, mem: int, log) -> GuestRun:
    image = CheckedImage.named("bench", build)
    disk = build / "benchtest.img"
    started = time.monotonic()
    with boot(image, name="bench", smp=smp, mem=mem, disk=str(disk), timeout=900) as vm:
        def phase():
            text = vm.serial()
            if "[bench-irq] bitti" in text:
                return "ended"
            if "[bench] tuslar hazir\n" in text:
                return "keys"
            return None
        log("benchmark program running (about a minute under emulation)...")
        if vm.wait_until(phase, "the benchmark to reach its key presses", allow_exit=True) == "keys":
            log(f"sending {KEY_PRESSES} key presses...")
            letters = "abcdefghijklmnopqrstuvwxyz"
            for i in range(KEY_PRESSES):
                vm.sendkey(letters[i % len(letters)], hold_ms=KEY_HOLD_MS)
                time.sleep(random.uniform(*KEY_GAP_S))
        vm.wait_until(lambda: "[bench-irq] bitti" in vm.serial(), "the benchmark's end", timeout=120)
        serial = vm.serial()
    (build / "bench-serial.txt").write_text(serial)
    figures: Dict[str, int] = {}
    infos: Dict[str, int] = {}
    errors, keys, irqs = [], [], []
    for line in serial.splitlines():
        if m := SERIAL_LINE.fullmatch(line):
            (figures if m[1] == "m" else infos)[m[2]] = int(m[3])
        elif m := KEY_LINE.fullmatch(line):
            keys.append((int(m[2]), int(m[3])))
        elif m := IRQ_LINE.fullmatch(line):
            irqs.append((int(m[2]), int(m[3])))
        elif m := ERROR_LINE.fullmatch(line):
            errors.append(m[1])
    return GuestRun(figures, infos, errors, keys, irqs, time.monotonic() - started)


@dataclasses.dataclass
class KeyLatency:
    cycles: List[int]
    unpaired: int
    note: str


def pair_keys(run: GuestRun) -> KeyLatency:
    """Pairs the n-th received key with the n-th keyboard interrupt that
    queued a character or could not tell (-2). A release queues nothing
    (-1); it reads -2 only when its press was still unread, and would then
    take the next press's place: every pair whose characters differ, or
    whose receipt comes before its interrupt, counts as unpaired."""
    presses = [(stamp, queued) for stamp, queued in run.irqs if queued != -1]
    cycles, unpaired = [], 0
    for (received, char), (stamp, queued) in zip(run.keys, presses):
        if queued not in (char, -2) or received < stamp:
            unpaired += 1
            continue
        cycles.append(received - stamp)
    unpaired += abs(len(run.keys) - len(presses))
    note = (f"{len(run.keys)} keys received, {len(run.irqs)} keyboard interrupts, "
            f"{len(cycles)} presses paired")
    return KeyLatency(cycles, unpaired, note)


def percentile(values: List[int], fraction: float) -> float:
    """Nearest-rank percentile."""
    ordered = sorted(values)
    rank = max(1, min(len(ordered), int(-(-fraction * len(ordered) // 1))))
    return ordered[rank - 1]


# --------------------------------------------------------------------------
# QEMU start to the first complete desktop frame


def desktop_complete(screen, top: int = 0) -> bool:
    """The start button's label and the clock's panel edge: the taskbar is
    the last part of the first frame to reach the screen. TOP is the screen
    row that row 0 of SCREEN shows."""
    return (screen.pixel(WIDTH - 126, HEIGHT - 35 - top) == CLOCK_EDGE
            and screen.has_text(40, TASKBAR_Y + 11 - top, "Baslat", TEXT))


def framebuffer_address(vm) -> Optional[int]:
    """The linear frame buffer: BAR 0 of QEMU's VGA device, once the
    firmware has placed it (None before)."""
    text = vm.hmp("info pci")
    match = re.search(r"VGA controller.*?BAR0: 32 bit (?:prefetchable )?memory at (0x[0-9a-fA-F]+)", text, re.S)
    if not match:
        raise CaseFailure("no VGA frame buffer in QEMU's PCI listing")
    address = int(match[1], 16)
    return address if address < 0xFFFFFFFF - HEIGHT * WIDTH * 4 else None


def taskbar_rows(vm, base: int) -> Screen:
    """The taskbar's rows straight from the frame buffer (pitch 4096): far
    lighter for the guest than a screendump, which holds QEMU's lock while
    it converts the whole screen."""
    rows = HEIGHT - TASKBAR_Y
    data = vm.read_memory(base + TASKBAR_Y * WIDTH * 4, rows * WIDTH * 4)
    rgb = bytearray(rows * WIDTH * 3)
    rgb[0::3], rgb[1::3], rgb[2::3] = data[2::4], data[1::4], data[0::4]
    return Screen(WIDTH, rows, bytes(rgb))


def measure_boots(build: Path, smp: int, mem: int, count: int, log) -> Tuple[List[float], List[float]]:
    """Seconds from QEMU's start to the first probe of the frame buffer that
    shows the complete desktop, and the probing step at that moment (the
    frame came at most that much earlier). A screenshot then confirms it."""
    image = CheckedImage.named("dided", build)
    image.check()
    times, steps = [], []
    for n in range(count):
        with boot(image, name=f"bench-boot-{n}", smp=smp, mem=mem, disk="default", timeout=120) as vm:
            # Taken when the machine was made, right before QEMU was started.
            start = vm.started
            base = None
            previous = start
            while True:
                asked = time.monotonic()
                if base is None:
                    base = framebuffer_address(vm)
                if base is not None and desktop_complete(taskbar_rows(vm, base), TASKBAR_Y):
                    times.append(asked - start)
                    steps.append(asked - previous)
                    break
                previous = asked
                if asked - start > 110:
                    raise CaseFailure("the desktop did not appear within 110 s")
                time.sleep(0.005)
            if not desktop_complete(vm.screenshot()):
                raise CaseFailure("the frame buffer showed the desktop but the screenshot does not")
        log(f"boot {n + 1}: {times[-1]:.2f} s")
    return times, steps


# --------------------------------------------------------------------------
# Host microbenchmarks


def run_host_benchmarks(build: Path, log) -> str:
    folder = build / "tests" / "bench"
    programs = sorted(p for p in folder.glob("bench_*") if p.is_file() and os.access(p, os.X_OK))
    if not programs:
        return "Host microbenchmarks: not built (Google Benchmark for -m32, libbenchmark-dev:i386, missing)\n"
    parts = []
    for program in programs:
        log(f"host benchmark {program.name}...")
        out = subprocess.run([str(program), "--benchmark_min_time=0.1"], capture_output=True, text=True)
        parts.append(f"## {program.name}\n{out.stdout}{out.stderr if out.returncode else ''}")
    return "Host microbenchmarks (Google Benchmark, -m32, this host)\n\n" + "\n".join(parts)


# --------------------------------------------------------------------------
# The table


@dataclasses.dataclass
class Row:
    figure: str
    value: Optional[float]      # cycles
    limit_name: str
    limit: Optional[float]      # cycles
    goal: Optional[float] = None  # largest acceptable ratio
    note: str = ""


def cycles_text(value: Optional[float], per_ms: float) -> str:
    if value is None:
        return "-"
    if value >= per_ms / 10:
        return f"{value / per_ms:,.2f} ms"
    return f"{value:,.0f} c"


def make_table(run: GuestRun, latency: KeyLatency, boots: List[float], steps: List[float],
               host: str) -> str:
    f, info = run.figures, run.infos
    tick = info.get("tsc_per_tick", 0)
    per_ms = tick / 10 if tick else 1.0
    get = f.get

    def twice(name):
        return 2 * f[name] if name in f else None

    rows = [
        Row("null call (thread_id, call 23)", get("null_call"), "bare round trip (int 0x82 -> iret)",
            get("bare_gate"), 1.5),
        Row("yield between two threads", get("yield"), "null call", get("null_call"),
            note=(f"{info.get('yield_switches', 0)} thread switches (all processors) in "
                  f"{info.get('yield_calls', 0)} yields; each thread may have a processor of its own")),
        Row("yield, one thread more than processors", get("yield_busy"), "null call", get("null_call"),
            note=(f"{info.get('yield_busy_switches', 0)} thread switches (all processors) in "
                  f"{info.get('yield_busy_calls', 0)} yields of the measuring thread")),
        Row("heap_alloc + heap_free, 16 B", get("heap_16"), "two null calls", twice("null_call"),
            note="another block keeps the page mapped, as in a running program"),
        Row("  the same, block alone in the heap", get("heap_16_alone"), "two null calls", twice("null_call"),
            note="the call maps a page and the free unmaps it"),
        Row("heap_alloc + heap_free, 64 KiB", get("heap_64k"), "two null calls", twice("null_call")),
        Row("8 KiB file: calls 5, 2, 6", get("file_8k"), "copy of the 8 KiB in memory", get("copy_8k")),
    ]
    for windows in (0, 1, 7):
        rows.append(Row(f"full-screen fill + end_frame, {windows} window{'s' if windows != 1 else ''}",
                        get(f"frame_{windows}"), "plain copy of 1024x768x4 B (ring 3)", get("copy_screen"),
                        2.0 if windows == 7 else None))
    for windows in (0, 1, 7):
        rows.append(Row(f"  of which end_frame (composition), {windows}", get(f"compose_{windows}"),
                        "plain copy of 1024x768x4 B (ring 3)", get("copy_screen")))
    rows += [
        Row("graphics_blit 1024x768, alpha 255", get("blit_255"), "plain copy of 1024x768x4 B (ring 3)",
            get("copy_screen")),
        Row("graphics_blit 1024x768, alpha 128", get("blit_128"), "plain copy of 1024x768x4 B (ring 3)",
            get("copy_screen")),
        Row("full desktop repaint (repaint_all)", get("desktop_repaint"), "20 ms", 20 * per_ms, 1.0,
            note=(f"{info.get('desktop_icons', 0)} icons, wallpaper "
                  f"{'yes' if info.get('desktop_wallpaper') else 'no'}; before its first frame the desktop "
                  f"spends {cycles_text(get('desktop_init'), per_ms)} in desktop_init (reading and decoding "
                  "the icons, each twice, and the wallpaper)")),
    ]
    if latency.cycles:
        rows.append(Row("key press to call 9 return, median", statistics.median(latency.cycles),
                        "10 ms", 10 * per_ms, note=latency.note))
        rows.append(Row("key press to call 9 return, 99th pct", percentile(latency.cycles, 0.99),
                        "10 ms", 10 * per_ms, 1.0, note=f"{latency.unpaired} unpaired"))
    else:
        rows.append(Row("key press to call 9 return", None, "10 ms", 10 * per_ms, 1.0, note=latency.note))

    header = ["figure", "value", "limit", "limit value", "ratio", "goal", "met"]
    body = []
    for row in rows:
        ratio = row.value / row.limit if row.value is not None and row.limit else None
        met = "" if row.goal is None or ratio is None else ("yes" if ratio <= row.goal else "NO")
        body.append([row.figure, cycles_text(row.value, per_ms), row.limit_name, cycles_text(row.limit, per_ms),
                     "-" if ratio is None else f"{ratio:,.2f}",
                     "" if row.goal is None else f"<= {row.goal:g}", met])
    if boots:
        boot_median = statistics.median(boots)
        ratio = boot_median / 1.5
        body.append(["QEMU start to first desktop frame (host)", f"{boot_median * 1000:,.0f} ms",
                     "1.5 s", "1,500 ms", f"{ratio:.2f}", "<= 1", "yes" if ratio <= 1 else "NO"])
    widths = [max(len(str(r[i])) for r in [header] + body) for i in range(len(header))]

    def line(cells):
        return "  ".join(str(c).ljust(w) if i in (0, 2) else str(c).rjust(w)
                         for i, (c, w) in enumerate(zip(cells, widths))).rstrip()

    out = [
        "DIDED benchmark (make bench)",
        f"guest: {info.get('cpu_count', '?')} processors, QEMU TCG; host: {os.cpu_count()} cores "
        f"({'one TCG thread' if (os.cpu_count() or 1) < 4 else 'one TCG thread per processor'})",
        f"time-stamp counter: {tick:,} cycles per 10 ms tick ({tick / 10_000:,.0f} MHz); "
        "c = cycles, ms from the tick calibration",
        "ratio = value / limit; goal = the largest ratio the issue accepts",
        "",
        line(header),
        line(["-" * w for w in widths]),
    ] + [line(r) for r in body]
    notes = [f"  {r.figure.strip()}: {r.note}" for r in rows if r.note]
    if boots:
        notes.append(f"  boots: {', '.join(f'{t * 1000:,.0f}' for t in boots)} ms; frame-buffer probing step "
                     f"{statistics.median(steps) * 1000:,.0f} ms (the frame came at most that much earlier)")
    notes.append(f"  guest run: {run.seconds:.0f} s")
    for error in run.errors:
        notes.append(f"  error in the guest: {error}")
    out += ["", "notes:"] + notes + ["", host]
    return "\n".join(out) + "\n"


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--smp", type=int, default=4)
    parser.add_argument("--mem", type=int, default=256)
    parser.add_argument("--boots", type=int, default=BOOTS)
    parser.add_argument("--out", default=None, help="default: BUILD/bench.txt")
    parser.add_argument("--no-host", action="store_true", help="skip the host microbenchmarks")
    args = parser.parse_args()
    build = Path(args.build).resolve()
    os.environ["DIDED_BUILD"] = str(build)
    out = Path(args.out) if args.out else build / "bench.txt"

    def log(text):
        print(f"bench: {text}", file=sys.stderr, flush=True)

    run = run_guest(build, args.smp, args.mem, log)
    latency = pair_keys(run)
    boots, steps = measure_boots(build, args.smp, args.mem, args.boots, log) if args.boots > 0 else ([], [])
    host = "" if args.no_host else run_host_benchmarks(build, log)
    table = make_table(run, latency, boots, steps, host)
    out.write_text(table)
    print(table, end="")
    log(f"written to {out}")


if __name__ == "__main__":
    main()
