"""The IDE disk and its ZARUD volume, seen from a booted kernel and checked
afterwards with the host tool; the disk is found at any IDE position."""

import re
import shutil
import struct
import subprocess
import tempfile
from pathlib import Path

from harness import CaseFailure, boot, build_dir, case, main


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


def inode_offset(image: bytes, index: int) -> int:
    """Byte offset of inode record INDEX in a ZARUD image."""
    inode_table_start = struct.unpack_from("<I", image, 32)[0]
    return (inode_table_start + index // 8) * 512 + (index * 64) % 512


def find_inode(image: bytes, name: str) -> int:
    count = struct.unpack_from("<I", image, 24)[0]
    for index in range(count):
        at = inode_offset(image, index)
        if image[at + 59] & 1 and image[at:at + 48].split(b"\0")[0] == name.encode():
            return index
    raise CaseFailure(f"no inode named {name}")


@case(image="powercut", disk=None, smp=1, timeout=60)
def disk_shared_block_read_only(vm):
    """A disk on which two files share a block mounts read-only, the log names
    the rule, and the program's writes change no byte of it."""
    vm.quit()  # this case boots its own disk below
    with tempfile.TemporaryDirectory(prefix="dided-damaged-") as tmp:
        disk = Path(tmp) / "damaged.img"
        shutil.copyfile(build_dir() / "powercut.img", disk)
        first, second = Path(tmp) / "first", Path(tmp) / "second"
        first.write_bytes(b"first file " * 400)
        second.write_bytes(b"second file")
        for host, path in ((first, "/pc/first"), (second, "/pc/second")):
            put = zarud("put", disk, host, path)
            expect(put.returncode == 0, put.stderr)
        image = bytearray(disk.read_bytes())
        a, b = find_inode(image, "first"), find_inode(image, "second")
        block = struct.unpack_from("<I", image, inode_offset(image, a) + 52)[0]
        struct.pack_into("<I", image, inode_offset(image, b) + 52, block)  # second now starts in first's chain
        disk.write_bytes(bytes(image))
        check = zarud("fsck", disk)
        expect(check.returncode == 1 and "chain crosses" in check.stdout, check.stdout)
        with boot("powercut", name="disk_shared_block_read_only_boot", disk=str(disk), disk_writes=True,
                  smp=1, timeout=40) as machine:
            machine.wait_line(f"[ZARUD] zincir hasari (iki dosyada ortak blok): inode {b} ve {a}, "
                              f"blok {block}; salt okunur baglandi")
            machine.wait_line("Disk erisimi: ATA PIO | ZARUD v1: salt okunur kok")
            machine.wait_line(re.compile(r"\d+ passed, \d+ failed"))
            refused = [line for line in machine.log.lines() if "file_write" in line or "file_create" in line]
            expect(any("-5" in line for line in refused), f"the writes were not refused with -5: {refused}")
            machine.quit()
            expect(machine.disk.read_bytes() == bytes(image), "the read-only disk was written")


if __name__ == "__main__":
    main()
