"""Recompresses PNG files in place with zlib's strongest settings.

    python3 recompress.py FILE...

The artwork generator (tools/assets) writes its PNG files with
stb_image_write, which picks a filter for every row but compresses with fixed
Huffman codes only. This step keeps every chunk and the filtered rows exactly
as they are and only deflates the rows again, with zlib at level 9 (the full
32 KiB window), into one IDAT chunk, so the pictures stay the same to the
byte once inflated. Each file is checked by inflating its new data again
before it is replaced. Exit status 0 when every file was
rewritten, 1 when one could not be read or is no PNG file this step can
handle.
"""

import os
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunks(data: bytes):
    """The (type, body) pairs of a PNG file up to and including IEND."""
    if not data.startswith(SIGNATURE):
        raise ValueError("no PNG signature")
    at = len(SIGNATURE)
    while True:
        if at + 12 > len(data):
            raise ValueError("no IEND chunk")
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        if len(body) != length:
            raise ValueError("a chunk runs past the end of the file")
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise ValueError(f"wrong CRC in a {kind.decode('latin-1')} chunk")
        yield kind, body
        if kind == b"IEND":
            return
        at += 12 + length


def chunk(kind: bytes, body: bytes) -> bytes:
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def recompress(data: bytes) -> bytes:
    """The same file with its compressed rows deflated again as one IDAT
    chunk in place of the first, the other chunks unchanged."""
    parts = list(chunks(data))
    rows = zlib.decompress(b"".join(body for kind, body in parts if kind == b"IDAT"))
    packer = zlib.compressobj(level=9, method=zlib.DEFLATED, wbits=15)
    packed = packer.compress(rows) + packer.flush()
    if zlib.decompress(packed) != rows:
        raise ValueError("the new data does not inflate to the same rows")
    out = [SIGNATURE]
    written = False
    for kind, body in parts:
        if kind != b"IDAT":
            out.append(chunk(kind, body))
        elif not written:
            out.append(chunk(b"IDAT", packed))
            written = True
    return b"".join(out)


def main() -> int:
    status = 0
    for path in sys.argv[1:]:
        try:
            with open(path, "rb") as file:
                data = recompress(file.read())
            temporary = path + ".new"
            with open(temporary, "wb") as file:
                file.write(data)
            os.replace(temporary, path)
        except (OSError, ValueError, zlib.error) as error:
            print(f"recompress: {path}: {error}", file=sys.stderr)
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
