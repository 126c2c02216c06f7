"""Lossless PNGs of PIC pictures, with the facts tavlo-convert writes: 8-bit RGB with
an sBIT of 5 bits a channel, the pixel aspect in pHYs, and the comment and
author message as UTF-8 iTXt chunks "Comment" and "Description"."""

from __future__ import annotations

import os
import secrets
import struct
import zlib

from . import Picture

# Code page 932 bytes that Python's codec maps to characters but the C
# library's iconv (and so tavlo-convert) refuses; the converter shows U+FFFD.
_NOT_IN_ICONV = {0x80: 0xFFFD, 0xF8F0: 0xFFFD, 0xF8F1: 0xFFFD, 0xF8F2: 0xFFFD, 0xF8F3: 0xFFFD}


def picture_text(data: bytes) -> str:
    """Picture text as tavlo-convert writes it: control bytes (but tab, line
    feed and carriage return) as "?", then code page 932, bad sequences U+FFFD."""
    shown = bytes(b if (b >= 0x20 and b != 0x7F) or b in (9, 10, 13) else 0x3F for b in data)
    return shown.decode("cp932", "replace").translate(_NOT_IN_ICONV)


def _chunk(kind: bytes, body: bytes) -> bytes:
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png_bytes(picture: Picture) -> bytes:
    """The PNG of an RGB picture."""
    if picture.format != "RGB":
        raise ValueError("PNGs are written of RGB pictures")
    width, height = picture.width, picture.height
    aspect_x, aspect_y = picture.aspect
    chunks = [
        _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)),
        _chunk(b"sBIT", bytes((5, 5, 5))),
        # Pixels per unit on each axis: a pixel twice as wide has half as many.
        _chunk(b"pHYs", struct.pack(">IIB", aspect_y, aspect_x, 0)),
    ]
    for keyword, text in ((b"Comment", picture.comment), (b"Description", picture.message_bytes)):
        if text:
            utf8 = picture_text(text).encode("utf-8")
            chunks.append(_chunk(b"iTXt", keyword + b"\0\0\0\0\0" + utf8))
    pixels = memoryview(picture).cast("B")
    stride = width * 3
    # Each row after its filter byte, 0: no filter.
    rows = b"".join(b"\0" + pixels[y * stride : (y + 1) * stride] for y in range(height))
    chunks.append(_chunk(b"IDAT", zlib.compress(rows, 6)))
    chunks.append(_chunk(b"IEND", b""))
    return b"\x89PNG\r\n\x1a\n" + b"".join(chunks)


def write_png(path: str | os.PathLike, picture: Picture) -> None:
    """Writes the PNG under a hidden temporary name beside path, then renames
    it, so no partial PNG is ever left at path."""
    path = os.fspath(path)
    folder, name = os.path.split(path)
    temporary = os.path.join(folder, f".{name}.{secrets.token_hex(4)}")
    data = png_bytes(picture)
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
    try:
        with os.fdopen(fd, "wb") as file:
            file.write(data)
        os.replace(temporary, path)
    except BaseException:
        if os.path.exists(temporary):
            os.unlink(temporary)
        raise
