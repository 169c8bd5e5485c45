"""The hostile-program suite (dided-test-hostile, first program
user/tests/hostile): bad pointers to every pointer-taking call give their
documented error and change nothing; privileged, port and segment
instructions, int to every vector but 0x80, writes to code and accesses of
kernel pages each end only the offending child, with one "[Ring3] Hata" line
in the kernel log, while the watcher and a counting sibling go on. The
watcher checks all that itself, reading the log through call 47; this case
checks its verdict, that the kernel never panicked, and the fault lines."""

import collections
import re

from harness import build_dir, case, expect, main

HOSTILE_DISK = str(build_dir() / "hostiletest.img")
SUMMARY = re.compile(r"(\d+) passed, (\d+) failed")
FAULT = re.compile(r"\[Ring3\] Hata: vector=(\d+) error=0x([0-9A-Fa-f]+) eip=0x[0-9A-Fa-f]+")
# Fewest checks: some 250 pointer cases with two checks each, and four per
# fault case for 58 listed cases and 255 vectors.
MIN_PASSED = 1500


@case(image="hostile", disk=HOSTILE_DISK, smp=4, timeout=180)
def hostile_programs(vm):
    start = vm.wait_line("Masaustu baslatiliyor. Sistem konsolu: ESC | gunluk: dmesg")
    summary = vm.wait_line(SUMMARY, after=start)
    lines = vm.log.lines()[start.index:summary.index]
    failures = [line for line in lines if "FAIL" in line]
    expect(int(summary[2]) == 0 and not failures, f"{summary.line}: {failures[:30]}")
    expect(int(summary[1]) >= MIN_PASSED, f"only {summary[1]} checks passed")
    expect("[PageFault]" not in vm.log.text, "a kernel page fault was logged")

    # Every vector but 0x80 refused with general protection, its IDT
    # selector (vector * 8 + 2) as the error code.
    errors = collections.Counter(int(m[2], 16) for m in (FAULT.fullmatch(l) for l in lines) if m and m[1] == "13")
    missing = [v for v in range(256) if v != 0x80 and errors[v * 8 + 2] < 1]
    expect(not missing or vm.log.lost, f"no general-protection fault logged for int {missing[:20]}")
    vm.wait_line("Kullanici alani masaustu sonlandi: 0", after=summary)


if __name__ == "__main__":
    main()
