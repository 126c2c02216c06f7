"""A tree of PIC files to lossless PNGs on a Dask cluster.

    python3 -m tavlo_pic.dask SOURCE DESTINATION [--scheduler ADDRESS] [--workers N]

Every file below SOURCE that begins with "PIC" becomes DESTINATION/<its place
below SOURCE>/<name>.png, with the pixels and the sBIT, pHYs and iTXt chunks of
the PNG tavlo-convert writes. PNGs already there are skipped, so a run that
stopped can be run again. The files are a dask.bag, mapped on a local cluster
of worker processes, or on the cluster whose scheduler is at ADDRESS (its
workers must see SOURCE and DESTINATION at the same paths, as on a shared file
system). SOURCE and DESTINATION may also be fsspec URLs (s3://bucket/pics,
where the file system's package is installed).
A bad file is a failure reported by name; the exit status is then 1.
"""

from __future__ import annotations

import argparse
import functools
import os
import posixpath
import stat
import sys
from dataclasses import dataclass, field
from typing import Optional, Union

import dask.bag
import distributed

import tavlo_pic
from tavlo_pic.png import png_bytes, write_png

CONVERTED, SKIPPED, FAILED = "converted", "skipped", "failed"


@dataclass
class Summary:
    converted: int = 0
    skipped: int = 0
    failures: list[tuple[str, str]] = field(default_factory=list)  # (file, message)

    @property
    def failed(self) -> int:
        return len(self.failures)

    def __str__(self) -> str:
        return f"converted {self.converted}, skipped {self.skipped}, failed {self.failed}"


def png_name(name: str) -> str:
    """tavlo-convert's name: ".png" for the extension, added to a name that
    already ends in ".png"."""
    stem, extension = os.path.splitext(name)
    if extension.lower() == ".png":
        return name + ".png"
    return stem + ".png"


def _file_system(location: str):
    """fsspec's file system and path for a URL (s3://bucket/pics, file:///srv/pics),
    None and the path itself for a local path."""
    if "://" not in location:
        return None, location
    import fsspec

    return fsspec.core.url_to_fs(location)


def _local_files(folder: str, below: str = ""):
    """(path, folder below the top, name, error) of the files tavlo-convert
    takes from a folder: those beginning with "PIC", in name order, folders
    one after another, links to folders not followed."""
    try:
        entries = sorted(os.scandir(folder), key=lambda entry: os.fsencode(entry.name))
    except OSError as error:
        yield folder, below, "", error.strerror or str(error)
        return
    for entry in entries:
        if entry.is_dir(follow_symlinks=False):
            yield from _local_files(entry.path, os.path.join(below, entry.name))
            continue
        # Regular files, links to them, and links to nothing (named as
        # failing): never a device or a pipe.
        error = ""
        try:
            if not stat.S_ISREG(entry.stat().st_mode):
                continue
            with open(entry.path, "rb") as file:
                if file.read(3) != b"PIC":
                    continue
        except OSError as failure:
            error = failure.strerror or str(failure)
        yield entry.path, below, entry.name, error


def _url_files(fs, top: str):
    """The same below a folder of an fsspec file system, in path order."""
    top = top.rstrip("/")
    for path in sorted(fs.find(top)):
        error = ""
        try:
            if fs.cat_file(path, start=0, end=3) != b"PIC":
                continue
        except OSError as failure:
            error = failure.strerror or str(failure)
        below, name = posixpath.split(posixpath.relpath(path, top))
        yield path, below, name, error


def plan(source: str, destination: str) -> list[tuple[str, str, str]]:
    """(input, output, error) for every file to convert. A file whose output
    another one has already claimed (a.pic and a.PIC) fails, as in
    tavlo-convert."""
    source_fs, source_path = _file_system(source)
    destination_fs, destination_path = _file_system(destination)
    join = posixpath.join if destination_fs else os.path.join
    files = _url_files(source_fs, source_path) if source_fs else _local_files(source_path)
    jobs = [(path, join(destination_path, below, png_name(name)) if name else "", error)
            for path, below, name, error in files]
    claimed: dict[str, str] = {}
    for i, (input_path, output, error) in enumerate(jobs):
        if error or not output:
            continue
        key = os.path.normpath(output)
        if key in claimed:
            jobs[i] = (input_path, output, f"the output {output} is also that of {claimed[key]}")
        else:
            claimed[key] = input_path
    return jobs


