"""The IDE disk and its ZARUD volume, seen from a booted kernel and checked
afterwards with the host tool; the disk is found at any IDE position."""

import re
import subprocess

from harness import CaseFailure, build_dir, case, main


def expect(condition, message):
    if not condition:
        raise CaseFailure(message)


def zarud(*args):
    tool = build_dir() / "tools" / "zarud" / "zarud"
    return subprocess.run([str(tool), *map(str, args)], capture_output=True, text=True)


@case(smp=1, mem=64, disk="default", timeout=60)
def disk_default(vm):
    sectors = (build_dir() / "disk.img").stat().st_size // 512
    vm.wait_lines([f"IDE disk: hazir ({sectors} sektor)", "IDE konum: birincil ana (coklu okuma: 8 sektor)"])
    found = vm.wait_line(re.compile(r"ZARUD kok: baglandi \((?P<count>\d+) oge\)"))
    expect(int(found["count"]) > 0, "no inodes reported")
    vm.wait_line("PIT zamanlayici: 100 Hz")


# The disk as primary slave (the CD is the secondary master): found after
# the empty primary master and the CD, and the desktop starts from it.
@case(smp=1, mem=128, disk=None, timeout=120,
      qemu_args=["-drive", f"file={build_dir() / 'disk.img'},format=raw,if=ide,index=1,media=disk",
                 "-snapshot"])
def disk_primary_slave(vm):
    sectors = (build_dir() / "disk.img").stat().st_size // 512
    vm.wait_lines([f"IDE disk: hazir ({sectors} sektor)", "IDE konum: birincil yardimci (coklu okuma: 8 sektor)"])
    found = vm.wait_line(re.compile(r"ZARUD kok: baglandi \((?P<count>\d+) oge\)"))
    expect(int(found["count"]) > 0, "no inodes reported")
    vm.wait_line("Masaustu baslatiliyor. Sistem konsolu: ESC | gunluk: dmesg")
    # The desktop's taskbar: its start button's label (1024 x 768 screen).
    vm.wait_text(40, 741, "Baslat", 0x101010)


@case(smp=1, mem=64, disk=None, timeout=60)
def disk_none(vm):
    vm.wait_lines(["IDE disk: bulunamadi (0 sektor)", "ZARUD kok: bulunamadi (0 oge)",
                   "PIT zamanlayici: 100 Hz"])


# q35 has no legacy IDE controller (its disks sit behind AHCI): the log says
# so instead of only finding no disk.
@case(smp=1, mem=64, disk="default", timeout=60, qemu_args=["-M", "q35"])
def disk_no_ide_controller(vm):
    vm.wait_lines(["IDE disk: bulunamadi (0 sektor)", "IDE denetleyici yanit vermedi (AHCI/SATA desteklenmiyor)",
                   "ZARUD kok: bulunamadi (0 oge)", "PIT zamanlayici: 100 Hz"])


@case(image="disk", smp=1, mem=64, disk="default", disk_writes=True, timeout=60)
def disk_writes(vm):
    found = vm.wait_line(re.compile(r"(?P<passed>\d+) passed, (?P<failed>\d+) failed"))
    expect(found["failed"] == "0", "\n".join(l for l in vm.log.lines() if "FAIL" in l))
    vm.quit()
    check = zarud("fsck", vm.disk)
    expect(check.returncode == 0, f"fsck after the kernel's writes:\n{check.stdout}{check.stderr}")
    listing = zarud("ls", vm.disk, "/home/t")
    expect("a.bin" in listing.stdout, f"ls /home/t: {listing.stdout}{listing.stderr}")
    content = subprocess.run([str(build_dir() / "tools" / "zarud" / "zarud"), "cat", str(vm.disk),
                              "/home/t/a.bin"], capture_output=True, check=False)
    expected = bytes((i * 13 + (i >> 8)) & 0xFF for i in range(8192))
    expect(content.stdout == expected, f"the file holds {len(content.stdout)} other bytes")


if __name__ == "__main__":
    main()
