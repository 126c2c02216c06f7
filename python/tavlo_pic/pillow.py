"""The PIC format for Pillow: importing this module registers it.

    import tavlo_pic.pillow
    from PIL import Image
    with Image.open("hills.pic") as im:
        im.thumbnail((160, 120))
        im.save("hills.png")

Image.open reads the header alone; load() decodes. Palette pictures are mode
"P" with their palette, others "RGB". im.info holds "comment" and "message"
(text) and "aspect", the pixel's width to its height. A file that ends early
is an OSError on load unless ImageFile.LOAD_TRUNCATED_IMAGES is set; then the
rows it holds are kept and the rest are black.
"""

from __future__ import annotations

from PIL import Image, ImageFile, ImagePalette

import tavlo_pic

FORMAT = "PIC"
MIME = "image/x-tavlo-pic"
_DECODER = "tavlo_pic"


def _accept(prefix: bytes) -> bool:
    return prefix[:3] == b"PIC"


def _read_info(fp) -> tavlo_pic.Info:
    """The header from as much of the file as it takes (comments run long)."""
    data = b""
    want = 1 << 16
    while True:
        data += fp.read(want - len(data))
        try:
            return tavlo_pic.info(data)
        except tavlo_pic.PicError as error:
            if error.code != tavlo_pic.EREAD or len(data) < want:
                raise
        want *= 4


class PicImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "PIC bit-stream picture"

    def _open(self) -> None:
        if not _accept(self.fp.read(3)):
            raise SyntaxError("not a PIC file")
        self.fp.seek(0)
        try:
            info = _read_info(self.fp)
        except tavlo_pic.PicError as error:
            raise SyntaxError(error.message) from error
        self._size = (info.width, info.height)
        if info.palette:
            self.mode = "P"
            self.palette = ImagePalette.raw("RGB", b"".join(bytes(c) for c in info.palette))
        else:
            self.mode = "RGB"
        self.info["comment"] = info.comment_text
        self.info["message"] = info.message
        self.info["aspect"] = info.aspect
        self.tile = [(_DECODER, (0, 0) + self.size, 0, None)]


class PicDecoder(ImageFile.PyDecoder):
    _pulls_fd = True

    def decode(self, buffer):
        data = self.fd.read()
        try:
            picture = tavlo_pic.decode(
                data, self.mode, partial=ImageFile.LOAD_TRUNCATED_IMAGES
            )
        except tavlo_pic.PicError as error:
            if error.code == tavlo_pic.EREAD:
                raise OSError(f"image file is truncated ({error.message})") from error
            raise OSError(error.message) from error
        self.set_as_raw(picture)
        return -1, 0


def register() -> None:
    Image.register_open(FORMAT, PicImageFile, _accept)
    Image.register_decoder(_DECODER, PicDecoder)
    Image.register_extension(FORMAT, ".pic")
    Image.register_mime(FORMAT, MIME)


register()
