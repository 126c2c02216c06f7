from __future__ import annotations

import os
import shutil
import subprocess
import sys

import distributed
import numpy
import pytest
from conftest import ROOT, busy_image, convert, encode, png_chunks, png_pixels

import tavlo_pic
import tavlo_pic.dask


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    """200 pictures in nested folders, 10 of them bad, and a file that is no picture."""
    work = tmp_path_factory.mktemp("tree")
    kinds = []
    forms = [[], ["--depth", "8"], ["--depth", "4", "--id", "15"], ["--mode", "15", "--id", "1"],
             ["--comment", "/MM/:木の葉"]]
    for seed, options in enumerate(forms):
        busy_image(40 + seed * 7, 30 + seed * 3, seed).save(work / f"s{seed}.png")
        options = [o.encode("cp932") for o in options]
        kinds.append(encode(work / f"s{seed}.png", work / f"k{seed}.pic", options).read_bytes())
    kinds += [p.read_bytes() for p in sorted((ROOT / "examples").glob("*.pic"))]
    source = work / "source"
    bad = {}
    for i in range(190):
        folder = source / f"shelf{i % 4}" / f"box{i % 3}"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / f"PIC{i:03}.pic").write_bytes(kinds[i % len(kinds)])
    gradient = (ROOT / "examples" / "gradient.pic").read_bytes()
    for i in range(7):  # cut off: at the header, in the pixels
        path = source / "bad" / f"cut{i}.pic"
        path.parent.mkdir(exist_ok=True)
        path.write_bytes(gradient[: 10 + i * len(gradient) // 8])
        bad[str(path)] = None
    hostile = source / "bad" / "huge.pic"
    hostile.write_bytes(b"PIC\x1a\x00\x00\x00\x00\x0f\xff\xff\xff\xff" + bytes(64))
    bad[str(hostile)] = None
    (source / "bad" / "twin.PIC").write_bytes(kinds[0])  # first in name order
    twin = source / "bad" / "twin.pic"
    twin.write_bytes(kinds[1])
    bad[str(twin)] = "is also that of"
    unreadable = source / "bad" / "gone.pic"
    unreadable.symlink_to(source / "nowhere")
    bad[str(unreadable)] = "No such file or directory"
    (source / "notes.txt").write_text("not a picture")
    return source, bad


def facts(png):
    """The chunks tavlo-convert's PNGs and these share: how the pixels are
    stored (RGB or a palette of the colours used) is each writer's own."""
    return [chunk for chunk in png_chunks(png) if chunk[0] in (b"sBIT", b"pHYs", b"iTXt")]


def check_pngs(source, destination, reference, bad):
    pngs = sorted(p.relative_to(destination) for p in destination.rglob("*") if p.is_file())
    assert pngs == sorted(p.relative_to(reference) for p in reference.rglob("*.png"))
    assert len(pngs) == 190 + 1  # twin.PIC
    for png in pngs:
        [pic] = [p for p in (source / png).parent.glob(png.stem + ".*") if str(p) not in bad]
        assert numpy.array_equal(png_pixels(destination / png), numpy.asarray(tavlo_pic.open(pic)))
        assert numpy.array_equal(png_pixels(destination / png), png_pixels(reference / png))
        assert facts(destination / png) == facts(reference / png), png


def test_convert_tree_on_a_cluster_of_three(tree, tmp_path):
    source, bad = tree
    reference = tmp_path / "reference"
    assert convert([source], reference).returncode == 1  # tavlo-convert on the same tree
    destination = tmp_path / "out"
    with distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True,
                                  dashboard_address=":0") as cluster, \
            distributed.Client(cluster) as client:
        summary = tavlo_pic.dask.convert_tree(source, destination, client)
        assert (summary.converted, summary.skipped, summary.failed) == (191, 0, len(bad))
        failures = dict(summary.failures)
        assert set(failures) == set(bad)
        for name, expected in bad.items():
            if expected is None:  # the library's own message
                with pytest.raises(tavlo_pic.PicError) as caught:
                    tavlo_pic.open(name)
                expected = caught.value.message
            assert expected in failures[name], name
        check_pngs(source, destination, reference, bad)

        again = tavlo_pic.dask.convert_tree(source, destination, client)
        assert (again.converted, again.skipped, again.failures) == (0, 191, summary.failures)

        # The same through fsspec's URLs.
        by_url = tmp_path / "by_url"
        summary = tavlo_pic.dask.convert_tree(f"file://{source}", f"file://{by_url}", client)
        assert (summary.converted, summary.skipped) == (191, 0)
        assert set(dict(summary.failures)) == set(bad)
        pngs = sorted(p.relative_to(by_url) for p in by_url.rglob("*") if p.is_file())
        assert pngs == sorted(p.relative_to(destination) for p in destination.rglob("*.png"))
        for png in pngs:
            assert (by_url / png).read_bytes() == (destination / png).read_bytes(), png


def test_the_command(tree, tmp_path):
    source, bad = tree
    small = tmp_path / "small"
    shutil.copytree(ROOT / "examples", small / "examples")
    shutil.copy(next(iter(bad)), small / "cut.pic")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    run = subprocess.run([sys.executable, "-m", "tavlo_pic.dask", small, tmp_path / "png",
                          "--workers", "2"], capture_output=True, text=True, env=env)
    assert run.returncode == 1, run.stderr
    lines = run.stderr.strip().splitlines()
    assert lines[-1] == "converted 7, skipped 0, failed 1"
    assert f"{small / 'cut.pic'}: " in run.stderr
    assert len(list((tmp_path / "png" / "examples").glob("*.png"))) == 7
