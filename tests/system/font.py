"""The kernel's 8x16 font for text probes: expected text is rendered with
the same glyphs the kernel draws and compared with a screen region.

The glyph table is made by the build's own generator (scripts/gen-font.py)
from the same console font, so a probe sees exactly what the kernel shows.
"""

import importlib.util
from functools import lru_cache
from pathlib import Path
from typing import List, Optional, Tuple

ROOT = Path(__file__).resolve().parents[2]
FONT_DIRS = (Path("/usr/share/consolefonts"), Path("/usr/share/kbd/consolefonts"))
FONT_NAME = "Lat15-VGA16.psf.gz"
GLYPH_WIDTH = 8
GLYPH_HEIGHT = 16


@lru_cache(maxsize=1)
def glyph_table() -> bytes:
    """128 glyphs of 16 rows, bit 7 the leftmost column, as the kernel has them."""
    source = importlib.util.spec_from_file_location("gen_font", ROOT / "scripts" / "gen-font.py")
    gen_font = importlib.util.module_from_spec(source)
    source.loader.exec_module(gen_font)
    for directory in FONT_DIRS:
        path = directory / FONT_NAME
        if path.exists():
            glyphs, table = gen_font.parse_psf(gen_font.read_font_file(str(path)))
            return gen_font.build_table(glyphs, table)
    raise FileNotFoundError(f"{FONT_NAME} not found in {', '.join(map(str, FONT_DIRS))}")


def glyph_bit(code: int, row: int, column: int) -> bool:
    if code >= 128:
        code = 0
    return bool(glyph_table()[code * GLYPH_HEIGHT + row] & (0x80 >> column))


def text_mismatches(screen, x: int, y: int, text: str, color: int,
                    limit: Optional[Tuple[int, int]] = None, first_only: bool = False
                    ) -> List[Tuple[int, int]]:
    """The pixels where SCREEN differs from TEXT drawn at (x, y) in COLOR
    (0xRRGGBB): set glyph pixels must have the colour and clear ones must
    not. Pixels outside the screen, or outside LIMIT (right, bottom) when
    given, are not compared. FIRST_ONLY stops at the first difference."""
    right, bottom = limit or (screen.width, screen.height)
    right, bottom = min(right, screen.width), min(bottom, screen.height)
    want = bytes(((color >> 16) & 255, (color >> 8) & 255, color & 255))
    rgb, stride = screen.rgb, screen.width * 3
    wrong = []
    for index, char in enumerate(text):
        left = x + index * GLYPH_WIDTH
        for row in range(GLYPH_HEIGHT):
            py = y + row
            if not 0 <= py < bottom:
                continue
            for column in range(GLYPH_WIDTH):
                px = left + column
                if not 0 <= px < right:
                    continue
                i = py * stride + px * 3
                if (rgb[i:i + 3] == want) != glyph_bit(ord(char), row, column):
                    wrong.append((px, py))
                    if first_only:
                        return wrong
    return wrong


def has_text(screen, x: int, y: int, text: str, color: int) -> bool:
    """True when TEXT in COLOR is drawn with its top-left at (x, y)."""
    return not text_mismatches(screen, x, y, text, color, first_only=True)


def find_text(screen, text: str, color: int, box: Optional[Tuple[int, int, int, int]] = None
              ) -> Optional[Tuple[int, int]]:
    """The top-left corner of the first place in BOX (x, y, width, height;
    default the whole screen) where TEXT in COLOR is drawn, or None. The
    search starts at pixels of the colour, so it is quick on most screens."""
    bx, by, bw, bh = box or (0, 0, screen.width, screen.height)
    # The first set pixel of the first visible glyph anchors the search.
    anchor = None
    for index, char in enumerate(text):
        for row in range(GLYPH_HEIGHT):
            for column in range(GLYPH_WIDTH):
                if glyph_bit(ord(char), row, column):
                    anchor = (index * GLYPH_WIDTH + column, row)
                    break
            if anchor:
                break
        if anchor:
            break
    if anchor is None:
        return None
    want = bytes(((color >> 16) & 255, (color >> 8) & 255, color & 255))
    for py in range(max(by, 0), min(by + bh, screen.height)):
        row_start = py * screen.width * 3
        for px in range(max(bx, 0), min(bx + bw, screen.width)):
            i = row_start + px * 3
            if screen.rgb[i:i + 3] != want:
                continue
            x, y = px - anchor[0], py - anchor[1]
            if has_text(screen, x, y, text, color):
                return x, y
    return None
