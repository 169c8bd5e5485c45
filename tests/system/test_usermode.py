"""Ring-3 cases: the test kernels whose first program is a ring-3 test
program of user/tests instead of the desktop.

- usermode (with one and with four processors) runs the checks of the call
  interface, the user heap, spawning from the test disk, threads, faults,
  leaks, the terminal protocol, spawning with arguments and ending
  processes by id, prints "N passed, N failed" and ends the
  user task with status 5 while helper programs still run;
- ring3ret is a first program whose entry function returns."""

import collections
import re

from harness import build_dir, case, expect, main

TEST_DISK = str(build_dir() / "usertest.img")
FAULT = re.compile(r"\[Ring3\] Hata: vector=(?P<vector>\d+) error=0x(?P<error>[0-9A-F]+) eip=0x(?P<eip>[0-9A-F]+)")
SUMMARY = re.compile(r"(\d+) passed, (\d+) failed")
CONSOLE_BACKGROUND = 0x101820
# Fewest checks the first program makes; the four-processor run adds the
# checks that need several processors.
MIN_PASSED = 200

# The ring-3 faults the run provokes, by vector: a divide error; int 0x81,
# cli and in (general protection); and page faults for a write to the code,
# a main thread and a thread returning to address 0, a read of a freed heap
# page after both its blocks were freed, and a thread reading a block freed
# under it.
EXPECTED_FAULTS = {0: 1, 13: 3, 14: 5}

# Processes the run ends with call 61, each with one log line: the two
# argument helpers, the ender's own child, the ender's second child (by the
# first program), the ender and its sleeping sibling.
ENDED = re.compile(r"\[Islem\] \d+ \((?P<name>[^)]*)\) sonlandirildi: durum -9")
EXPECTED_ENDED = {"args": 1, "args255": 1, "ender": 1, "sleeper": 3}


def check_usermode(vm, processors: int) -> None:
    start = vm.wait_line("Masaustu baslatiliyor. Sistem konsolu: ESC | gunluk: dmesg")
    vm.wait_line(f"[usermode] processors: {processors}", after=start)
    summary = vm.wait_line(SUMMARY, after=start)
    lines = vm.log.lines()
    run = lines[start.index:summary.index]
    failures = [line for line in run if "FAIL" in line]
    expect(int(summary[2]) == 0 and not failures, f"{summary.line}: {failures}")
    expect(int(summary[1]) >= MIN_PASSED, f"only {summary[1]} checks passed")

    faults = [FAULT.fullmatch(line) for line in run]
    faults = [f for f in faults if f]
    by_vector = collections.Counter(int(f["vector"]) for f in faults)
    expect(dict(by_vector) == EXPECTED_FAULTS, f"ring-3 faults by vector: {dict(by_vector)}")
    errors = sorted(f["error"] for f in faults if f["vector"] == "13")
    expect(errors == ["0", "0", "40A"], f"general-protection error codes {errors} (int 0x81 gives 0x40A)")
    at_zero = [f for f in faults if f["vector"] == "14" and f["eip"] == "0"]
    expect(len(at_zero) == 2, f"{len(at_zero)} faults at address 0 (returning main thread and thread)")
    expect("new: kullanici bellegi ayrilamadi" in run, "operator new did not report running out of memory")
    ended = collections.Counter(m["name"] for m in map(ENDED.fullmatch, run) if m)
    expect(dict(ended) == EXPECTED_ENDED, f"processes ended by id: {dict(ended)}")
    for stream in ("output", "error"):
        expect(f"[usermode] standard {stream}" in run, f"standard {stream} did not reach the kernel log")

    # The status reaches the log after the other processes are torn down,
    # and the system console follows.
    vm.wait_line("Kullanici alani masaustu sonlandi: 5", after=summary)
    slots = vm.symbols.find("page_directory_slots", "kernel")
    expect(not any(vm.read_memory(slots.address, slots.size)), "address spaces left after the user task ended")
    expect(vm.read_u32("user_task_active", "kernel") & 0xFF == 0, "the user task is still marked active")
    vm.wait_pixel(0, 0, CONSOLE_BACKGROUND)


@case(image="usermode", disk=TEST_DISK, smp=1, timeout=240)
def usermode_one_processor(vm):
    check_usermode(vm, 1)


# Four processors: concurrency, shoot-downs and per-processor TLBs are real.
# On a host with fewer cores than that, scripts/qemu emulates them in one
# host thread, in turn (this case spawns and tears down some 430 processes).
@case(image="usermode", disk=TEST_DISK, smp=4, timeout=240)
def usermode_four_processors(vm):
    check_usermode(vm, 4)


@case(image="ring3ret", smp=1, timeout=60)
def ring3_entry_returns(vm):
    """The first program's entry function returns: it faults at address 0
    and the user task ends with status -128 - 14."""
    fault = vm.wait_line(re.compile(r"\[Ring3\] Hata: vector=14 error=0x[0-9A-F]+ eip=0x0"))
    vm.wait_line("Kullanici alani masaustu sonlandi: -142", after=fault)
    vm.wait_pixel(0, 0, CONSOLE_BACKGROUND)


if __name__ == "__main__":
    main()
