"""QEMU system-test harness for DIDED (Python 3 standard library only).

A case boots an ISO headless through scripts/qemu, in its own temporary
directory, and observes the guest from outside:

- the kernel log, read straight from guest memory with the monitor's
  `pmemsave` of the log ring's symbols (addresses from `nm` of the matching
  ELF; the kernel is identity-mapped below 16 MiB). Reads are cumulative: the
  log's sequence number tells which bytes are new, so nothing is lost when the
  ring wraps between two reads, unless more than a whole ring was written;
- the serial port file, QEMU's exit and its exit status;
- screenshots (`screendump` as PPM, written as PNG here) and pixel probes;
- input like a person's: `sendkey`, `mouse_move`, `mouse_button`.

Every wait polls until its condition holds and fails after a bound; a failed
case prints the kernel log and the serial output it saw. A case is declared
in a few lines:

    from harness import case, main

    @case(image="dided", smp=4, mem=256, disk=None, timeout=60)
    def boot_four(vm):
        vm.wait_line("PIT zamanlayici: 100 Hz")

    if __name__ == "__main__":
        main()

`python3 FILE CASE...` runs the named cases, `python3 FILE --list` prints one
JSON record per case (read by tests/system/CMakeLists.txt, which registers
each case with CTest as system.CASE). The build directory comes from the
environment variable DIDED_BUILD (default: build/ in the repository). A
failed case also leaves its log, serial output and last screenshot in
BUILD/system-tests/CASE/; DIDED_KEEP_TMP=1 keeps each case's temporary
directory.
"""

import contextlib
import ctypes
import dataclasses
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import zlib
from pathlib import Path
from typing import Callable, Dict, List, Optional, Sequence, Tuple, Union

import font

REPO = Path(__file__).resolve().parents[2]
QEMU_SCRIPT = REPO / "scripts" / "qemu"

# The log ring's file-local symbols, as `nm -C` prints them.
LOG_SYMBOLS = ("log_buffer", "log_start", "log_size", "log_sequence")

# What lib::panic writes before it halts.
PANIC_PREFIX = "[kernel::panic]="

POLL_FIRST = 0.05   # seconds between polls at the start of a wait
POLL_MAX = 0.1     # ... growing up to this

Pattern = Union[str, "re.Pattern[str]"]


class CaseFailure(AssertionError):
    """A case's expectation did not hold."""


def expect(condition: object, message: str) -> None:
    """Fails the case with MESSAGE unless CONDITION holds."""
    if not condition:
        raise CaseFailure(message)


def build_dir() -> Path:
    """The CMake build directory holding the images (DIDED_BUILD or build/)."""
    return Path(os.environ.get("DIDED_BUILD", REPO / "build")).resolve()


# --------------------------------------------------------------------------
# Images and symbols


@dataclasses.dataclass(frozen=True)
class Image:
    """A bootable ISO and the ELF inside it (for symbol addresses)."""
    iso: Path
    elf: Path

    @classmethod
    def named(cls, name: str, build: Optional[Path] = None) -> "Image":
        """"dided" is the real system; any other NAME is the test variant
        dided-test-NAME."""
        build = build or build_dir()
        stem = "dided" if name == "dided" else "dided-test-" + name
        return cls(build / (stem + ".iso"), build / "kernel" / (stem + ".elf"))

    def check(self) -> None:
        """Fails the case when the image has not been built, or when the ISO
        does not carry this ELF (a stale ISO would make every symbol address
        wrong). ISO 9660 stores a file's bytes in one piece, sector aligned."""
        for path in (self.iso, self.elf):
            if not path.is_file():
                raise CaseFailure(f"{path} not found: build the images first "
                                  f"(cmake --build {build_dir()})")
        elf = self.elf.read_bytes()
        iso = self.iso.read_bytes()
        at = iso.find(elf[:4096])
        while at >= 0 and iso[at:at + len(elf)] != elf:
            at = iso.find(elf[:4096], at + 1)
        if at < 0:
            raise CaseFailure(f"{self.iso} does not contain {self.elf}: rebuild the image")


@dataclasses.dataclass(frozen=True)
class Symbol:
    name: str
    address: int
    size: int


class Symbols:
    """Defined symbols of an ELF, demangled (`nm -C -S`)."""

    def __init__(self, elf: Path):
        out = subprocess.run(["nm", "-C", "-S", "--defined-only", str(elf)],
                             check=True, capture_output=True, text=True).stdout
        self._by_name: Dict[str, Symbol] = {}
        # "ADDRESS [SIZE] KIND NAME"; demangled names may contain spaces.
        line_format = re.compile(r"([0-9a-fA-F]+) (?:([0-9a-fA-F]+) )?(\S) (.+)")
        for line in out.splitlines():
            match = line_format.fullmatch(line.strip())
            if match:
                address, size, _kind, name = match.groups()
                self._by_name.setdefault(name, Symbol(name, int(address, 16), int(size or "0", 16)))

    def find(self, name: str, namespace: str = "") -> Symbol:
        """The symbol NAME, also when it sits in an anonymous namespace inside
        NAMESPACE (e.g. find("log_size", "lib") matches
        "lib::(anonymous namespace)::log_size"). Functions match by name
        without their parameter list."""
        prefix = re.escape(namespace + "::") if namespace else ""
        wanted = re.compile(prefix + r"(?:\(anonymous namespace\)::)?" + re.escape(name)
                            + r"(?:\(.*\))?")
        found = [s for n, s in self._by_name.items() if wanted.fullmatch(n)]
        if len(found) != 1:
            raise CaseFailure(f"symbol {namespace + '::' if namespace else ''}{name}: "
                              f"{len(found)} matches in the ELF")
        return found[0]


