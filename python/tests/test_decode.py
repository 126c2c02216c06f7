from __future__ import annotations

import concurrent.futures

import numpy
import pytest
from conftest import HEADER_FORMS, ROOT, encode, png_chunks, png_pixels

import tavlo_pic

EXAMPLES = sorted((ROOT / "examples").glob("*.pic"))
NAMES = [f"example {p.stem}" for p in EXAMPLES] + list(HEADER_FORMS)
DIRECT_FORMS = [name for name in HEADER_FORMS if "palette" not in name]


@pytest.mark.parametrize("name", NAMES)
def test_decode_equals_the_library_rgb8(samples, name):
    sample = samples[name]
    data = sample.pic.read_bytes()
    picture = tavlo_pic.decode(data)
    pixels = numpy.asarray(picture)
    assert pixels.shape == (picture.height, picture.width, 3) and pixels.dtype == numpy.uint8
    assert numpy.array_equal(pixels, png_pixels(sample.png))
    assert picture.partial_rows is None

    rgba = numpy.asarray(tavlo_pic.decode(data, "RGBA"))
    assert rgba.shape == (picture.height, picture.width, 4)
    assert numpy.array_equal(rgba[..., :3], pixels) and (rgba[..., 3] == 255).all()

    if picture.palette:
        indexes = numpy.asarray(tavlo_pic.decode(data, "P"))
        assert indexes.shape == (picture.height, picture.width)
        palette = numpy.array(picture.palette, numpy.uint8)
        assert len(palette) == 1 << picture.depth
        assert numpy.array_equal(palette[indexes], pixels)
    else:
        with pytest.raises(tavlo_pic.PicError) as caught:
            tavlo_pic.decode(data, "P")
        assert caught.value.code == tavlo_pic.ENOTINDEXED

    # The header alone gives the same facts, and the aspect tavlo-convert writes.
    header = tavlo_pic.info(data)
    for fact in ("width", "height", "depth", "type", "mode", "id", "x_position", "comment",
                 "message_bytes", "palette", "aspect"):
        assert getattr(header, fact) == getattr(picture, fact), fact
    phys = dict(png_chunks(sample.png))[b"pHYs"]
    x, y = picture.aspect
    assert phys == y.to_bytes(4, "big") + x.to_bytes(4, "big") + b"\0"


@pytest.mark.parametrize("name", DIRECT_FORMS)
def test_direct_colour_keeps_five_bits_of_the_source(samples, source_png, name):
    from PIL import Image

    source = numpy.asarray(Image.open(source_png).convert("RGB")) >> 3
    widened = (source << 3 | source >> 2).astype(numpy.uint8)
    assert numpy.array_equal(numpy.asarray(tavlo_pic.open(samples[name].pic)), widened)


def test_header_facts(samples):
    facts = {
        "example gradient": (640, 480, 15, 0x0000, (4, 3)),
        "type 0F01h": (97, 61, 15, 0x0F01, (4, 3)),
        "ID 15 depth 15 at 300": (97, 61, 15, 0x000F, (1, 1)),
        "type 0 palette depth 4": (97, 61, 4, 0x0000, (1, 1)),
        "comment": (97, 61, 15, 0x0000, (1, 1)),
    }
    for name, (width, height, depth, kind, aspect) in facts.items():
        info = tavlo_pic.info(samples[name].pic.read_bytes())
        assert (info.width, info.height, info.depth, info.type, info.aspect) == (
            width, height, depth, kind, aspect), name
    assert tavlo_pic.info(samples["ID 15 depth 15 at 300"].pic.read_bytes()).x_position == 300


def test_pixels_are_shared_not_copied(samples):
    picture = tavlo_pic.open(samples["example hills"].pic)
    first, second = numpy.asarray(picture), numpy.asarray(picture)
    assert numpy.shares_memory(first, second)
    first[0, 0] = (1, 2, 3)
    assert tuple(second[0, 0]) == (1, 2, 3) and bytes(picture)[:3] == b"\1\2\3"
    del picture
    assert tuple(first[0, 0]) == (1, 2, 3)  # the array keeps the picture alive


@pytest.mark.parametrize(
    "comment, text, message",
    [
        ("/MM/:山の夕暮れ\n二行目", "/MM/:山の夕暮れ\n二行目", "山の夕暮れ"),
        ("ｶﾅ and 漢字, no MM", "ｶﾅ and 漢字, no MM", "ｶﾅ and 漢字, no MM"),
        ("/MM/XSS/:拡大", "/MM/XSS/:拡大", "拡大"),
    ],
)
def test_comments_and_messages_as_text(tmp_path, source_png, comment, text, message):
    pic = encode(source_png, tmp_path / "a.pic", [b"--comment", comment.encode("cp932")])
    picture = tavlo_pic.open(pic)
    assert picture.comment == comment.encode("cp932")
    assert (picture.comment_text, picture.message) == (text, message)


def test_a_bad_shift_jis_byte_is_a_replacement_character(tmp_path, source_png):
    picture = tavlo_pic.open(encode(source_png, tmp_path / "a.pic", [b"--comment", b"a\x81 b"]))
    assert picture.comment_text == "a\ufffd b"


