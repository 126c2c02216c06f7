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
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    @property
    def depth(self) -> int: ...
    @property
    def type(self) -> int: ...
    @property
    def mode(self) -> int: ...
    @property
    def id(self) -> int: ...
    @property
    def x_position(self) -> int: ...
    @property
    def aspect(self) -> tuple[int, int]: ...
    @property
    def comment(self) -> bytes: ...
    @property
    def comment_text(self) -> str: ...
    @property
    def message_bytes(self) -> bytes: ...
    @property
    def message(self) -> str: ...
    @property
    def palette(self) -> tuple[tuple[int, int, int], ...]: ...

class Picture(Info):
    """Pixels through the buffer protocol: numpy.asarray(picture) is
    (height, width, 3) or (height, width, 4) uint8, or (height, width)
    palette indexes for format "P"."""

    @property
    def format(self) -> str: ...
    @property
    def partial_rows(self) -> int | None: ...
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