# --------------------------------------------------------------------------
# The kernel log


@dataclasses.dataclass
class Found:
    """A line found in a text: its index among the lines, its text and the
    regular-expression match (groups are reachable as found[1], found["x"])."""
    index: int
    line: str
    match: "re.Match[str]"

    def __getitem__(self, group):
        return self.match.group(group)


def _compile(pattern: Pattern) -> "re.Pattern[str]":
    """A plain string matches a whole line exactly; a compiled pattern must
    match a whole line (fullmatch)."""
    if isinstance(pattern, str):
        return re.compile(re.escape(pattern))
    return pattern


def _describe(pattern: Pattern) -> str:
    return repr(pattern) if isinstance(pattern, str) else f"/{pattern.pattern}/"


def find_line(lines: Sequence[str], pattern: Pattern, start: int = 0) -> Optional[Found]:
    """The first line at or after START that PATTERN matches whole."""
    regex = _compile(pattern)
    for index in range(start, len(lines)):
        match = regex.fullmatch(lines[index])
        if match:
            return Found(index, lines[index], match)
    return None


def find_in_order(lines: Sequence[str], patterns: Sequence[Pattern]) -> List[Optional[Found]]:
    """Matches PATTERNS to lines in the given order (other lines may come in
    between). The earliest match is taken for each, which finds the sequence
    whenever it exists. Entries after the first one not found are None."""
    result: List[Optional[Found]] = []
    start = 0
    for pattern in patterns:
        found = find_line(lines, pattern, start) if (not result or result[-1]) else None
        result.append(found)
        if found:
            start = found.index + 1
    return result


def split_lines(text: str, partial: bool = True) -> List[str]:
    """Lines of TEXT. A last line without its newline counts as a line when
    PARTIAL is true (the panic message ends the log without one)."""
    lines = text.split("\n")
    if lines[-1] == "" or not partial:
        lines.pop()
    return lines


class KernelLog:
    """Cumulative copy of the kernel's log ring.

    `feed()` takes one consistent snapshot of the ring (its bytes, log_start,
    log_size, log_sequence) and appends the bytes written since the previous
    snapshot. Bytes that were overwritten before they could be read are
    replaced by one marker line saying how many were lost."""

    LOST = "\n<<harness: {} bytes of kernel log were overwritten before they could be read>>\n"

    def __init__(self) -> None:
        self.data = bytearray()
        self.sequence = 0          # log_sequence of the last snapshot (mod 2^32)
        self.lost = 0              # bytes never seen
        self.snapshots = 0
        self.grew = True           # the last snapshot brought new bytes

    def feed(self, ring: bytes, start: int, size: int, sequence: int) -> bool:
        """Adds the new bytes of one snapshot; returns False (and changes
        nothing) if the snapshot is not a state the ring can be in between two
        writes (the kernel is not loaded yet, or a write was half done)."""
        capacity = len(ring)
        wrapped = False
        if size < capacity:
            # Until the ring first fills, it holds everything ever written.
            valid = start == 0 and sequence == size
        else:
            # Full: at least a ring's worth written, unless the count has
            # just wrapped past 2^32.
            wrapped = self.sequence >= 0x80000000 > sequence
            valid = size == capacity and start < capacity and (sequence >= capacity or wrapped)
        if not valid:
            return False
        new = (sequence - self.sequence) & 0xFFFFFFFF
        if new >= 0x80000000:
            # The sequence went backwards: memory was reused before the kernel
            # zeroed it. Start over from this snapshot.
            self.data += b"\n<<harness: kernel log restarted>>\n"
            new = size
        self.snapshots += 1
        self.sequence = sequence
        self.grew = new > 0
        if new == 0:
            return True
        if new > size:
            self.lost += new - size
            self.data += self.LOST.format(new - size).encode()
            new = size
        first = start + size - new
        for i in range(new):
            self.data.append(ring[(first + i) % capacity])
        return True

    @property
    def text(self) -> str:
        return self.data.decode("utf-8", errors="replace")

    def lines(self) -> List[str]:
        """The lines seen so far. A last line without its newline is left out
        while the log is still growing: it may be half written (a number cut
        short would match a pattern with the wrong value). Once a snapshot
        brings nothing new it counts, so the panic message is seen."""
        return split_lines(self.text, partial=not self.grew)


# --------------------------------------------------------------------------
# Screenshots