def convert_file(source_fs, destination_fs, job: tuple[str, str, str]) -> tuple[str, str, str]:
    """(outcome, input, message) of one file, read from source_fs and written
    to destination_fs (None: local paths); never raises, so that a bad file is
    a failure, not a lost task."""
    input_path, output, error = job
    if error:
        return FAILED, input_path, error
    try:
        if destination_fs.exists(output) if destination_fs else os.path.lexists(output):
            return SKIPPED, input_path, ""
        if source_fs:
            picture = tavlo_pic.decode(source_fs.cat_file(input_path))
        else:
            picture = tavlo_pic.open(input_path)
        if destination_fs:
            # A store's object appears whole when its upload ends.
            destination_fs.makedirs(posixpath.dirname(output), exist_ok=True)
            destination_fs.pipe_file(output, png_bytes(picture))
        else:
            os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
            write_png(output, picture)
    except (tavlo_pic.PicError, OSError, MemoryError) as failure:
        return FAILED, input_path, getattr(failure, "strerror", None) or str(failure)
    return CONVERTED, input_path, ""


def _client(scheduler: Union[None, str, distributed.Client], workers: Optional[int]):
    """The client to use and whether it is ours to close."""
    if isinstance(scheduler, distributed.Client):
        return scheduler, False
    if scheduler:
        return distributed.Client(scheduler), True
    cluster = distributed.LocalCluster(
        n_workers=workers or os.cpu_count() or 1, threads_per_worker=1, processes=True,
        dashboard_address=":0",
    )
    return distributed.Client(cluster), True


def convert_tree(
    source: Union[str, os.PathLike],
    destination: Union[str, os.PathLike],
    scheduler: Union[None, str, distributed.Client] = None,
    *,
    workers: Optional[int] = None,
    progress: bool = False,
) -> Summary:
    """Converts the PIC files below source to PNGs below destination.
    scheduler: None for a local cluster (workers processes, every core by
    default), a scheduler's address, or a distributed.Client. progress shows
    Dask's progress bar."""
    source, destination = os.fspath(source), os.fspath(destination)
    source_fs, source_path = _file_system(source)
    if not (source_fs.isdir(source_path) if source_fs else os.path.isdir(source_path)):
        raise NotADirectoryError(f"{source} is not a folder")
    jobs = plan(source, destination)
    summary = Summary()
    if not jobs:
        return summary
    client, ours = _client(scheduler, workers)
    try:
        threads = sum(client.nthreads().values()) or 1
        bag = dask.bag.from_sequence(jobs, npartitions=min(len(jobs), threads * 4))
        convert = functools.partial(convert_file, source_fs, _file_system(destination)[0])
        results = client.persist(bag.map(convert))
        if progress:
            distributed.progress(results, multi=False)
        for outcome, input_path, message in results.compute():
            if outcome == CONVERTED:
                summary.converted += 1
            elif outcome == SKIPPED:
                summary.skipped += 1
            else:
                summary.failures.append((input_path, message))
    finally:
        if ours:
            cluster = client.cluster
            client.close()
            if cluster is not None:
                cluster.close()
    return summary


def main(argv: Optional[list[str]] = None) -> int:
    parser = argparse.ArgumentParser(
        prog="python3 -m tavlo_pic.dask",
        description="Converts a tree of PIC files to lossless PNGs on a Dask cluster.",
    )
    parser.add_argument("source", help="the folder of PIC files (a path or an fsspec URL)")
    parser.add_argument("destination", help="the folder the PNGs go to (a path or an fsspec URL)")
    parser.add_argument(
        "--scheduler", metavar="ADDRESS", help="a Dask scheduler (default: a local cluster)"
    )
    parser.add_argument(
        "--workers", type=int, metavar="N",
        help="worker processes of the local cluster (default: every core)",
    )
    args = parser.parse_args(argv)
    try:
        summary = convert_tree(
            args.source, args.destination, args.scheduler, workers=args.workers,
            progress=sys.stdout.isatty(),
        )
    except OSError as error:
        print(f"{parser.prog}: {error}", file=sys.stderr)
        return 1
    for input_path, message in summary.failures:
        print(f"{input_path}: {message}", file=sys.stderr)
    print(summary, file=sys.stderr)
    return 1 if summary.failures else 0


if __name__ == "__main__":
    # From the module by its name, so that workers unpickle its functions.
    from tavlo_pic.dask import main as main_of_module

    sys.exit(main_of_module())
