from typing import Union

_Data = Union[bytes, bytearray, memoryview]

EINVAL: int
EFORMAT: int
EREAD: int
EMAGIC: int
ESIZE: int
ENOMEM: int
EEMPTY: int
EIO: int
ENOTINDEXED: int
library_version: str

class PicError(ValueError):
    code: int
    message: str

class Info:
    """Read-only facts of the header."""

    width: int
    height: int
    depth: int
    type: int
    mode: int
    id: int
    x_position: int
    aspect: tuple[int, int]
    comment: bytes
    comment_text: str
    message_bytes: bytes
    message: str
    palette: tuple[tuple[int, int, int], ...]

class Picture(Info):
    """Pixels through the buffer protocol: numpy.asarray(picture) is
    (height, width, 3) or (height, width, 4) uint8, or (height, width)
    palette indexes for format "P"."""

    format: str
    partial_rows: int | None
    def __buffer__(self, flags: int) -> memoryview: ...

def info(data: _Data, *, max_width: int, max_height: int, max_pixels: int) -> Info: ...
def decode(
    data: _Data,
    format: str = ...,
    *,
    partial: bool = ...,
    max_width: int,
    max_height: int,
    max_pixels: int,
) -> Picture: ...