class Screen:
    """One screenshot: WIDTH x HEIGHT pixels of 8-bit RGB."""

    def __init__(self, width: int, height: int, rgb: bytes):
        if len(rgb) != width * height * 3:
            raise ValueError("pixel data does not match the size")
        self.width, self.height, self.rgb = width, height, rgb

    @classmethod
    def from_ppm(cls, data: bytes) -> "Screen":
        """Parses a binary PPM (P6, maxval 255) as QEMU's screendump writes it."""
        fields: List[bytes] = []
        pos = 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos) + 1
                continue
            end = pos
            while end < len(data) and not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        if fields[0] != b"P6" or int(fields[3]) != 255:
            raise ValueError("not an 8-bit binary PPM")
        width, height = int(fields[1]), int(fields[2])
        pos += 1  # the single whitespace byte after maxval
        return cls(width, height, data[pos:pos + width * height * 3])

    def pixel(self, x: int, y: int) -> int:
        """The colour at (x, y) as 0xRRGGBB."""
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError(f"pixel ({x}, {y}) outside {self.width} x {self.height}")
        i = (y * self.width + x) * 3
        r, g, b = self.rgb[i:i + 3]
        return (r << 16) | (g << 8) | b

    def count(self, color: int, box: Optional[Sequence[int]] = None) -> int:
        """Number of pixels of COLOR inside BOX (x, y, width, height; default
        the whole screen)."""
        x0, y0, w, h = box or (0, 0, self.width, self.height)
        want = bytes(((color >> 16) & 255, (color >> 8) & 255, color & 255))
        total = 0
        for y in range(y0, y0 + h):
            row = self.rgb[(y * self.width + x0) * 3:(y * self.width + x0 + w) * 3]
            total += sum(1 for i in range(0, len(row), 3) if row[i:i + 3] == want)
        return total

    def has_text(self, x: int, y: int, text: str, color: int) -> bool:
        """TEXT drawn in COLOR (0xRRGGBB) with the kernel's 8 x 16 font with
        its top-left at (x, y): set glyph pixels have the colour, clear ones
        do not."""
        return font.has_text(self, x, y, text, color)

    def find_text(self, text: str, color: int, box: Optional[Sequence[int]] = None):
        """The top-left (x, y) of TEXT in COLOR inside BOX, or None."""
        return font.find_text(self, text, color, tuple(box) if box else None)

    def png(self) -> bytes:
        """The screenshot encoded as PNG (8-bit RGB, no filtering)."""
        def chunk(kind: bytes, body: bytes) -> bytes:
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
        stride = self.width * 3
        raw = b"".join(b"\0" + self.rgb[y * stride:(y + 1) * stride] for y in range(self.height))
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))

    def save_png(self, path: Union[str, Path]) -> Path:
        path = Path(path)
        path.write_bytes(self.png())
        return path

    def __eq__(self, other) -> bool:
        return (isinstance(other, Screen) and (self.width, self.height, self.rgb)
                == (other.width, other.height, other.rgb))


# --------------------------------------------------------------------------
# The QEMU human monitor


class Monitor:
    """A connection to QEMU's human monitor on a unix socket."""

    PROMPT = b"(qemu) "

    def __init__(self, path: Path, alive: Callable[[], bool], bound: float = 20.0):
        deadline = time.monotonic() + bound
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(str(path))
                break
            except OSError:
                self.sock.close()
                if not alive():
                    raise CaseFailure("QEMU ended before its monitor came up")
                if time.monotonic() > deadline:
                    raise CaseFailure(f"QEMU's monitor socket {path} did not come up in {bound} s")
                time.sleep(0.05)
        self.sock.settimeout(30.0)
        self._read_reply()  # the banner

    def _read_reply(self) -> bytes:
        data = b""
        while not data.endswith(self.PROMPT):
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("QEMU's monitor closed the connection")
            data += chunk
        return data[:-len(self.PROMPT)]

    def command(self, line: str) -> str:
        """Runs one monitor command and returns its output (without the echo
        of the command line and without the prompt)."""
        if "\n" in line:
            raise ValueError("one command per call")
        self.sock.sendall(line.encode() + b"\n")
        reply = self._read_reply()
        # The monitor echoes the line as it is "typed", with terminal escapes,
        # and ends the echo with CR LF; the output follows.
        _echo, _, output = reply.partition(b"\r\n")
        return output.decode("utf-8", errors="replace").replace("\r\n", "\n").rstrip("\n")

    def close(self) -> None:
        with contextlib.suppress(OSError):
            self.sock.close()


def _quote(path: Path) -> str:
    """A file name argument for the monitor. Quoted, because the monitor
    would read `16 /tmp/x` as the expression 16 divided by tmp."""
    text = str(path)
    if '"' in text or "\\" in text:
        raise ValueError(f"unsupported file name {text!r}")
    return '"' + text + '"'


# --------------------------------------------------------------------------
# Cases


@dataclasses.dataclass
class Case:
    """What a case boots and how long it may take.

    image: "dided", the name of a test variant (dided-test-NAME.iso), or an
        Image.
    disk: None for no disk, "default" for build/disk.img, or a path.
    disk_writes: the case writes the disk and looks at it afterwards: it gets
        a private copy (vm.disk). Otherwise the disk is attached with
        -snapshot, so guest writes are thrown away and cases can share it.
    timeout: bound in seconds for the whole case; a wait without its own
        bound may use what is left of it.
    pause_on_poweroff: an ACPI power-off pauses QEMU instead of ending it, so
        the log can still be read (vm.wait_poweroff()).
    panic_fails: a wait fails as soon as the kernel log shows a panic (the
        lines logged before the panic can still be waited for).
    qemu_args: extra QEMU options, after the launcher's own (a later -cpu
        or -m overrides the launcher's).
    cpu: the QEMU processor model (scripts/qemu --cpu), None for its default.
    firmware: "bios" or "uefi" (scripts/qemu --firmware).
    """
    name: str
    body: Callable[["Machine"], None]
    image: Union[str, Image] = "dided"
    disk: Optional[str] = None
    disk_writes: bool = False
    smp: int = 1
    mem: int = 256
    timeout: float = 60.0
    pause_on_poweroff: bool = False
    panic_fails: bool = True
    qemu_args: Sequence[str] = ()
    cpu: Optional[str] = None
    firmware: str = "bios"

    def listing(self) -> dict:
        return {"name": self.name, "timeout": int(self.timeout) + 30,
                "processors": 1 if self.smp <= 1 else 2}


