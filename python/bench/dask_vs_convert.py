"""Throughput of tavlo_pic.dask on a local cluster of 3 worker processes
against tavlo-convert -j 3, converting the same tree of copies of the
examples (into empty folders each time).

    /usr/bin/python3 python/bench/dask_vs_convert.py [PICTURES] [BUILD]
"""

import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

import distributed

from tavlo_pic.dask import convert_tree

def main() -> None:
    root = pathlib.Path(__file__).resolve().parents[2]
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    build = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else root / "build" / "default"
    examples = sorted((root / "examples").glob("*.pic"))

    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        source = work / "source"
        for i in range(count):
            folder = source / f"d{i % 20}"
            folder.mkdir(parents=True, exist_ok=True)
            shutil.copy(examples[i % len(examples)], folder / f"PIC{i:05}.pic")
        megabytes = sum(p.stat().st_size for p in source.rglob("*.pic")) / 1e6
        print(f"{count} pictures ({megabytes:.1f} MB of PIC) copied from the examples")

        def timed(label, convert, out):
            start = time.perf_counter()
            convert()
            seconds = time.perf_counter() - start
            pngs = list(out.rglob("*.png"))
            assert len(pngs) == count
            megabytes = sum(p.stat().st_size for p in pngs) / 1e6
            print(f"{label}: {seconds:.2f} s, {count / seconds:.0f} pictures/s, "
                  f"{megabytes:.1f} MB of PNG")

        for round_ in range(2):
            out = work / f"convert{round_}"
            command = [build / "tavlo-convert", "-j", "3", "-o", out, source]
            timed("tavlo-convert -j 3",
                  lambda: subprocess.run(command, check=True, capture_output=True), out)
            start = time.perf_counter()
            with distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True,
                                          dashboard_address=":0") as cluster, \
                    distributed.Client(cluster) as client:
                print(f"  local cluster of 3 started in {time.perf_counter() - start:.2f} s")
                out = work / f"dask{round_}"
                timed("tavlo_pic.dask, 3 workers (cluster running)",
                      lambda: convert_tree(source, out, client), out)
            out = work / f"cli{round_}"
            timed("python3 -m tavlo_pic.dask --workers 3 (with the cluster's start)",
                  lambda: subprocess.run([sys.executable, "-m", "tavlo_pic.dask", source, out,
                                          "--workers", "3"], check=True, capture_output=True),
                  out)


if __name__ == "__main__":  # worker processes import this file again
    main()
