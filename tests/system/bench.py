"""`make bench`: measures DIDED and writes one table, BUILD/bench.txt.

1. Boots the benchmark kernel (dided-test-bench.iso, 4 processors) with the
   benchmark disk (benchtest.img). Its first program, user/tests/bench, times
   each figure with the time-stamp counter next to a limit measured in the
   same run and sends the raw cycle counts to the serial port. While it waits
   for keys, this driver presses 200 keys at irregular intervals of 80 to
   120 ms; the kernel stamps each keyboard interrupt, the program stamps each
   return of call 9 with the key, and the two stamps of a press give its
   latency (the tick-calibrated counter turns cycles into time). The kernel
   also copies a screen's bytes in ring 0, the check of the program's ring-3
   copy.
2. Makes an ISO of the bare Multiboot kernel (kernel/dided-bench-bare.elf,
   one serial byte) with the same grub-mkrescue and grub.cfg as the real
   image, and boots it and the real system (dided.iso, default disk) five
   times each, interleaved. The bare boot's figure is QEMU's start to its
   serial byte; the real one's is QEMU's start to the first frame the kernel
   composes, which it marks with one byte on the debug port 0xE9 (captured
   with -debugcon into a file: the guest is never probed while it boots).
   A screenshot afterwards confirms that the frame is the complete desktop.
   Their ratio does not depend on the host's speed.
3. Runs the host microbenchmarks of tests/bench (Google Benchmark), when
   built, pinned to one core, five repetitions each; the medians are used.

Nothing here passes or fails on a figure: the table says which goals are met.
"""

import argparse
import dataclasses
import json
import os
import shutil
import random
import re
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Dict, List, Optional, Tuple

from harness import CaseFailure, Image, boot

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
HOST_REPETITIONS = 5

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


def make_bare_image(build: Path, folder: Path) -> Image:
    """An ISO of the bare Multiboot kernel, made now by the grub-mkrescue that
    made build/dided.iso, with the same grub.cfg and file names."""
    elf = build / "kernel" / "dided-bench-bare.elf"
    if not elf.is_file():
        raise CaseFailure(f"{elf} not found (cmake --build {build} --target bench)")
    root = folder / "iso"
    (root / "boot" / "grub").mkdir(parents=True)
    shutil.copyfile(elf, root / "boot" / "dided.elf")
    shutil.copyfile(Path(__file__).resolve().parents[2] / "kernel" / "arch" / "i386" / "grub.cfg",
                    root / "boot" / "grub" / "grub.cfg")
    iso = folder / "dided-bench-bare.iso"
    made = subprocess.run(["grub-mkrescue", "-o", str(iso), str(root)], capture_output=True, text=True)
    if made.returncode != 0:
        raise CaseFailure(f"grub-mkrescue failed:\n{made.stderr}")
    return CheckedImage(iso, elf)


def wait_for_file_byte(path: Path, byte: bytes, start: float, what: str) -> float:
    """Seconds from START until the file at PATH (written by QEMU) holds BYTE;
    only the host's file is read."""
    while True:
        if path.is_file() and byte in path.read_bytes():
            return time.monotonic() - start
        if time.monotonic() - start > 110:
            raise CaseFailure(f"{what} did not come within 110 s")
        time.sleep(0.002)


def boot_bare(image: Image, smp: int, mem: int, n: int) -> float:
    with boot(image, name=f"bench-bare-{n}", smp=smp, mem=mem, disk="default", timeout=120) as vm:
        return wait_for_file_byte(vm.serial_path, b"B", vm.started, "the bare kernel's serial byte")


def boot_desktop(image: Image, smp: int, mem: int, n: int, folder: Path) -> float:
    marker = folder / f"debugcon-{n}.txt"
    with boot(image, name=f"bench-boot-{n}", smp=smp, mem=mem, disk="default", timeout=120,
              qemu_args=["-debugcon", f"file:{marker}"]) as vm:
        seconds = wait_for_file_byte(marker, b"F", vm.started, "the first desktop frame")
        if not desktop_complete(vm.screenshot()):
            raise CaseFailure("the first frame was marked but the screen does not show the desktop")
        return seconds


def measure_boots(build: Path, smp: int, mem: int, count: int, log) -> Tuple[List[float], List[float]]:
    """Seconds from QEMU's start to the real system's first desktop frame and
    to the bare kernel's serial byte, COUNT boots of each, interleaved."""
    image = CheckedImage.named("dided", build)
    image.check()
    desktop, bare = [], []
    with tempfile.TemporaryDirectory(prefix="dided-bench-") as temporary:
        folder = Path(temporary)
        bare_image = make_bare_image(build, folder)
        bare_image.check()
        for n in range(count):
            bare.append(boot_bare(bare_image, smp, mem, n))
            desktop.append(boot_desktop(image, smp, mem, n, folder))
            log(f"boot {n + 1}: desktop {desktop[-1]:.2f} s, bare kernel {bare[-1]:.2f} s")
    return desktop, bare


