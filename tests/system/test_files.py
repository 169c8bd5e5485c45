"""File calls from ring 3: the test kernel dided-test-files runs the program
of user/tests/files on its own disk (build/filestest.img).

The first boot runs every check (listing, opening, reading, the descriptor
table, creating and writing, deleting and renaming, descriptors of other
and of ended processes,
the speaker and serial calls) and writes its files; the serial capture must
hold the text of call 56, and the host tool must find the written files
intact. A second boot of the same disk image reads back what the first one
wrote."""

import re
import subprocess

from harness import boot, build_dir, case, expect, main

FILES_DISK = build_dir() / "filestest.img"
SUMMARY = re.compile(r"(\d+) passed, (\d+) failed")
# Fewest checks the first boot makes.
MIN_PASSED = 100
SERIAL_TEXT = "[files] seri hat: merhaba"
BIG = bytes((i * 13 + (i >> 8)) & 0xFF for i in range(5000))
PERSIST_TEXT = b"yeniden baslatmadan sonra da burada"
SHARED_TEXT = b"bir program yazar, digeri okur"


def zarud(*args):
    tool = build_dir() / "tools" / "zarud" / "zarud"
    return subprocess.run([str(tool), *map(str, args)], capture_output=True, check=False)


def expect_clean_run(vm, done: str) -> int:
    """The program logged DONE and a summary without failures, then ended."""
    marker = vm.wait_line(f"[files] {done}")
    summary = vm.wait_line(SUMMARY, after=marker)
    failures = [line for line in vm.log.lines() if line.startswith("[file") and "FAIL" in line]
    expect(summary[2] == "0" and not failures, f"{summary.line}: {failures}")
    vm.wait_line("Kullanici alani masaustu sonlandi: 0", after=summary)
    return int(summary[1])


@case(image="files", disk=str(FILES_DISK), disk_writes=True, smp=1, timeout=150)
def files_calls(vm):
    passed = expect_clean_run(vm, "persist: written")
    expect(passed >= MIN_PASSED, f"only {passed} checks passed")
    vm.wait_serial(re.compile(r".*" + re.escape(SERIAL_TEXT)))
    expect("SIZ!" not in vm.serial(), "a refused serial text was sent")
    vm.quit()

    check = zarud("fsck", vm.disk)
    expect(check.returncode == 0, f"fsck after the writes: {check.stdout}{check.stderr}")
    listing = zarud("ls", vm.disk, "/data/t").stdout.decode()
    sizes = {fields[-1].rstrip("/"): int(fields[1]) for fields in map(str.split, listing.splitlines())}
    expect(sizes == {"a.bin": 5000, "empty.bin": 0, "short.bin": 10, "shared.txt": len(SHARED_TEXT)},
           f"ls /data/t: {listing}")
    listing = zarud("ls", vm.disk, "/data/r").stdout.decode()
    expect([fields[-1] for fields in map(str.split, listing.splitlines())] == ["e.txt"], f"ls /data/r: {listing}")
    for path, content in (("/data/r/e.txt", b"tasindi"), ("/data/t/a.bin", BIG), ("/data/t/empty.bin", b""),
                          ("/data/t/shared.txt", SHARED_TEXT), ("/data/persist.txt", PERSIST_TEXT)):
        got = zarud("cat", vm.disk, path)
        expect(got.returncode == 0 and got.stdout == content,
               f"{path} holds {len(got.stdout)} other bytes {got.stderr.decode()}")

    # The same disk booted again: what the first boot wrote is still there.
    with boot("files", name="files_calls_reboot", disk=str(vm.disk), smp=1, timeout=60) as again:
        expect_clean_run(again, "persist: read back")


if __name__ == "__main__":
    main()
