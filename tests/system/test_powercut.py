"""Power cuts while the kernel writes its disk, and a full disk.

power_cuts boots the test kernel dided-test-powercut (user/tests/powercut)
on a private copy of build/powercut.img, with QEMU's disk cache set to
directsync so that every sector the guest has written is in the image file
once the write completes. The writer keeps four files in /pc and writes new
versions of them. The first boot runs to its end and shows how long the
writing takes; then at least twenty boots are each cut off by a SIGKILL of
QEMU at a random moment of the writing. After every cut the host finds with
the zarud tool that each file is exactly one whole version, never older
than before, and that fsck reports nothing but leaked blocks; the next boot
must reclaim exactly those (its log says how many), and the writer checks
the files again from ring 3 and sees the versions the host saw. A last boot
runs to its end; then the disk is fsck-clean and its blocks in use are
exactly those of the files: all the free space is back.

disk_full runs the same program on build/fulltest.img (64 KiB, 11 blocks):
writes and creations that do not fit answer -28 and change nothing.

The random moments come from a seed printed by the case (POWERCUT_SEED=
repeats a run)."""

import os
import random
import re
import shutil
import signal
import subprocess
import time

from harness import boot, build_dir, case, expect, main

POWERCUT_DISK = build_dir() / "powercut.img"
FULL_DISK = build_dir() / "fulltest.img"
SUMMARY = re.compile(r"(\d+) passed, (\d+) failed")
VERIFIED = re.compile(r"\[powercut\] verified((?: (?:-|\d+))+)")
RECLAIMED = re.compile(r"\[ZARUD\] (\d+) sahipsiz blok geri alindi")
LEAK = re.compile(r"blocks? (\d+)(?:-(\d+))? (?:is|are) marked used but no file owns (?:it|them)")
CLEAN = re.compile(r"clean, (\d+) of (\d+) inodes used, (\d+) of (\d+) blocks used")
EXIT_LINE = "Kullanici alani masaustu sonlandi: 0"
CUTS = 20
FILE_COUNT = 4
HEADER = 16
MAX_LENGTH = 8192

# Every boot writes with the disk cache of a machine whose power can fail.
os.environ["DISK_CACHE"] = "directsync"


def zarud(*args):
    tool = build_dir() / "tools" / "zarud" / "zarud"
    return subprocess.run([str(tool), *map(str, args)], capture_output=True, check=False)


def content_length(file, version):
    return 0 if version == 0 else HEADER + (version * 2731 + file * 1103) % (MAX_LENGTH - HEADER + 1)


def content(file, version):
    """Version VERSION of file FILE, as user/tests/powercut/powercut.h makes it."""
    length = content_length(file, version)
    if length == 0:
        return b""
    head = b"PC" + bytes([ord("0") + file]) + b"#" + version.to_bytes(4, "little")
    head += length.to_bytes(4, "little") + (~length & 0xFFFFFFFF).to_bytes(4, "little")
    body = bytes((k * 13 + version * 7 + file * 31 + (k >> 8)) & 0xFF for k in range(HEADER, length))
    return head + body


def versions_on(image):
    """The version of each file on IMAGE (None: absent); fails on a torn file."""
    found = []
    for i in range(FILE_COUNT):
        got = zarud("cat", image, f"/pc/f{i}")
        if got.returncode != 0:
            expect(b"no such file" in got.stderr, f"/pc/f{i}: {got.stderr.decode()}")
            found.append(None)
            continue
        data = got.stdout
        version = 0 if not data else int.from_bytes(data[4:8], "little")
        expect(data == content(i, version), f"/pc/f{i} is torn: {len(data)} bytes that are no version")
        found.append(version)
    return found


def leaked_blocks(image):
    """Blocks fsck reports leaked; fails on any other problem."""
    check = zarud("fsck", image)
    text = check.stdout.decode()
    leaked = 0
    for line in text.splitlines():
        if CLEAN.search(line):
            continue
        match = LEAK.fullmatch(line)
        expect(match, f"fsck after a cut reports more than leaked blocks: {line}")
        first = int(match[1])
        leaked += (int(match[2]) if match[2] else first) - first + 1
    expect((check.returncode == 0) == (leaked == 0), f"fsck: {text}{check.stderr.decode()}")
    return leaked


