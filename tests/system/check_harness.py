"""Host checks of the harness's own logic, no QEMU: rebuilding the kernel log
from ring snapshots, ordered line matching, PPM reading and PNG writing."""

import re
import struct
import unittest
import zlib

from harness import KernelLog, Screen, find_in_order, key_for, split_lines

CAPACITY = 16


class Ring:
    """A model of the kernel's log ring, written byte by byte."""

    def __init__(self, capacity: int = CAPACITY):
        self.buffer = bytearray(capacity)
        self.start = self.size = self.sequence = 0

    def write(self, data: bytes) -> None:
        capacity = len(self.buffer)
        for byte in data:
            if self.size < capacity:
                self.buffer[(self.start + self.size) % capacity] = byte
                self.size += 1
            else:
                self.buffer[self.start] = byte
                self.start = (self.start + 1) % capacity
            self.sequence = (self.sequence + 1) & 0xFFFFFFFF

    def snapshot(self):
        return bytes(self.buffer), self.start, self.size, self.sequence


class KernelLogTest(unittest.TestCase):
    def test_reads_between_writes_rebuild_everything_across_wraps(self):
        ring, log, written = Ring(), KernelLog(), b""
        for i in range(40):  # every piece is shorter than the ring
            piece = f"line {i}\n".encode()[:CAPACITY]
            ring.write(piece)
            written += piece
            self.assertTrue(log.feed(*ring.snapshot()))
        self.assertEqual(bytes(log.data), written)
        self.assertEqual(log.lost, 0)

    def test_bytes_overwritten_before_a_read_are_counted_and_marked(self):
        ring, log = Ring(), KernelLog()
        ring.write(b"0123456789")
        log.feed(*ring.snapshot())
        ring.write(b"abcdefghijklmnopqrstuvwxyz")  # 26 new bytes, 16 held
        log.feed(*ring.snapshot())
        self.assertEqual(log.lost, 10)
        self.assertEqual(log.text, "0123456789" + KernelLog.LOST.format(10) + "klmnopqrstuvwxyz")

    def test_a_read_with_nothing_new_adds_nothing(self):
        ring, log = Ring(), KernelLog()
        ring.write(b"x" * 20)
        log.feed(*ring.snapshot())
        log.feed(*ring.snapshot())
        self.assertEqual(log.lost, 4)
        self.assertTrue(log.text.endswith("x" * 16))
        self.assertEqual(log.text.count("x"), 16)

    def test_states_the_ring_cannot_be_in_are_refused(self):
        log = KernelLog()
        garbage = bytes(range(CAPACITY))
        for start, size, sequence in [(0, 17, 17),      # more held than fits
                                      (3, 5, 5),        # not full, yet moved on
                                      (0, 5, 4),        # size counted, sequence not yet
                                      (16, 16, 40),     # start outside the ring
                                      (2, 16, 10)]:     # full after fewer writes than fit
            self.assertFalse(log.feed(garbage, start, size, sequence), (start, size, sequence))
        self.assertEqual((bytes(log.data), log.snapshots), (b"", 0))

    def test_sequence_wrapping_at_32_bits_is_followed(self):
        ring, log = Ring(), KernelLog()
        ring.write(b"y" * CAPACITY)
        ring.sequence = 0xFFFFFFF8
        log.sequence = 0xFFFFFFF8
        ring.write(b"abcdefghijkl")  # sequence wraps to 4
        self.assertTrue(log.feed(*ring.snapshot()))
        self.assertEqual(log.text, "abcdefghijkl")


class LineMatchingTest(unittest.TestCase):
    LINES = split_lines("\nboot\nA\nnoise\nB 42\nA\nend")

    def test_last_line_without_newline_counts_once_the_log_stands_still(self):
        self.assertEqual(split_lines("a\nb\n"), ["a", "b"])
        self.assertEqual(split_lines("a\nb", partial=False), ["a"])
        ring, log = Ring(64), KernelLog()
        ring.write(b"toplam=65504 bos=614")
        log.feed(*ring.snapshot())
        self.assertEqual(log.lines(), [])  # may be half written
        log.feed(*ring.snapshot())
        self.assertEqual(log.lines(), ["toplam=65504 bos=614"])
        ring.write(b"06\n\n[kernel::panic]=X")
        log.feed(*ring.snapshot())
        self.assertEqual(log.lines(), ["toplam=65504 bos=61406", ""])
        log.feed(*ring.snapshot())
        self.assertEqual(log.lines(), ["toplam=65504 bos=61406", "", "[kernel::panic]=X"])

    def test_in_order_with_lines_between(self):
        found = find_in_order(self.LINES, ["boot", re.compile(r"B (\d+)"), "A", "end"])
        self.assertEqual([f.index for f in found], [1, 4, 5, 6])
        self.assertEqual(found[1][1], "42")

    def test_order_matters_and_strings_match_whole_lines(self):
        self.assertIsNone(find_in_order(self.LINES, ["end", "boot"])[1])
        self.assertIsNone(find_in_order(self.LINES, ["B"])[0])
        self.assertIsNone(find_in_order(self.LINES, [re.compile("B")])[0])
        found = find_in_order(self.LINES, ["missing", "end"])
        self.assertEqual(found, [None, None])


class ScreenTest(unittest.TestCase):
    def test_ppm_pixels_and_png_round_trip(self):
        rgb = bytes([0x10, 0x20, 0x30, 0xFF, 0x80, 0x40, 1, 2, 3, 4, 5, 6])
        screen = Screen.from_ppm(b"P6\n# QEMU\n2 2\n255\n" + rgb)
        self.assertEqual((screen.width, screen.height), (2, 2))
        self.assertEqual(screen.pixel(1, 0), 0xFF8040)
        self.assertEqual(screen.pixel(1, 1), 0x040506)
        self.assertEqual(screen.count(0x102030), 1)
        self.assertRaises(IndexError, screen.pixel, 2, 0)

        png = screen.png()
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        chunks, pos = {}, 8
        while pos < len(png):
            length, kind = struct.unpack(">I4s", png[pos:pos + 8])
            body = png[pos + 8:pos + 8 + length]
            crc, = struct.unpack(">I", png[pos + 8 + length:pos + 12 + length])
            self.assertEqual(crc, zlib.crc32(kind + body))
            chunks[kind] = body
            pos += 12 + length
        self.assertEqual(struct.unpack(">IIBBBBB", chunks[b"IHDR"]), (2, 2, 8, 2, 0, 0, 0))
        self.assertEqual(zlib.decompress(chunks[b"IDAT"]), b"\0" + rgb[:6] + b"\0" + rgb[6:])
        self.assertIn(b"IEND", chunks)


class KeysTest(unittest.TestCase):
    def test_us_keyboard_names(self):
        self.assertEqual([key_for(c) for c in "aZ5 \n/_"],
                         ["a", "shift-z", "5", "spc", "ret", "slash", "shift-minus"])
        self.assertRaises(ValueError, key_for, "\u00e7")


if __name__ == "__main__":
    unittest.main()
