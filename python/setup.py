# The extension is built from the decoder library's own sources, the same
# files CMake builds the library from (every .cpp in src/pic), so the module
# needs no library installed beside it. Paths are relative to this folder, as
# setuptools wants them.
from pathlib import Path

from setuptools import Extension, setup

root = Path("..")
library_sources = sorted(p.as_posix() for p in (root / "src" / "pic").glob("*.cpp"))

setup(
    ext_modules=[
        Extension(
            "tavlo_pic._pic",
            sources=["ext/pic_module.cpp"] + library_sources,
            include_dirs=[(root / "include").as_posix(), (root / "src").as_posix()],
            language="c++",
            extra_compile_args=["-std=c++20", "-fvisibility=hidden", "-O2"],
        )
    ]
)
