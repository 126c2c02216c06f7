# The extension is built from the decoder library's own sources, the same
# files CMake builds the library from (every .cpp in src/pic), so the module
# needs no library installed beside it.
from pathlib import Path

from setuptools import Extension, setup

here = Path(__file__).resolve().parent
root = here.parent
library_sources = sorted(str(p) for p in (root / "src" / "pic").glob("*.cpp"))

setup(
    ext_modules=[
        Extension(
            "tavlo_pic._pic",
            sources=[str(here / "ext" / "pic_module.cpp")] + library_sources,
            include_dirs=[str(root / "include"), str(root / "src")],
            language="c++",
            extra_compile_args=["-std=c++20", "-fvisibility=hidden", "-O2"],
        )
    ]
)
