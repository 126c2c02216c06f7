#!/usr/bin/python3
"""For each PNG named: its pixels as Pillow decodes them, written beside it as
NAME.png.rgb (8-bit RGB), and one line "PNG SHA256 CHUNKS": the digest of
those pixels and the sBIT, pHYs and iTXt chunks as TYPE:HEX, joined by ";"
("-" when it has none)."""
import hashlib
import struct
import sys

from PIL import Image


def chunks(path):
    data = open(path, "rb").read()
    at, found = 8, []
    while at < len(data):
        (length,) = struct.unpack(">I", data[at : at + 4])
        kind = data[at + 4 : at + 8].decode("latin-1")
        if kind in ("sBIT", "pHYs", "iTXt"):
            found.append(kind + ":" + data[at + 8 : at + 8 + length].hex())
        at += 12 + length
    return ";".join(found) or "-"


for path in sys.argv[1:]:
    with Image.open(path) as image:
        rgb = image.convert("RGB").tobytes()
    open(path + ".rgb", "wb").write(rgb)
    print(path, hashlib.sha256(rgb).hexdigest(), chunks(path))
