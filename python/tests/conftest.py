"""Pictures for the tests: the examples, every header form tavlo-encode
writes, and tavlo-convert's PNG of each, the library's RGB8 decode as another
program of the project gives it."""

from __future__ import annotations

import os
import random
import subprocess
from dataclasses import dataclass
from pathlib import Path

import numpy
import pytest
from PIL import Image

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("TAVLO_BUILD", ROOT / "build" / "ci"))
if not BUILD.is_absolute():
    BUILD = ROOT / BUILD

# Each header form tavlo-encode writes, by name, with its options.
HEADER_FORMS = {
    "type 0 depth 15": [],
    "mode 3 depth 15": ["--mode", "3"],
    "type 0 depth 16": ["--depth", "16"],
    "depth 16, ID low bits 1": ["--id", "9", "--depth", "16"],
    "depth 16, ID low bits 3": ["--id", "3", "--depth", "16"],
    "depth 16, ID low bits 6": ["--id", "6", "--depth", "16"],
    "depth 24": ["--mode", "1", "--depth", "24"],
    "type 0F01h": ["--mode", "15", "--id", "1"],
    "ID 15 depth 15 at 300": ["--id", "15", "--depth", "15", "--position", "300"],
    "ID 15 depth 16 at 0": ["--id", "15", "--depth", "16"],
    "type 0 palette depth 1": ["--depth", "1"],
    "type 0 palette depth 4": ["--depth", "4"],
    "type 0 palette depth 8": ["--depth", "8"],
    "ID 15 palette depth 8, 5-bit": ["--id", "15", "--depth", "8", "--position", "17"],
    "ID 15 palette depth 4, 8-bit": ["--id", "15", "--depth", "4", "--component-bits", "8"],
    "ID 15 palette depth 3, 3-bit": ["--id", "15", "--depth", "3", "--component-bits", "3"],
    "comment": ["--comment", "/MM/XSS/:made by the test"],
}


def tool(name: str) -> Path:
    path = BUILD / name
    if not path.exists():
        pytest.fail(f"{path} is missing: build the project first (or set TAVLO_BUILD)")
    return path


def encode(source: Path, out: Path, options: list[str | bytes]) -> Path:
    subprocess.run([tool("tavlo-encode"), *options, source, out], check=True, capture_output=True)
    return out


def convert(inputs: list[Path], out: Path, *options: str) -> subprocess.CompletedProcess:
    return subprocess.run(
        [tool("tavlo-convert"), "-j", "1", "-o", out, *options, *inputs], capture_output=True
    )


def busy_image(width: int, height: int, seed: int = 1) -> Image.Image:
    """Noise, flat blocks and stripes: every kind of run and chain."""
    rng = random.Random(seed)
    pixels = numpy.zeros((height, width, 3), numpy.uint8)
    for y in range(height):
        for x in range(width):
            if (x // 7 + y // 5) % 3 == 0:
                pixels[y, x] = (16 + x % 37 * 6, 32, 48)
            elif y % 16 < 8:
                pixels[y, x] = (64, 192, 240)
            else:
                pixels[y, x] = [rng.randrange(256) for _ in range(3)]
    return Image.fromarray(pixels)


@dataclass
class Sample:
    name: str
    pic: Path
    png: Path  # tavlo-convert's


@pytest.fixture(scope="session")
def source_png(tmp_path_factory) -> Path:
    path = tmp_path_factory.mktemp("source") / "busy.png"
    busy_image(97, 61).save(path)
    return path


@pytest.fixture(scope="session")
def samples(tmp_path_factory, source_png) -> dict[str, Sample]:
    folder = tmp_path_factory.mktemp("forms")
    pics = {f"example {p.stem}": p for p in sorted((ROOT / "examples").glob("*.pic"))}
    for i, (name, options) in enumerate(HEADER_FORMS.items()):
        pics[name] = encode(source_png, folder / f"form{i}.pic", options)
    out = tmp_path_factory.mktemp("converted")
    result = {}
    for name, pic in pics.items():
        png = out / f"{abs(hash(name))}.png"
        done = subprocess.run([tool("tavlo-convert"), "-O", png, pic], capture_output=True)
        assert done.returncode == 0, done.stderr
        result[name] = Sample(name, pic, png)
    return result


def png_chunks(path: Path) -> list[tuple[bytes, bytes]]:
    """The chunks of a PNG but its image data, in order."""
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    chunks, at = [], 8
    while at < len(data):
        length = int.from_bytes(data[at : at + 4], "big")
        kind = data[at + 4 : at + 8]
        if kind != b"IDAT":
            chunks.append((kind, data[at + 8 : at + 8 + length]))
        at += 12 + length
    return chunks


def png_pixels(path: Path) -> numpy.ndarray:
    with Image.open(path) as im:
        return numpy.asarray(im.convert("RGB"))