CASES: Dict[str, Case] = {}


def case(name: Optional[str] = None, **settings):
    """Decorator declaring a case; the function receives the running Machine.
    Keyword arguments are the fields of Case."""
    def register(body):
        case_name = name or body.__name__
        if case_name in CASES:
            raise ValueError(f"case {case_name} declared twice")
        CASES[case_name] = Case(name=case_name, body=body, **settings)
        return body
    return register


def _die_with_parent() -> None:
    """In the child: QEMU gets SIGKILL when the harness dies (e.g. killed by
    CTest on a time-out), so no guest outlives its test."""
    with contextlib.suppress(Exception):
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    os.setsid()


class Machine:
    """One booted guest. Use through `boot()` or a declared case."""

    def __init__(self, case: Case, build: Optional[Path] = None):
        self.case = case
        self.build = build or build_dir()
        self.image = (case.image if isinstance(case.image, Image)
                      else Image.named(case.image, self.build))
        self.started = time.monotonic()
        self.deadline = self.started + case.timeout
        self.tmp: Optional[Path] = None
        self.serial_path: Optional[Path] = None
        self.com2_path: Optional[Path] = None
        self.proc: Optional[subprocess.Popen] = None
        self.monitor: Optional[Monitor] = None
        self.log = KernelLog()
        self.disk: Optional[Path] = None
        self.returncode: Optional[int] = None
        self._log_symbols: Optional[List[Symbol]] = None
        self._log_writer: Optional[tuple] = None
        self._symbols: Optional[Symbols] = None
        self._last_screen: Optional[Screen] = None
        self._dumps = 0

    # -- life cycle --------------------------------------------------------

    @property
    def artefacts(self) -> Path:
        """Where a failed case leaves its log, serial output and screenshot."""
        return self.build / "system-tests" / self.case.name

    def start(self) -> "Machine":
        shutil.rmtree(self.artefacts, ignore_errors=True)
        self.image.check()
        self.tmp = Path(tempfile.mkdtemp(prefix=f"dided-{self.case.name}-"))
        sock = self.tmp / "monitor.sock"
        if len(str(sock)) > 100:  # sun_path holds 108 bytes
            self.tmp = Path(tempfile.mkdtemp(prefix="dided-", dir="/tmp"))
            sock = self.tmp / "monitor.sock"
        self.serial_path = self.tmp / "serial.txt"
        self.serial_path.touch()
        self.com2_path = self.tmp / "com2.txt"
        self.com2_path.touch()
        args = [str(QEMU_SCRIPT), "--iso", str(self.image.iso), "--smp", str(self.case.smp),
                "--mem", str(self.case.mem), "--headless", "--serial", str(self.serial_path),
                "--com2", str(self.com2_path), "--monitor", str(sock),
                "--firmware", self.case.firmware]
        if self.case.cpu:
            args += ["--cpu", self.case.cpu]
        extra = list(self.case.qemu_args)
        if self.case.disk is None:
            args += ["--disk", "none"]
        else:
            source = (self.build / "disk.img" if self.case.disk == "default"
                      else Path(self.case.disk))
            if not source.is_file():
                raise CaseFailure(f"disk image {source} not found")
            if self.case.disk_writes:
                self.disk = self.tmp / source.name
                shutil.copyfile(source, self.disk)
                args += ["--disk", str(self.disk)]
            else:
                args += ["--disk", str(source)]
                extra.append("-snapshot")
        if self.case.pause_on_poweroff:
            extra += ["-action", "shutdown=pause"]
        if extra:
            args += ["--"] + extra
        self.qemu_output = open(self.tmp / "qemu.txt", "w+b")
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=self.qemu_output,
                                     stderr=subprocess.STDOUT, preexec_fn=_die_with_parent)
        self.monitor = Monitor(sock, self.alive)
        return self

    def stop(self) -> None:
        """Ends QEMU (if it still runs) and removes the temporary directory."""
        self.quit()
        if self.tmp and not os.environ.get("DIDED_KEEP_TMP"):
            shutil.rmtree(self.tmp, ignore_errors=True)

    def quit(self) -> None:
        """Ends QEMU (if it still runs) but keeps the case's files, such as
        the private disk copy, for a look from the host."""
        if self.proc and self.proc.poll() is None:
            with contextlib.suppress(Exception):
                self.monitor.sock.sendall(b"quit\n")
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.monitor:
            self.monitor.close()
        if self.proc:
            self.qemu_output.close()
        if self.proc and self.returncode is None:
            self.returncode = self.proc.returncode

    def alive(self) -> bool:
        """True while QEMU runs; notes its exit status when it ends."""
        if self.proc is None:
            return False
        code = self.proc.poll()
        if code is None:
            return True
        self.returncode = code
        return False

    # -- monitor and guest memory --------------------------------------------

    def hmp(self, line: str) -> str:
        """Runs a human-monitor command, returns its output."""
        if not self.alive():
            raise CaseFailure(f"QEMU has ended (status {self.returncode}); "
                              f"cannot run monitor command {line!r}")
        try:
            return self.monitor.command(line)
        except (OSError, EOFError) as error:
            with contextlib.suppress(subprocess.TimeoutExpired):
                self.proc.wait(2)
            self.alive()
            raise CaseFailure(f"monitor command {line!r} failed ({error}); "
                              f"QEMU status {self.returncode}") from None

    def status(self) -> str:
        """The VM status word: "running", "paused", "shutdown", ... (the text
        in parentheses when there is one, as in "paused (shutdown)")."""
        text = self.hmp("info status")
        match = re.search(r"VM status: (\w[\w-]*)(?: \(([\w-]+)\))?", text)
        if not match:
            raise CaseFailure(f"unexpected answer to info status: {text!r}")
        return match.group(2) or match.group(1)

    @contextlib.contextmanager
    def paused(self):
        """Holds the guest still for the duration (resumes it only if it ran)."""
        running = self.status() == "running"
        if running:
            self.hmp("stop")
        try:
            yield
        finally:
            if running and self.alive():
                self.hmp("cont")

    def read_memory(self, address: int, size: int) -> bytes:
        """SIZE bytes of guest physical memory at ADDRESS."""
        self._dumps += 1
        path = self.tmp / f"mem{self._dumps % 2}.bin"
        out = self.hmp(f"pmemsave {address:#x} {size} {_quote(path)}")
        if out.strip():
            raise CaseFailure(f"pmemsave failed: {out.strip()}")
        data = path.read_bytes()
        if len(data) != size:
            raise CaseFailure(f"pmemsave wrote {len(data)} of {size} bytes")
        return data

    @property
    def symbols(self) -> Symbols:
        if self._symbols is None:
            self._symbols = Symbols(self.image.elf)
        return self._symbols

    def read_u32(self, name: str, namespace: str = "") -> int:
        """A 32-bit kernel variable by name (the kernel lies below 16 MiB,
        identity-mapped, so its virtual address is its physical address)."""
        symbol = self.symbols.find(name, namespace)
        return struct.unpack("<I", self.read_memory(symbol.address, 4))[0]

    def read_log(self) -> KernelLog:
        """Takes one consistent snapshot of the log ring (guest held still)
        and adds what is new to vm.log."""
        if self._log_symbols is None:
            found = [self.symbols.find(n, "lib") for n in LOG_SYMBOLS]
            capacity = found[0].size
            if capacity == 0 or capacity & (capacity - 1):
                raise CaseFailure(f"log_buffer has size {capacity}, not a power of two")
            self._log_symbols = found
        ring_sym, *word_syms = self._log_symbols
        low = min(s.address for s in self._log_symbols)
        high = max(s.address + max(s.size, 4) for s in self._log_symbols)
        for _attempt in range(50):
            with self.paused():
                if high - low <= 65536:
                    block = self.read_memory(low, high - low)
                    part = lambda s, n: block[s.address - low:s.address - low + n]
                else:
                    part = lambda s, n: self.read_memory(s.address, n)
                ring = part(ring_sym, ring_sym.size)
                start, size, sequence = (struct.unpack("<I", part(s, 4))[0] for s in word_syms)
                # Once the ring is full, a write caught half done (byte stored,
                # log_start moved, log_sequence not yet) looks like a valid
                # state: take the snapshot again when a processor is inside
                # the writer.
                torn = size == len(ring) and self._inside_log_writer()
            if not torn:
                break
            time.sleep(0.002)
        self.log.feed(ring, start, size, sequence)
        return self.log

    def _inside_log_writer(self) -> bool:
        if self._log_writer is None:
            try:
                writer = self.symbols.find("kernel_log_write_char", "lib")
                self._log_writer = (writer.address, writer.address + writer.size)
            except CaseFailure:
                self._log_writer = (0, 0)
        low, high = self._log_writer
        if low == high:
            return False
        registers = self.hmp("info registers -a")
        return any(low <= int(eip, 16) < high for eip in re.findall(r"EIP=([0-9a-fA-F]+)", registers))

    # -- waiting -------------------------------------------------------------

    def _bound(self, timeout: Optional[float]) -> float:
        now = time.monotonic()
        left = self.deadline - now
        if left <= 0:
            raise CaseFailure(f"the case's time bound of {self.case.timeout} s is used up")
        return now + (left if timeout is None else min(timeout, left))

    def wait_until(self, condition: Callable[[], object], what: str,
                   timeout: Optional[float] = None, allow_exit: bool = False):
        """Polls CONDITION until it returns something true, and returns that.
        Fails after TIMEOUT seconds (default: the rest of the case's bound),
        at once when QEMU ends (unless ALLOW_EXIT) and at once when the kernel
        log shows a panic (unless the case has panic_fails=False)."""
        deadline = self._bound(timeout)
        pause = POLL_FIRST
        while True:
            running = self.alive()
            if not running and not allow_exit:
                raise CaseFailure(f"QEMU ended with status {self.returncode} while waiting for {what}")
            result = condition()
            if result:
                return result
            if self.case.panic_fails and any(l.startswith(PANIC_PREFIX) for l in self.log.lines()):
                raise CaseFailure(f"the kernel panicked while waiting for {what}")
            if not running:
                raise CaseFailure(f"QEMU ended with status {self.returncode} before {what}")
            if time.monotonic() >= deadline:
                elapsed = time.monotonic() - self.started
                raise CaseFailure(f"gave up waiting for {what} after {elapsed:.1f} s")
            time.sleep(pause)
            pause = min(pause * 1.5, POLL_MAX)

    def wait_line(self, pattern: Pattern, timeout: Optional[float] = None,
                  after: Optional[Found] = None) -> Found:
        """Waits for a kernel log line: a string must equal the whole line, a
        compiled regular expression must match the whole line. With AFTER,
        only lines after that one count."""
        start = after.index + 1 if after else 0
        return self.wait_until(lambda: find_line(self.read_log().lines(), pattern, start),
                               f"kernel log line {_describe(pattern)}", timeout)

    def wait_lines(self, patterns: Sequence[Pattern], timeout: Optional[float] = None) -> List[Found]:
        """Waits until the kernel log holds lines matching PATTERNS in this
        order (other lines may come in between); returns them. Fails early
        when the last pattern's line has appeared after a partial match."""
        progress: List[Optional[Found]] = []

        def condition():
            lines = self.read_log().lines()
            progress[:] = find_in_order(lines, patterns)
            if all(progress):
                return progress
            # The log only grows: once the last line has come after the part
            # matched so far, a missing line in between can no longer appear
            # in its place.
            matched = [f for f in progress if f]
            after = matched[-1].index + 1 if matched else 0
            if len(patterns) > 1 and find_line(lines, patterns[-1], after):
                raise CaseFailure("the log went on to the last expected line")
            return None
        try:
            return self.wait_until(condition, f"{len(patterns)} kernel log lines in order", timeout)
        except CaseFailure as failure:
            missing = next(i for i, f in enumerate(progress) if f is None) if progress else 0
            seen = "".join(f"\n  found   {_describe(p)} (line {f.index})"
                           for p, f in zip(patterns, progress) if f)
            raise CaseFailure(f"{failure}{seen}\n  missing {_describe(patterns[missing])}"
                              f" (line {missing + 1} of {len(patterns)} expected)") from None

    def serial(self) -> str:
        """Everything the guest wrote to the serial port so far."""
        return self.serial_path.read_bytes().decode("utf-8", errors="replace")

    def com2(self) -> str:
        """Everything the guest wrote to the second serial port (the kernel
        log's mirror, after whatever the firmware wrote there)."""
        return self.com2_path.read_bytes().decode("utf-8", errors="replace")

    def wait_serial(self, pattern: Pattern, timeout: Optional[float] = None,
                    port: int = 1) -> Found:
        """Waits for a serial output line of COM1 (port=1) or COM2 (port=2)
        (same matching rules as wait_line; an unterminated last line counts
        once the output stands still)."""
        previous = [None]
        read = self.serial if port == 1 else self.com2

        def condition():
            text = read()
            still = text == previous[0]
            previous[0] = text
            return find_line(split_lines(text, partial=still), pattern)
        return self.wait_until(condition, f"COM{port} line {_describe(pattern)}", timeout,
                               allow_exit=True)

    def wait_exit(self, timeout: Optional[float] = None) -> int:
        """Waits until QEMU ends (an ACPI power-off ends it) and returns its
        exit status. The log is read while waiting, so it is as complete as
        the last read before the end."""
        def ended():
            if self.alive():
                with contextlib.suppress(CaseFailure, OSError, EOFError):
                    self.read_log()
                return False
            return True
        self.wait_until(ended, "QEMU to end", timeout, allow_exit=True)
        return self.returncode

    def wait_poweroff(self, timeout: Optional[float] = None) -> None:
        """With pause_on_poweroff: waits until the guest has powered off, then
        reads the final log."""
        if not self.case.pause_on_poweroff:
            raise ValueError("wait_poweroff needs a case declared with pause_on_poweroff=True")
        def powered_off():
            off = self.status() == "shutdown"
            self.read_log()  # after the status, so that the last read is complete
            return off
        self.wait_until(powered_off, "ACPI power-off", timeout)

    # -- screen ----------------------------------------------------------------

    def screenshot(self, png: Union[str, Path, None] = None, settled: bool = True) -> Screen:
        """The current screen; also written as PNG to PNG when given.

        The guest shows a frame by writing the changed pixels one after the
        other, and a dump can land in the middle of that. With SETTLED (the
        default) dumps are taken until two in a row agree (a few at most),
        so the picture is one the guest has finished showing."""
        screen = self._dump()
        if settled:
            for _ in range(4):
                again = self._dump()
                if again.rgb == screen.rgb:
                    break
                screen = again
        self._last_screen = screen
        if png is not None:
            screen.save_png(png)
        return screen

    def _dump(self) -> Screen:
        path = self.tmp / "screen.ppm"
        out = self.hmp(f"screendump {_quote(path)}")
        if out.strip():
            raise CaseFailure(f"screendump failed: {out.strip()}")
        return Screen.from_ppm(path.read_bytes())

    def wait_screen(self, condition: Callable[[Screen], object], what: str,
                    timeout: Optional[float] = None):
        """Waits until CONDITION(screenshot) is true; returns its result."""
        return self.wait_until(lambda: condition(self.screenshot()), what, timeout)

    def wait_pixel(self, x: int, y: int, color: int, timeout: Optional[float] = None) -> Screen:
        """Waits until the pixel at (x, y) has COLOR (0xRRGGBB)."""
        return self.wait_screen(lambda s: s if s.pixel(x, y) == color else None,
                                f"pixel ({x}, {y}) = {color:#08x}", timeout)

    # -- input -----------------------------------------------------------------

    def sendkey(self, keys: str, hold_ms: Optional[int] = None) -> None:
        """Presses and releases a key combination in QEMU's key names, e.g.
        "a", "ret", "esc", "shift-a", "ctrl-c"."""
        out = self.hmp(f"sendkey {keys}" + (f" {hold_ms}" if hold_ms else ""))
        if out.strip():
            raise CaseFailure(f"sendkey {keys}: {out.strip()}")

    def type_text(self, text: str, pause: float = 0.02) -> None:
        """Types TEXT on the US keyboard, one key at a time, PAUSE seconds
        apart (a quick typist; QEMU's keyboard holds only a few keys that the
        guest has not read yet and drops the rest)."""
        for char in text:
            self.sendkey(key_for(char))
            time.sleep(pause)

    def mouse_move(self, dx: int, dy: int) -> None:
        """Moves the mouse relatively; positive dy moves down."""
        self.hmp(f"mouse_move {int(dx)} {int(dy)}")

    def pointer(self) -> tuple:
        """The mouse pointer's position as the kernel holds it."""
        return (self.read_u32("cursor_x", "kernel::syscalls"), self.read_u32("cursor_y", "kernel::syscalls"))

    def point_at(self, x: int, y: int, timeout: Optional[float] = None) -> None:
        """Moves the pointer to the screen position (x, y) and waits until it
        is there. The program with the input focus moves the pointer by what
        the mouse reports, so each step is the difference to where the
        pointer is now, once it has come to rest. Steps stay small: QEMU's
        mouse sends at most 127 pixels a packet and keeps what does not fit
        in its queue until the next event."""
        deadline = self._bound(timeout)
        last = None
        while True:
            now = self.pointer()
            if now == (x, y):
                return
            if time.monotonic() > deadline:
                raise CaseFailure(f"gave up moving the pointer to ({x}, {y}); it is at {now}")
            if now == last:
                self.mouse_move(max(-100, min(100, x - now[0])), max(-100, min(100, y - now[1])))
                last = None
            else:
                last = now
            time.sleep(0.05)

    def click_at(self, x: int, y: int, button: int = 1) -> None:
        """Points at (x, y) and clicks there."""
        self.point_at(x, y)
        self.click(button)

    def wait_text(self, x: int, y: int, text: str, color: int,
                  timeout: Optional[float] = None) -> Screen:
        """Waits until TEXT in COLOR (0xRRGGBB) is drawn with the kernel's
        font with its top-left at (x, y)."""
        return self.wait_screen(lambda s: s if font.has_text(s, x, y, text, color) else None,
                                f"text {text!r} at ({x}, {y})", timeout)

    def mouse_button(self, state: int) -> None:
        """Sets the button state: a bit set of 1 left, 2 right, 4 middle (what
        QEMU's monitor sends, whatever its help text says)."""
        self.hmp(f"mouse_button {int(state)}")

    def click(self, button: int = 1) -> None:
        """Presses and releases BUTTON (1 left, 2 right, 4 middle)."""
        self.mouse_button(button)
        self.mouse_button(0)

    # -- the processor QEMU emulates -------------------------------------------

    def cpu_property(self, name: str) -> str:
        """A QOM property of the first processor, e.g. "vendor", "model-id",
        "xlevel" (strings without their quotes)."""
        tree = self.hmp("info qom-tree /machine/unattached")
        match = re.search(r"^\s*/(device\[\d+\]) \([\w-]*-cpu\)", tree, re.M)
        if not match:
            raise CaseFailure("no processor in QEMU's object tree")
        value = self.hmp(f"qom-get /machine/unattached/{match.group(1)} {name}").strip()
        if value.startswith('"') and value.endswith('"'):
            value = value[1:-1]
        return value

    # -- diagnostics -------------------------------------------------------------

    def report(self, out=sys.stderr) -> None:
        """Prints what the case saw: the kernel log, the serial output and
        QEMU's own messages; keeps them (and a screenshot) under
        BUILD/system-tests/CASE/."""
        if self.alive():
            with contextlib.suppress(Exception):
                self.read_log()
            with contextlib.suppress(Exception):
                self.screenshot()
        keep = self.artefacts
        kept = False
        if self.build.is_dir():
            with contextlib.suppress(OSError):
                keep.mkdir(parents=True, exist_ok=True)
                (keep / "kernel.log").write_bytes(bytes(self.log.data))
                if self.serial_path and self.serial_path.exists():
                    shutil.copyfile(self.serial_path, keep / "serial.txt")
                if self.com2_path and self.com2_path.exists():
                    shutil.copyfile(self.com2_path, keep / "com2.txt")
                if self._last_screen:
                    self._last_screen.save_png(keep / "screen.png")
                kept = True
        qemu_text = ""
        if self.tmp and (self.tmp / "qemu.txt").exists():
            qemu_text = (self.tmp / "qemu.txt").read_bytes().decode("utf-8", "replace")
        state = ("not started" if self.proc is None else "running" if self.alive()
                 else f"ended with status {self.returncode}")
        print(f"---- {self.case.name}: QEMU {state}" + (f"; copies in {keep}" if kept else ""),
              file=out)
        print(f"---- kernel log ({len(self.log.data)} bytes, {self.log.snapshots} reads"
              f"{f', {self.log.lost} bytes lost' if self.log.lost else ''}):", file=out)
        print(self.log.text, file=out)
        print("---- serial output:", file=out)
        print(self.serial() if self.serial_path and self.serial_path.exists() else "", file=out)
        if qemu_text.strip():
            print("---- QEMU messages:", file=out)
            print(qemu_text, file=out)
        print("----", file=out, flush=True)


