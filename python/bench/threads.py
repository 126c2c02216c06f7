"""Decoding speed of tavlo_pic with 1 thread and with 4, which the released
GIL lets run at once: pictures a second over the examples, decoded N times.

    /usr/bin/python3 python/bench/threads.py [ROUNDS]
"""

import concurrent.futures
import pathlib
import sys
import time

import tavlo_pic

root = pathlib.Path(__file__).resolve().parents[2]
datas = [p.read_bytes() for p in sorted((root / "examples").glob("*.pic"))]
rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 100
work = datas * rounds
pixels = sum(tavlo_pic.info(d).width * tavlo_pic.info(d).height for d in datas) * rounds
expected = [bytes(tavlo_pic.decode(d)) for d in datas]


def run(threads: int) -> float:
    with concurrent.futures.ThreadPoolExecutor(threads) as pool:
        start = time.perf_counter()
        pictures = list(pool.map(tavlo_pic.decode, work, chunksize=8))
        seconds = time.perf_counter() - start
    # The same pixels whatever the threads.
    assert [bytes(p) for p in pictures[: len(datas)]] == expected
    return seconds


print(f"{len(work)} decodes of the {len(datas)} examples ({pixels / 1e6:.0f} Mpixels)")
results = {}
for threads in (1, 4, 1, 4):
    seconds = run(threads)
    results.setdefault(threads, []).append(seconds)
for threads, times in results.items():
    best = min(times)
    print(f"{threads} thread(s): {best:.3f} s, {len(work) / best:.0f} pictures/s, "
          f"{pixels / best / 1e6:.0f} Mpixels/s")
print(f"speed-up with 4 threads: {min(results[1]) / min(results[4]):.2f}x")
