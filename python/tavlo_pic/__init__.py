"""PIC pictures: the tavlo-pic decoder library for Python.

    import numpy, tavlo_pic
    picture = tavlo_pic.open("hills.pic")
    pixels = numpy.asarray(picture)        # (height, width, 3) uint8, shared
    print(picture.width, picture.height, picture.message)
"""

from __future__ import annotations

import builtins
import os
from dataclasses import dataclass
from typing import Union

from . import _pic
from ._pic import Info, Picture, PicError

__all__ = ["Info", "Picture", "PicError", "Limits", "limits", "decode", "info", "open", "register"]
__version__ = "1.1.0"

EINVAL, EFORMAT, EREAD = _pic.EINVAL, _pic.EFORMAT, _pic.EREAD
EMAGIC, ESIZE, ENOMEM, EEMPTY = _pic.EMAGIC, _pic.ESIZE, _pic.ENOMEM, _pic.EEMPTY
EIO, ENOTINDEXED = _pic.EIO, _pic.ENOTINDEXED
library_version = _pic.library_version  # of the decoder library built in


@dataclass
class Limits:
    """Headers over these are refused (PicError, code ESIZE) before any pixel is
    decoded. The pixel limit keeps a hostile header (65535 x 65535) from asking
    for 12 GiB; 2**26 pixels is 192 MiB of RGB, as tavlo-convert allows."""

    max_width: int = 65535
    max_height: int = 65535
    max_pixels: int = 1 << 26


# The limits every call uses unless it is given its own; change them in place
# (tavlo_pic.limits.max_pixels = 1 << 28) or pass limits=Limits(...).
limits = Limits()

Data = Union[bytes, bytearray, memoryview]


def _limit_args(given: Limits | None) -> dict:
    chosen = given or limits
    return {
        "max_width": chosen.max_width,
        "max_height": chosen.max_height,
        "max_pixels": chosen.max_pixels,
    }


def info(data: Data, *, limits: Limits | None = None) -> Info:
    """The header's facts of a PIC file's bytes, without decoding the pixels."""
    return _pic.info(data, **_limit_args(limits))


def decode(
    data: Data, format: str = "RGB", *, partial: bool = False, limits: Limits | None = None
) -> Picture:
    """Decodes a PIC file's bytes. format: "RGB" (height x width x 3),
    "RGBA" (x 4, alpha 255) or "P" (height x width palette indexes, palette
    pictures only). A file that ends early is a PicError (code EREAD) unless
    partial is true: then the rows it holds come back, the others zero, and
    picture.partial_rows says how many."""
    return _pic.decode(data, format, partial=partial, **_limit_args(limits))


def open(
    path: Union[str, os.PathLike],
    format: str = "RGB",
    *,
    partial: bool = False,
    limits: Limits | None = None,
) -> Picture:
    """Reads and decodes a PIC file: decode() of its bytes."""
    with builtins.open(path, "rb") as file:
        data = file.read()
    return decode(data, format, partial=partial, limits=limits)



def register() -> None:
    """Registers the PIC format with Pillow (what importing tavlo_pic.pillow does)."""
    from . import pillow

    pillow.register()