# --------------------------------------------------------------------------
# Host microbenchmarks


def host_core() -> int:
    """The core the host benchmarks are pinned to: the last one this process may use."""
    return max(os.sched_getaffinity(0))


def run_host_benchmarks(build: Path, log) -> Tuple[str, Dict[str, float]]:
    """Each program pinned to one core, HOST_REPETITIONS repetitions of each
    benchmark; the table of medians (real time, ns) and the medians by name."""
    folder = build / "tests" / "bench"
    programs = sorted(p for p in folder.glob("bench_*") if p.is_file() and os.access(p, os.X_OK))
    if not programs:
        return "Host microbenchmarks: not built (Google Benchmark for -m32, libbenchmark-dev:i386, missing)\n", {}
    core = host_core()
    medians: Dict[str, float] = {}
    parts = []
    with tempfile.TemporaryDirectory(prefix="dided-bench-host-") as temporary:
        for program in programs:
            log(f"host benchmark {program.name} (core {core}, {HOST_REPETITIONS} repetitions)...")
            report = Path(temporary) / f"{program.name}.json"
            out = subprocess.run([str(program), "--benchmark_min_time=0.1",
                                  f"--benchmark_repetitions={HOST_REPETITIONS}",
                                  "--benchmark_report_aggregates_only=true",
                                  f"--benchmark_out={report}", "--benchmark_out_format=json"],
                                 capture_output=True, text=True,
                                 preexec_fn=lambda: os.sched_setaffinity(0, {core}))
            if out.returncode != 0 or not report.is_file():
                parts.append(f"## {program.name}\nfailed:\n{out.stdout}{out.stderr}")
                continue
            lines = [f"## {program.name}", f"{'benchmark':<34} {'median':>14} {'cv':>7}"]
            spread: Dict[str, float] = {}
            for entry in json.loads(report.read_text())["benchmarks"]:
                if entry.get("aggregate_name") == "cv":
                    spread[entry["run_name"]] = entry["real_time"]
            for entry in json.loads(report.read_text())["benchmarks"]:
                if entry.get("aggregate_name") != "median":
                    continue
                scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[entry.get("time_unit", "ns")]
                ns = entry["real_time"] * scale
                medians[entry["run_name"]] = ns
                cv = spread.get(entry["run_name"])
                lines.append(f"{entry['run_name']:<34} {ns / 1e3:>11,.2f} us {'' if cv is None else f'{cv:.1%}':>7}")
            parts.append("\n".join(lines) + "\n")
    head = (f"Host microbenchmarks (Google Benchmark, -m32, this host): pinned to core {core}, "
            f"median of {HOST_REPETITIONS} repetitions (cv = their spread)\n\n")
    return head + "\n".join(parts), medians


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


def call_breakdown(f: Dict[str, int]) -> str:
    """What a null call costs beyond the bare round trip, split into the parts
    measured on their own."""
    if not all(name in f for name in ("null_call", "bare_gate", "lock_pair")):
        return ""
    extra = f["null_call"] - f["bare_gate"]
    rest = extra - f["lock_pair"]
    return (f"{extra:,} c beyond the bare round trip: the kernel lock's enter and leave {f['lock_pair']:,} c, "
            f"the rest ({rest:,} c) the entry stub's frame and segment work, the dispatcher and the call itself")


