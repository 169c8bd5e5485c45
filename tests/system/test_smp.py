"""Multiprocessor cases: the real kernel started with 1, 2, 4 and 8
processors (topology, power-off data, one start-up line per application
processor, the processor count), kernel threads scheduled over released
processors, TLB shoot-down and the park rendezvous seen from every processor,
and ACPI power-off with the other processors parked."""

import re
import struct

from harness import case, expect, main

SELFTEST_SUMMARY = re.compile(r"(\d+) passed, (\d+) failed")
CPU_READY = re.compile(r"\[SMP\] CPU (\d+) hazir \| APIC (\d+)")


def read_words(vm, name: str, namespace: str, count: int) -> list:
    """COUNT 32-bit words of the kernel array NAME."""
    symbol = vm.symbols.find(name, namespace)
    return list(struct.unpack(f"<{count}I", vm.read_memory(symbol.address, 4 * count)))


def check_start_up(vm) -> None:
    n = vm.case.smp
    patterns = [
        f"Islemci topolojisi: {n} etkin islemci | ACPI MADT: var | LAPIC: var",
        "ACPI sistem kapatma: hazir",
    ]
    patterns += [re.compile(rf"\[SMP\] CPU {i} hazir \| APIC (\d+)") for i in range(1, n)]
    patterns.append(f"SMP: {n} islemci etkin | Round Robin, 100 Hz")
    found = vm.wait_lines(patterns)

    lines = vm.log.lines()
    ready = [line for line in lines if CPU_READY.fullmatch(line)]
    expect(len(ready) == n - 1, f"{len(ready)} start-up lines for {n - 1} application processors: {ready}")
    failed = [line for line in lines if "baslatilamadi" in line]
    expect(not failed, f"processors failed to start: {failed}")

    # The log agrees with the kernel's own tables.
    apic_ids = read_words(vm, "apic_ids", "kernel::smp", 32)
    online = read_words(vm, "online", "kernel::smp", 32)
    logged = [int(f[1]) for f in found[2:2 + n - 1]]
    expect(logged == apic_ids[1:n], f"logged APIC ids {logged}, table {apic_ids[:n]}")
    expect(len(set(apic_ids[:n])) == n, f"APIC ids not distinct: {apic_ids[:n]}")
    expect(online == [1] * n + [0] * (32 - n), f"online flags {online}")
    expect(vm.read_u32("cpu_count", "kernel::smp") == n, "cpu_count differs from the log")


@case(smp=1, mem=128, timeout=60)
def smp_boot_1cpu(vm):
    check_start_up(vm)
    expect(vm.read_u32("lapic", "kernel::smp") == 0, "a uniprocessor mapped its local APIC")


@case(smp=2, mem=256, timeout=60)
def smp_boot_2cpu(vm):
    check_start_up(vm)


@case(smp=4, mem=256, timeout=90)
def smp_boot_4cpu(vm):
    check_start_up(vm)
    expect(vm.read_u32("lapic", "kernel::smp") == 0x01FFF000, "local APIC not mapped at 0x01FFF000")


@case(smp=8, mem=256, timeout=120)
def smp_boot_8cpu(vm):
    check_start_up(vm)


def check_selftest(vm) -> None:
    summary = vm.wait_line(SELFTEST_SUMMARY)
    lines = vm.log.lines()
    failures = [line for line in lines if line.startswith("[selftest] FAIL")]
    passes = [line for line in lines if line.startswith("[selftest] ok")]
    expect(int(summary[2]) == 0 and not failures, f"{summary.line}: {failures}")
    expect(int(summary[1]) == len(passes) > 0, f"{summary.line} but {len(passes)} ok lines")


# On a host with fewer cores than the guest's processors, QEMU runs them in
# turn and a processor can wait long for its first worker: a generous bound.
@case(image="smp_threads", smp=4, mem=256, timeout=180)
def smp_threads(vm):
    vm.wait_line("SMP: 4 islemci etkin | Round Robin, 100 Hz")
    check_selftest(vm)


@case(image="smp_tlb", smp=4, mem=256, timeout=90)
def smp_tlb(vm):
    vm.wait_line("SMP: 4 islemci etkin | Round Robin, 100 Hz")
    check_selftest(vm)


# The ACPI power-off of machine `pc` ends QEMU with status 0.
@case(image="poweroff", smp=4, mem=256, timeout=90)
def smp_poweroff_exits(vm):
    status = vm.wait_exit()
    expect(status == 0, f"QEMU ended with status {status}")


# The same power-off with the end held back: the guest must stop because it
# switched itself off from inside firmware::power_off (a triple fault would
# stop it elsewhere), with every other processor parked and nothing logged
# after the request.
@case(image="poweroff", smp=4, mem=256, timeout=90, pause_on_poweroff=True)
def smp_poweroff_parks_others(vm):
    vm.wait_poweroff()
    lines = vm.log.lines()
    request = "[poweroff] switching off with 4 processors online"
    expect(request in lines, f"no line {request!r}")
    expect(lines[-1] == request, f"logged after the request: {lines[lines.index(request) + 1:]}")

    # Processor 0 halts in power_off's final loop: in cpu_halt (just after
    # its hlt) called from power_off, or in power_off itself.
    power_off = vm.symbols.find("power_off", "firmware")
    halt = vm.symbols.find("cpu_halt")
    registers = vm.hmp("info registers")
    eip = int(re.search(r"EIP=([0-9a-fA-F]+)", registers).group(1), 16)
    esp = int(re.search(r"ESP=([0-9a-fA-F]+)", registers).group(1), 16)
    where = eip
    if halt.address <= eip <= halt.address + 1:  # at the hlt or just after it
        where = struct.unpack("<I", vm.read_memory(esp, 4))[0]  # cpu_halt's return address
    expect(power_off.address <= where < power_off.address + power_off.size,
           f"processor 0 stopped at {eip:#x} (in {where:#x}), outside firmware::power_off "
           f"[{power_off.address:#x}, {power_off.address + power_off.size:#x})")
    parked = read_words(vm, "parked", "kernel::smp", 32)
    expect(parked[1:4] == [1, 1, 1], f"parked flags {parked[:4]}")
    expect(vm.read_u32("park_requested", "kernel::smp") == 1, "no park request outstanding")


if __name__ == "__main__":
    main()
