"""The soak test: the test kernel dided-test-soak runs the program of
user/tests/soak on four processors with its own disk (build/soaktest.img).

Not a ctest case (the file is not named test_*.py, so the case discovery of
tests/system/CMakeLists.txt leaves it out): `make soak` runs it, and
`python3 tests/system/soak.py` does the same by hand. It takes many minutes.

The program runs its rounds (1000 unless DIDED_SOAK_ROUNDS says otherwise at
configure time) of spawning and ending programs, threads, files and windows,
and checks the kernel heap, the free pages and the process and thread counts
every 100 rounds against their level after round 1. This case follows those
lines, wants no failure anywhere and the user task's clean end, then checks
the disk the run wrote with `zarud fsck` and reads back some of its files."""

import re
import subprocess
import sys
import time

from harness import build_dir, case, expect, main

SOAK_DISK = str(build_dir() / "soaktest.img")
START = re.compile(r"soak: (\d+) rounds on (\d+) processors")
BASE = re.compile(r"soak: base heap (\d+) pages (\d+) processes (\d+) threads (\d+) slots (\d+)")
END = re.compile(r"soak: (\d+) rounds, (\d+) processes, (\d+) threads, (\d+) windows, (\d+) files written, "
                 r"(\d+) faults, (\d+) ticks, (\d+) failures")
SUMMARY = re.compile(r"(\d+) passed, (\d+) failed")
LATE = re.compile(r"soak: (?:base|round) (\d+) not acknowledged")
CHECK_EVERY = 100
# Bound for one stretch of 100 rounds (a loaded two-core host is slow).
STRETCH_SECONDS = 1800


def round_line(n: int) -> "re.Pattern[str]":
    return re.compile(rf"soak: round {n} heap (\d+) pages (\d+) processes (\d+) threads (\d+)")


# The contents the program writes (user/tests/soak/soak.h).
def content(seed: int, length: int) -> bytes:
    return bytes(ord("A") + (seed * 7 + i * 13 + (i >> 5)) % 26 for i in range(length))


def state_length(n: int) -> int:
    return 1 + (n * 1237) % 8192


def new_file_length(n: int) -> int:
    return 16 + n % 200


def child_length(v: int) -> int:
    return 300 + v * 411


def heap_break(vm) -> int:
    """The kernel heap's end (mem::kernel_heap): the heap owns the pages
    from 0x02000000 up to it."""
    return vm.read_u32("kernel_heap", "mem")


def zarud(*args) -> subprocess.CompletedProcess:
    tool = build_dir() / "tools" / "zarud" / "zarud"
    return subprocess.run([str(tool), *map(str, args)], capture_output=True, check=False)


def note(text: str) -> None:
    print(text, flush=True)


@case(image="soak", disk=SOAK_DISK, disk_writes=True, smp=4, mem=256, timeout=6 * 3600)
def soak_four_processors(vm):
    start = vm.wait_line(START, timeout=120)
    rounds = int(start[1])
    expect(start[2] == "4", f"{start.line}: wanted four processors")
    began = time.monotonic()
    base = vm.wait_line(BASE, after=start, timeout=STRETCH_SECONDS)
    base_pages = int(base[2])
    base_break = heap_break(vm)
    vm.sendkey("a")
    note(f"{base.line} (heap break {base_break:#x}) after {time.monotonic() - began:.0f} s")

    last = base
    readings = {}
    for n in range(CHECK_EVERY, rounds + 1, CHECK_EVERY):
        line = vm.wait_line(round_line(n), after=last, timeout=STRETCH_SECONDS)
        # The program waits for the key: its heap's end stands still now.
        readings[n] = (int(line[2]), heap_break(vm))
        vm.sendkey("a")
        note(f"{line.line}  [{time.monotonic() - began:.0f} s, heap break {readings[n][1]:#x}]")
        expect(line[3] == base[3] and line[4] == base[4],
               f"{line.line}: processes and threads not back at the base ({base.line})")
        last = line

    end = vm.wait_line(END, after=last, timeout=STRETCH_SECONDS)
    summary = vm.wait_line(SUMMARY, after=end)
    elapsed = time.monotonic() - began
    run = vm.log.lines()[start.index:summary.index + 1]
    failures = [line for line in run if "FAIL" in line]
    expect(end[8] == "0" and summary[2] == "0" and not failures,
           f"{end.line} / {summary.line}: {failures[:20]}")
    vm.wait_line("Kullanici alani masaustu sonlandi: 0", after=summary)

    # Every free page missing at a level line is a page of the grown kernel
    # heap (never given back) or of a page table for it; a reading the
    # program did not wait for (it went on after 20 s) is not exact.
    late = {int(m[1]) for m in map(LATE.fullmatch, run) if m}
    expect(1 not in late, "the base was not acknowledged")
    for n, (pages, brk) in readings.items():
        if n in late:
            note(f"soak: round {n} not acknowledged in time; its pages are not accounted")
            continue
        heap_pages = (brk - base_break) // 4096
        tables = ((brk - 1) >> 22) - ((base_break - 1) >> 22)
        expect(base_pages - pages == heap_pages + tables,
               f"round {n}: {base_pages - pages} free pages missing, the heap grew by {heap_pages} "
               f"pages and {tables} page tables")
    end_break = heap_break(vm)
    note(f"{end.line}\n{summary.line}\nsoak: {rounds} rounds in {elapsed:.0f} s; heap break "
         f"{base_break:#x} after round 1, {end_break:#x} at the end")
    vm.quit()

    # The disk the run wrote: consistent, and the files hold what was written.
    check = zarud("fsck", vm.disk)
    expect(check.returncode == 0, f"fsck after the soak: {check.stdout}{check.stderr}")
    note(check.stdout.decode().strip())
    listing = zarud("ls", vm.disk, "/soak/new").stdout.decode().split("\n")
    entries = [fields[-1] for fields in map(str.split, listing) if fields]
    files = sorted(int(e[1:]) for e in entries if e.startswith("f"))
    directories = sorted(int(e[1:-1]) for e in entries if e.startswith("d") and e.endswith("/"))
    expect(files == list(range(5, rounds + 1, 5)), f"files in /soak/new: {entries[:20]}...")
    expect(directories == list(range(CHECK_EVERY, rounds + 1, CHECK_EVERY)),
           f"directories in /soak/new: {directories}")
    wanted = {"/soak/data/state.txt": content(rounds, state_length(rounds)),
              "/soak/data/child.txt": content(rounds % 10, child_length(rounds % 10))}
    for n in sorted({files[0], files[len(files) // 2], files[-1]} if files else ()):
        wanted[f"/soak/new/f{n}"] = content(n, new_file_length(n))
    for path, data in wanted.items():
        got = zarud("cat", vm.disk, path)
        expect(got.returncode == 0 and got.stdout == data,
               f"{path}: {len(got.stdout)} bytes, not the {len(data)} written {got.stderr.decode()}")


if __name__ == "__main__":
    main()