def truncations():
    data = (ROOT / "examples" / "hills.pic").read_bytes()
    return [("empty", b""), ("magic only", b"PIC"), ("in the comment", data[:20]),
            ("after the comment", data[: data.index(b"\x1a") + 3])]


@pytest.mark.parametrize("data", [b"GIF89a" + bytes(40), b"\x89PNG\r\n\x1a\n", b"PIX\x1a\0"])
def test_not_a_pic_file(data):
    with pytest.raises(tavlo_pic.PicError) as caught:
        tavlo_pic.decode(data)
    assert caught.value.code == tavlo_pic.EMAGIC and caught.value.message
    assert isinstance(caught.value, ValueError) and str(caught.value) == caught.value.message


@pytest.mark.parametrize("label, data", truncations())
def test_cut_off_header(label, data):
    for call in (tavlo_pic.info, tavlo_pic.decode, lambda d: tavlo_pic.decode(d, partial=True)):
        with pytest.raises(tavlo_pic.PicError) as caught:
            call(data)
        assert caught.value.code == tavlo_pic.EREAD, label


@pytest.mark.parametrize("value", ["PIC\x1a", 3, None, [80, 73, 67], 1.5])
def test_non_bytes_is_a_type_error(value):
    for call in (tavlo_pic.decode, tavlo_pic.info):
        with pytest.raises(TypeError):
            call(value)


def test_bytes_like_inputs(samples):
    data = samples["example wheel"].pic.read_bytes()
    expected = bytes(tavlo_pic.decode(data))
    for given in (bytearray(data), memoryview(data), numpy.frombuffer(data, numpy.uint8)):
        assert bytes(tavlo_pic.decode(given)) == expected


def test_bad_arguments():
    data = (ROOT / "examples" / "hills.pic").read_bytes()
    with pytest.raises(ValueError, match="format"):
        tavlo_pic.decode(data, "BGR")
    with pytest.raises(ValueError, match="limits"):
        tavlo_pic.decode(data, limits=tavlo_pic.Limits(max_pixels=0))


def test_a_hostile_header_is_refused_by_the_limits():
    # 65535 x 65535: 12 GiB of RGB.
    hostile = b"PIC\x1a\x00" + b"\x00\x00\x00\x0f" + b"\xff\xff\xff\xff" + bytes(64)
    with pytest.raises(tavlo_pic.PicError) as caught:
        tavlo_pic.info(hostile)
    assert caught.value.code == tavlo_pic.ESIZE


def test_the_caller_sets_the_limits(samples, monkeypatch):
    data = samples["example hills"].pic.read_bytes()  # 640 x 480
    for limits in (tavlo_pic.Limits(max_width=639), tavlo_pic.Limits(max_height=479),
                   tavlo_pic.Limits(max_pixels=640 * 480 - 1)):
        with pytest.raises(tavlo_pic.PicError) as caught:
            tavlo_pic.decode(data, limits=limits)
        assert caught.value.code == tavlo_pic.ESIZE
    assert tavlo_pic.decode(data, limits=tavlo_pic.Limits(640, 480, 640 * 480)).width == 640
    monkeypatch.setattr(tavlo_pic.limits, "max_pixels", 1000)  # the defaults, changed in place
    with pytest.raises(tavlo_pic.PicError):
        tavlo_pic.info(data)


def test_a_cut_off_picture_is_an_error_or_its_top_rows(samples):
    data = samples["example gradient"].pic.read_bytes()
    whole = numpy.asarray(tavlo_pic.decode(data))
    cut = data[: len(data) // 2]
    with pytest.raises(tavlo_pic.PicError) as caught:
        tavlo_pic.decode(cut)
    assert caught.value.code == tavlo_pic.EREAD
    picture = tavlo_pic.decode(cut, partial=True)
    rows = picture.partial_rows
    assert 0 < rows < picture.height
    pixels = numpy.asarray(picture)
    assert numpy.array_equal(pixels[:rows], whole[:rows])
    assert not pixels[rows + 1 :].any()


def test_fuzz_corpus_never_crashes():
    """Hostile and broken files from the fuzz corpus: a picture or a PicError."""
    files = sorted((ROOT / "tests" / "fuzz" / "corpus" / "pic").iterdir())
    assert len(files) > 100
    outcomes = set()
    for path in files:
        data = path.read_bytes()
        for format in ("RGB", "P"):
            try:
                picture = tavlo_pic.decode(data, format, partial=True)
                channels = 3 if format == "RGB" else 1
                assert len(bytes(picture)) == picture.width * picture.height * channels
                outcomes.add("picture")
            except tavlo_pic.PicError as error:
                outcomes.add(error.code)
    assert "picture" in outcomes and tavlo_pic.EREAD in outcomes


def test_threads_decode_alike(samples):
    datas = [samples[name].pic.read_bytes() for name in NAMES]
    expected = [bytes(tavlo_pic.decode(d)) for d in datas]
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        for _ in range(3):
            assert [bytes(p) for p in pool.map(tavlo_pic.decode, datas)] == expected
