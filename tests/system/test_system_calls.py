"""System, stream and random calls from ring 3: the test kernel
dided-test-systemcalls runs the program of user/tests/system as its first
process, without a disk.

- With two processors and ACPI, its checks pass; the system information it
  prints (vendor, brand, processor count, page total) is what the boot log
  printed, its date is the host's UTC time, and its power-off call switches
  the guest off (QEMU pauses there, so the log can be read to the end).
- The same power-off call ends QEMU by itself when nothing holds it.
- Without ACPI tables the power-off call returns -19 and the program ends
  normally."""

import datetime
import re

from harness import case, expect, find_line, main

IMAGE = "systemcalls"
SUMMARY = re.compile(r"(\d+) passed, (\d+) failed")
DATE = re.compile(r"\[system\] date: (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")
# Fewest checks the program makes.
MIN_PASSED = 50
# Slack between the guest clock and the host clock, in seconds (the clock
# has a one-second resolution and the log is read by polling).
CLOCK_SLACK = 3


def expect_clean_summary(vm):
    summary = vm.wait_line(SUMMARY)
    failures = [line for line in vm.log.lines() if line.startswith("[system]") and "FAIL" in line]
    expect(summary[2] == "0" and not failures, f"{summary.line}: {failures}")
    expect(int(summary[1]) >= MIN_PASSED, f"only {summary[1]} checks passed")
    return summary


def logged_value(vm, pattern: str) -> str:
    """The text captured by the first group of PATTERN in an already read line."""
    found = vm.wait_line(re.compile(pattern), timeout=1)
    return found[1]


@case(image=IMAGE, smp=2, timeout=90, pause_on_poweroff=True)
def system_calls(vm):
    started = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    date = vm.wait_line(DATE)
    seen = datetime.datetime.now(datetime.timezone.utc)
    guest = datetime.datetime.strptime(date[1], "%Y-%m-%d %H:%M:%S").replace(tzinfo=datetime.timezone.utc)
    slack = datetime.timedelta(seconds=CLOCK_SLACK)
    expect(started - slack <= guest <= seen + slack,
           f"rtc_time {guest} is not between {started} and {seen} (host UTC)")

    summary = expect_clean_summary(vm)
    vendor = logged_value(vm, r"\[system\] vendor: (.*)")
    expect(vendor == logged_value(vm, r"CPU uretici: (.*) \| etkin cekirdek: 1"),
           f"system_info vendor {vendor!r} differs from the boot log")
    brand = logged_value(vm, r"\[system\] brand: (.*)")
    boot_brand = [line[len("CPU model: "):] for line in vm.log.lines() if line.startswith("CPU model: ")]
    expect(boot_brand == ([brand] if brand else []), f"system_info brand {brand!r}, boot log {boot_brand}")
    expect(logged_value(vm, r"\[system\] cpus: (\d+)") == "2", "system_info does not count 2 processors")
    expect(logged_value(vm, r"SMP: (\d+) islemci etkin \| .*") == "2", "the boot log does not count 2 processors")
    total = logged_value(vm, r"\[system\] pages: (\d+) \d+")
    expect(total == logged_value(vm, r"Fiziksel sayfa: toplam=(\d+) bos=\d+"),
           "system_info page total differs from the boot log")

    vm.wait_poweroff()
    expect(find_line(vm.log.lines(), re.compile(r"\[system\] power_off: .*"), summary.index + 1) is None,
           "power_off returned although ACPI power-off is available")


@case(image=IMAGE, smp=1, timeout=60)
def power_off_ends_qemu(vm):
    """Nothing but the guest's own power-off call ends this run."""
    status = vm.wait_exit()
    expect(status == 0, f"QEMU ended with status {status}")


@case(image=IMAGE, smp=1, timeout=60, qemu_args=("-machine", "acpi=off"))
def power_off_without_acpi(vm):
    vm.wait_line("ACPI sistem kapatma: desteklenmiyor")
    summary = expect_clean_summary(vm)
    vm.wait_line("[system] power_off: -19", after=summary)
    vm.wait_line("Kullanici alani masaustu sonlandi: 0", after=summary)


if __name__ == "__main__":
    main()