def expect_boot(vm, leaked, versions):
    """The mount reclaimed LEAKED blocks and the writer saw VERSIONS; returns
    the line where the writing starts."""
    verified = vm.wait_line(VERIFIED)
    seen = [None if v == "-" else int(v) for v in verified[1].split()]
    expect(seen == versions, f"ring 3 sees versions {seen}, the host saw {versions}")
    reclaims = [line for line in vm.log.lines() if RECLAIMED.fullmatch(line)]
    if leaked:
        expect(reclaims == [f"[ZARUD] {leaked} sahipsiz blok geri alindi"],
               f"{leaked} blocks leaked, the mount logged {reclaims}")
    else:
        expect(not reclaims, f"nothing leaked, the mount logged {reclaims}")
    failures = [line for line in vm.log.lines() if line.startswith("[powercut] FAIL")]
    expect(not failures, f"the writer failed: {failures}")
    return vm.wait_line("[powercut] writing", after=verified)


def expect_to_end(vm):
    done = vm.wait_line("[powercut] done")
    summary = vm.wait_line(SUMMARY, after=done)
    expect(summary[2] == "0", summary.line)
    vm.wait_line(EXIT_LINE, after=summary)


def expect_all_space(image, versions):
    check = zarud("fsck", image)
    text = check.stdout.decode()
    clean = CLEAN.search(text)
    expect(check.returncode == 0 and clean, f"fsck at the end: {text}{check.stderr.decode()}")
    blocks = sum((content_length(i, v) + 4095) // 4096 for i, v in enumerate(versions) if v is not None)
    expect(int(clean[3]) == blocks, f"{clean[3]} blocks in use, the files hold {blocks}")


@case(image="powercut", disk=str(POWERCUT_DISK), disk_writes=True, smp=1, timeout=240)
def power_cuts(vm):
    seed = int(os.environ.get("POWERCUT_SEED", time.time_ns() % 1000000))
    print(f"power_cuts: seed {seed}", flush=True)
    rng = random.Random(seed)
    work = vm.tmp / "work.img"

    # A whole run: how long the writing lasts on this host.
    writing = expect_boot(vm, 0, [None] * FILE_COUNT)
    started = time.monotonic()
    expect_to_end(vm)
    span = time.monotonic() - started
    vm.quit()
    shutil.copyfile(vm.disk, work)
    versions = versions_on(work)
    expect(all(v is not None for v in versions), f"versions after a whole run: {versions}")
    leaked = leaked_blocks(work)
    expect(leaked == 0, "a whole run leaked blocks")

    cuts = attempts = leaking = 0
    while cuts < CUTS:
        expect(attempts < 3 * CUTS, f"only {cuts} of {attempts} kills came during the writing")
        attempts += 1
        with boot("powercut", name=f"power_cuts_{attempts}", disk=str(work), disk_writes=True,
                  smp=1, timeout=60) as machine:
            expect_boot(machine, leaked, versions)
            # Somewhere inside the writing, which lasts about `span` seconds.
            time.sleep(rng.uniform(0.0, 0.8 * span))
            during = not any(line == "[powercut] done" for line in machine.read_log().lines())
            os.kill(machine.proc.pid, signal.SIGKILL)
            machine.proc.wait()
            shutil.copyfile(machine.disk, work)
        cuts += during
        before = versions
        versions = versions_on(work)
        for i, (old, new) in enumerate(zip(before, versions)):
            expect(new is not None and new >= old, f"/pc/f{i} went from version {old} to {new}")
        leaked = leaked_blocks(work)
        leaking += leaked > 0
    print(f"power_cuts: writing lasts {span:.2f} s; {cuts} cuts in {attempts} boots, {leaking} left "
          "leaked blocks", flush=True)

    # The next boot reclaims what the last cut left, and a whole run leaves
    # every free block free.
    with boot("powercut", name="power_cuts_last", disk=str(work), disk_writes=True, smp=1,
              timeout=60) as machine:
        expect_boot(machine, leaked, versions)
        expect_to_end(machine)
        machine.quit()
        shutil.copyfile(machine.disk, work)
    versions = versions_on(work)
    expect_all_space(work, versions)


@case(image="powercut", disk=str(FULL_DISK), disk_writes=True, smp=1, timeout=90)
def disk_full(vm):
    checked = vm.wait_line("[powercut] full: checked")
    summary = vm.wait_line(SUMMARY, after=checked)
    failures = [line for line in vm.log.lines() if line.startswith("[powercut] FAIL")]
    expect(summary[2] == "0" and not failures, f"{summary.line}: {failures}")
    expect(int(summary[1]) >= 15, f"only {summary[1]} checks passed")
    vm.wait_line(EXIT_LINE, after=summary)
    vm.quit()
    check = zarud("fsck", vm.disk)
    expect(check.returncode == 0, f"fsck after filling: {check.stdout.decode()}{check.stderr.decode()}")


if __name__ == "__main__":
    main()
