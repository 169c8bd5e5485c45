"""A small PNG reader for the system tests (standard library only): 8-bit
RGB or RGBA pictures without interlacing, as the artwork generator writes
them. `read_png(path)` gives a Picture whose `pixel(x, y)` is 0xAARRGGBB."""

import struct
import zlib
from pathlib import Path
from typing import List, Union

SIGNATURE = b"\x89PNG\r\n\x1a\n"


class Picture:
    def __init__(self, width: int, height: int, channels: int, rows: List[bytes]):
        self.width, self.height, self.channels, self.rows = width, height, channels, rows

    def pixel(self, x: int, y: int) -> int:
        """The pixel at (x, y) as 0xAARRGGBB (alpha 0xFF for RGB files)."""
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError(f"pixel ({x}, {y}) outside {self.width} x {self.height}")
        at = x * self.channels
        r, g, b = self.rows[y][at:at + 3]
        a = self.rows[y][at + 3] if self.channels == 4 else 0xFF
        return (a << 24) | (r << 16) | (g << 8) | b


def _paeth(a: int, b: int, c: int) -> int:
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def _unfilter(kind: int, line: bytearray, prev: bytes, bpp: int) -> bytes:
    n = len(line)
    if kind == 0:
        pass
    elif kind == 1:
        for i in range(bpp, n):
            line[i] = (line[i] + line[i - bpp]) & 0xFF
    elif kind == 2:
        line = bytearray((v + u) & 0xFF for v, u in zip(line, prev))
    elif kind == 3:
        for i in range(n):
            left = line[i - bpp] if i >= bpp else 0
            line[i] = (line[i] + ((left + prev[i]) >> 1)) & 0xFF
    elif kind == 4:
        for i in range(n):
            if i >= bpp:
                line[i] = (line[i] + _paeth(line[i - bpp], prev[i], prev[i - bpp])) & 0xFF
            else:
                line[i] = (line[i] + prev[i]) & 0xFF
    else:
        raise ValueError(f"unknown PNG filter {kind}")
    return bytes(line)


def read_png(path: Union[str, Path]) -> Picture:
    data = Path(path).read_bytes()
    if not data.startswith(SIGNATURE):
        raise ValueError(f"{path}: not a PNG file")
    pos, header, packed = len(SIGNATURE), None, []
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            packed.append(body)
        elif kind == b"IEND":
            break
    if header is None:
        raise ValueError(f"{path}: no IHDR chunk")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError(f"{path}: only 8-bit RGB/RGBA without interlacing is read here")
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(b"".join(packed))
    stride = width * channels
    rows, prev = [], bytes(stride)
    for y in range(height):
        start = y * (stride + 1)
        prev = _unfilter(raw[start], bytearray(raw[start + 1:start + 1 + stride]), prev, channels)
        rows.append(prev)
    return Picture(width, height, channels, rows)


def cover_source(picture: Picture, width: int, height: int, column: int, row: int):
    """The source pixel (x, y) that the desktop's `cover` scaling of PICTURE
    to WIDTH x HEIGHT shows at (column, row): the largest centred region
    with the target's aspect ratio, sampled nearest-neighbour."""
    sw, sh = picture.width, picture.height
    left = top = 0
    region_w, region_h = sw, sh
    if width * sh < height * sw:
        region_w = width * sh // height
        left = (sw - region_w) // 2
    else:
        region_h = height * sw // width
        top = (sh - region_h) // 2
    return left + column * region_w // width, top + row * region_h // height