def make_table(run: GuestRun, latency: KeyLatency, boots: List[float], bare: List[float],
               host: str, host_medians: Dict[str, float]) -> str:
    f, info = run.figures, run.infos
    tick = info.get("tsc_per_tick", 0)
    per_ms = tick / 10 if tick else 1.0
    get = f.get

    def twice(name):
        return 2 * f[name] if name in f else None

    copy_limit = "plain copy of 1024x768x4 B (ring 3)"
    rows = [
        Row("null call (thread_id, call 23)", get("null_call"), "bare round trip (int 0x82 -> iret)",
            get("bare_gate"), 2.0, note=call_breakdown(f)),
        Row("  of which kernel lock enter + leave", get("lock_pair"), "bare round trip (int 0x82 -> iret)",
            get("bare_gate"), note="timed in ring 0 without contention, as the dispatchers take and the stub leaves it"),
        Row("  of which one processor lookup", get("cpu_lookup"), "bare round trip (int 0x82 -> iret)",
            get("bare_gate"), note="smp::current_cpu: one sldt (each processor's LDT register holds a selector of its own)"),
        Row("yield, two threads (a scheduler pass)", get("yield"), "null call", get("null_call"),
            note=(f"{info.get('yield_switches', 0)} thread switches (all processors) in "
                  f"{info.get('yield_calls', 0)} yields; each thread may have a processor of its own, so "
                  "a yield is mostly a pass through the scheduler that comes back to the same thread")),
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
    if "file_1m" in f and tick:
        seconds = f["file_1m"] / (per_ms * 1000)
        rate = (1 << 20) / seconds / 1e6
        rows.append(Row("1 MiB file: calls 5, 2, 6", f["file_1m"], "10 MB/s (105 ms)", 0.1048576 * 1000 * per_ms,
                        1.0, note=f"{rate:,.1f} MB/s"))
    rows.append(Row("plain copy of a screen, ring 3", get("copy_screen"), "the same copy in ring 0",
                    get("copy_screen_ring0"), 1.2,
                    note="source and destination an odd number of pages apart (no soft-TLB aliasing); "
                         "the ring-0 copy checks that the ring-3 figure is the copy's own cost"))
    for windows in (0, 1, 7):
        rows.append(Row(f"full-screen fill + end_frame, {windows} window{'s' if windows != 1 else ''}",
                        get(f"frame_{windows}"), copy_limit, get("copy_screen")))
    for windows in (0, 1, 7):
        rows.append(Row(f"  of which end_frame (composition), {windows}", get(f"compose_{windows}"),
                        copy_limit, get("copy_screen"), 2.5 if windows == 7 else None))
    rows += [
        Row("graphics_blit 1024x768, alpha 255", get("blit_255"), copy_limit, get("copy_screen")),
        Row("graphics_blit 1024x768, alpha 128", get("blit_128"), copy_limit, get("copy_screen")),
        Row("full desktop repaint (repaint_all)", get("desktop_repaint"), "15 ms", 15 * per_ms, 1.0,
            note=(f"{info.get('desktop_icons', 0)} icons, wallpaper "
                  f"{'yes' if info.get('desktop_wallpaper') else 'no'}; before its first frame the desktop "
                  f"spends {cycles_text(get('desktop_init'), per_ms)} in desktop_init (reading and decoding "
                  "the icons and the wallpaper)")),
    ]
    if latency.cycles:
        rows.append(Row("key press to call 9 return, median", statistics.median(latency.cycles),
                        "1 ms", per_ms, note=latency.note))
        rows.append(Row("key press to call 9 return, 99th pct", percentile(latency.cycles, 0.99),
                        "1 ms", per_ms, 1.0, note=f"{latency.unpaired} unpaired"))
    else:
        rows.append(Row("key press to call 9 return", None, "1 ms", per_ms, 1.0, note=latency.note))

    header = ["figure", "value", "limit", "limit value", "ratio", "goal", "met"]
    body = []
    for row in rows:
        ratio = row.value / row.limit if row.value is not None and row.limit else None
        met = "" if row.goal is None or ratio is None else ("yes" if ratio <= row.goal else "NO")
        body.append([row.figure, cycles_text(row.value, per_ms), row.limit_name, cycles_text(row.limit, per_ms),
                     "-" if ratio is None else f"{ratio:,.2f}",
                     "" if row.goal is None else f"<= {row.goal:g}", met])
    extra = []
    if boots:
        boot_median = statistics.median(boots)
        if bare:
            bare_median = statistics.median(bare)
            ratio = boot_median / bare_median
            extra.append(["QEMU start to first desktop frame", f"{boot_median * 1000:,.0f} ms",
                          "bare GRUB kernel's first serial byte", f"{bare_median * 1000:,.0f} ms",
                          f"{ratio:.2f}", "<= 2", "yes" if ratio <= 2 else "NO"])
    compose7 = host_medians.get("BM_ComposeFullScreen/7_median") or host_medians.get("BM_ComposeFullScreen/7")
    plain = host_medians.get("BM_PlainCopyFullScreen_median") or host_medians.get("BM_PlainCopyFullScreen")
    if compose7 and plain:
        ratio = compose7 / plain
        extra.append(["composition, 7 windows (host, pinned)", f"{compose7 / 1e6:,.2f} ms",
                      "BM_PlainCopyFullScreen (host)", f"{plain / 1e6:,.2f} ms", f"{ratio:.2f}", "<= 2.5",
                      "yes" if ratio <= 2.5 else "NO"])
    body += extra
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
        "ratio = value / limit; goal = the largest ratio the project accepts",
        "",
        line(header),
        line(["-" * w for w in widths]),
    ] + [line(r) for r in body]
    notes = [f"  {r.figure.strip()}: {r.note}" for r in rows if r.note]
    if boots:
        notes.append(f"  desktop boots: {', '.join(f'{t * 1000:,.0f}' for t in boots)} ms to the first frame "
                     "(marked by the kernel on port 0xE9, read from -debugcon's file; the guest is not probed)")
    if bare:
        notes.append(f"  bare kernel boots: {', '.join(f'{t * 1000:,.0f}' for t in bare)} ms to its serial byte "
                     "(ISO made in this run by the same grub-mkrescue, same grub.cfg)")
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
    boots, bare = measure_boots(build, args.smp, args.mem, args.boots, log) if args.boots > 0 else ([], [])
    host, host_medians = ("", {}) if args.no_host else run_host_benchmarks(build, log)
    table = make_table(run, latency, boots, bare, host, host_medians)
    out.write_text(table)
    print(table, end="")
    log(f"written to {out}")


if __name__ == "__main__":
    main()