# --------------------------------------------------------------------------
# Application windows as the kernel places them

SCREEN_WIDTH = 1024
CASCADE_STEP = (24, 28)
CASCADE_PLACES = 8


def window_places(width: int) -> List[Tuple[int, int]]:
    """The corners a WIDTH-wide application window gets on the 1024 x 768
    screen when the kernel places it: ui::app_open wishes
    x = (1024 - WIDTH - 6 * 24) / 2, y = 0, and each window that lies over
    the wished place's title bar moves the new one a cascade step of 24
    right and 28 down."""
    x0 = max((SCREEN_WIDTH - width - 6 * CASCADE_STEP[0]) // 2, 0)
    return [(x0 + k * CASCADE_STEP[0], k * CASCADE_STEP[1]) for k in range(CASCADE_PLACES)]


def window_corner(screen: "Screen", title: str, width: int, color: int = 0xFFFFFF) -> Optional[Tuple[int, int]]:
    """The corner of the WIDTH-wide application window whose frame shows
    TITLE in COLOR at (x + 9, y + 7) (white: the focused frame), at one of
    window_places(WIDTH), or None."""
    for x, y in window_places(width):
        if screen.has_text(x + 9, y + 7, title, color):
            return x, y
    return None


def close_box(corner: Tuple[int, int], width: int) -> Tuple[int, int]:
    """The middle of the close box of the WIDTH-wide window at CORNER (the
    box is 17 pixels square at (x + width - 25, y + 6))."""
    return corner[0] + width - 25 + 8, corner[1] + 6 + 8


def minimise_box(corner: Tuple[int, int], width: int) -> Tuple[int, int]:
    """The middle of the minimise box (17 pixels square at (x + width - 45, y + 6))."""
    return corner[0] + width - 45 + 8, corner[1] + 6 + 8


ACTIVE_TITLE_BAR = 0x35543A
INACTIVE_TITLE_BAR = 0x808080


def title_bar_active(screen: "Screen", corner: Tuple[int, int]) -> bool:
    """Whether the window at CORNER shows the focus: its title bar in the
    accent colour (0x808080 without the focus)."""
    return screen.pixel(corner[0] + 6, corner[1] + 6) == ACTIVE_TITLE_BAR


def pointer_at(x: int, y: int) -> Callable[["Screen"], bool]:
    """A screen test: the pointer's arrow drawn with its tip at (x, y) (white
    tip and column, black outline right of the tip)."""
    def shown(screen: "Screen") -> bool:
        return (screen.pixel(x, y) == 0xFFFFFF and screen.pixel(x, y + 6) == 0xFFFFFF
                and screen.pixel(x + 3, y + 6) == 0xFFFFFF and screen.pixel(x + 1, y) == 0x000000)
    return shown


def key_for(char: str) -> str:
    """QEMU's key name for typing CHAR on a US keyboard."""
    names = {" ": "spc", "\n": "ret", "\t": "tab", "\b": "backspace", "\x1b": "esc",
             "-": "minus", "=": "equal", "[": "bracket_left", "]": "bracket_right",
             ";": "semicolon", "'": "apostrophe", "`": "grave_accent", "\\": "backslash",
             ",": "comma", ".": "dot", "/": "slash"}
    shifted = {"!": "1", "@": "2", "#": "3", "$": "4", "%": "5", "^": "6", "&": "7", "*": "8",
               "(": "9", ")": "0", "_": "minus", "+": "equal", "{": "bracket_left",
               "}": "bracket_right", ":": "semicolon", '"': "apostrophe", "~": "grave_accent",
               "|": "backslash", "<": "comma", ">": "dot", "?": "slash"}
    if char.isascii() and (char.islower() or char.isdigit()):
        return char
    if char.isascii() and char.isupper():
        return "shift-" + char.lower()
    if char in names:
        return names[char]
    if char in shifted:
        return "shift-" + shifted[char]
    raise ValueError(f"no key for {char!r}")


@contextlib.contextmanager
def boot(image: str = "dided", **settings):
    """Boots a guest for the duration of a with-block:

        with boot("dided", smp=4) as vm:
            vm.wait_line("PIT zamanlayici: 100 Hz")

    On any failure inside the block the kernel log and serial output are
    printed before the exception goes on."""
    settings.setdefault("name", "boot")
    machine = Machine(Case(body=lambda vm: None, image=image, **settings))
    try:
        machine.start()
        yield machine
    except BaseException:
        machine.report()
        raise
    finally:
        machine.stop()


def run_case(case: Case) -> bool:
    """Runs one declared case; prints its outcome; True if it passed."""
    machine = Machine(case)
    try:
        machine.start()
        case.body(machine)
    except Exception as failure:  # noqa: BLE001 - a case fails on anything
        if isinstance(failure, CaseFailure):
            print(f"FAIL {case.name}: {failure}", file=sys.stderr)
        else:
            traceback.print_exc()
            print(f"FAIL {case.name}: {type(failure).__name__}: {failure}", file=sys.stderr)
        machine.report()
        return False
    finally:
        machine.stop()
    print(f"ok {case.name} ({time.monotonic() - machine.started:.1f} s)", flush=True)
    return True


def main(argv: Optional[Sequence[str]] = None) -> None:
    """Command line of a case file: CASE... runs those cases (all when none
    is named); --list prints one JSON record per case."""
    argv = list(sys.argv[1:] if argv is None else argv)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    if argv == ["--list"]:
        for declared in CASES.values():
            print(json.dumps(declared.listing()))
        return
    unknown = [n for n in argv if n not in CASES]
    if unknown:
        sys.exit(f"unknown case(s): {', '.join(unknown)}; known: {', '.join(CASES)}")
    results = [run_case(CASES[n]) for n in (argv or list(CASES))]
    sys.exit(0 if all(results) else 1)
