from __future__ import annotations

import io

import numpy
import pytest
from conftest import ROOT, png_pixels
from PIL import Image, ImageFile, UnidentifiedImageError
from test_decode import NAMES

import tavlo_pic
import tavlo_pic.pillow  # noqa: F401  (registers the format)


@pytest.mark.parametrize("name", NAMES)
def test_image_open_equals_the_library_rgb8(samples, name):
    sample = samples[name]
    picture = tavlo_pic.open(sample.pic)
    with Image.open(sample.pic) as im:
        assert im.format == "PIC" and im.size == (picture.width, picture.height)
        assert im.info == {"comment": picture.comment_text, "message": picture.message,
                           "aspect": picture.aspect}
        if picture.palette:
            assert im.mode == "P"
            indexes = numpy.asarray(tavlo_pic.decode(sample.pic.read_bytes(), "P"))
            assert numpy.array_equal(numpy.asarray(im), indexes)
        else:
            assert im.mode == "RGB"
        assert numpy.array_equal(numpy.asarray(im.convert("RGB")), png_pixels(sample.png))


def test_registered_with_pillow():
    assert Image.registered_extensions()[".pic"] == "PIC"
    assert Image.MIME["PIC"] == "image/x-tavlo-pic"
    with Image.open(io.BytesIO((ROOT / "examples" / "hills.pic").read_bytes())) as im:
        assert im.format == "PIC"


def test_open_thumbnail_save_round_trip(tmp_path):
    for name in ("gradient", "fractal"):
        with Image.open(ROOT / "examples" / f"{name}.pic") as im:
            im.thumbnail((128, 128))
            im.save(tmp_path / f"{name}.png")
            thumbnail = numpy.asarray(im.convert("RGB"))
        assert thumbnail.shape[1] == 128
        with Image.open(tmp_path / f"{name}.png") as saved:
            assert numpy.array_equal(numpy.asarray(saved.convert("RGB")), thumbnail)


def test_the_header_is_read_lazily(samples):
    """open gives the size of a file cut short after its header; load fails."""
    data = samples["example gradient"].pic.read_bytes()
    with Image.open(io.BytesIO(data[:200])) as im:
        assert im.size == (640, 480)
        with pytest.raises(OSError, match="truncated"):
            im.load()


def test_a_long_comment_is_read_whole(tmp_path, source_png):
    from conftest import encode

    comment = "/MM/:" + "長い" * 25000  # 100 KB: past the first read of the header
    pic = encode(source_png, tmp_path / "long.pic", [b"--comment", comment.encode("cp932")])
    with Image.open(pic) as im:
        assert im.size == (97, 61) and im.info["comment"] == tavlo_pic.open(pic).comment_text


def test_truncated_files_follow_load_truncated_images(samples, monkeypatch):
    data = samples["example gradient"].pic.read_bytes()
    cut = io.BytesIO(data[: len(data) // 2])
    with Image.open(cut) as im, pytest.raises(OSError, match="truncated"):
        im.load()
    monkeypatch.setattr(ImageFile, "LOAD_TRUNCATED_IMAGES", True)
    cut.seek(0)
    partial = tavlo_pic.decode(data[: len(data) // 2], partial=True)
    with Image.open(cut) as im:
        im.load()
        assert numpy.array_equal(numpy.asarray(im), numpy.asarray(partial))
    assert 0 < partial.partial_rows < partial.height


@pytest.mark.parametrize(
    "data",
    [b"PIC", b"PIC\x1a", b"PIC\x1a\x00\x00\x00\x00\x0f\xff\xff\xff\xff" + bytes(32), b"PICTURE"],
)
def test_bad_files_are_pillows_own_errors(data):
    with pytest.raises(UnidentifiedImageError):
        Image.open(io.BytesIO(data))


def test_fuzz_corpus_through_pillow():
    for path in sorted((ROOT / "tests" / "fuzz" / "corpus" / "pic").iterdir()):
        try:
            with Image.open(path) as im:
                im.load()
        except (UnidentifiedImageError, OSError):
            pass
