#!/usr/bin/python3
"""Sums bench_png's JSON output (standard input) into the tables of
bench/README.md: for each encoder setting, the time and size of the drawn
pictures and of the real ones, each beside libspng's from the same run.
Real pictures are also split into 15-bit and 256-colour (NAME-256) ones."""
import collections
import json
import sys

runs = json.load(sys.stdin)["benchmarks"]
sums = collections.defaultdict(lambda: [0.0, 0.0, 0])  # (what, group, setting): ms, bytes, n
for run in runs:
    if run.get("run_type") != "iteration":
        continue
    what, group, name, setting = run["name"].split("/")[:4]
    groups = [group]
    if group == "real":
        groups.append("real-256" if name.endswith("-256") else "real-15bit")
    for g in groups:
        entry = sums[(what, g, setting)]
        entry[0] += run["real_time"]
        entry[1] += run["bytes"]
        entry[2] += 1

for what in ("BM_Convert", "BM_Snapshot"):
    settings = sorted({s for (w, _, s) in sums if w == what}, key=lambda s: (s != "libspng", s))
    groups = [g for g in ("drawn", "real", "real-15bit", "real-256") if (what, g, "libspng") in sums]
    if not groups:
        continue
    print(f"\n{what}: ms a picture and size against libspng")
    print("| setting | " + " | ".join(f"{g}: ms | {g}: size" for g in groups) + " |")
    print("|---|" + "---:|---:|" * len(groups))
    for s in settings:
        cells = []
        for g in groups:
            ms, size, n = sums[(what, g, s)]
            base = sums[(what, g, "libspng")]
            cells.append(f"{ms / n:.1f} | {size / base[1]:.3f}")
        print(f"| {s} | " + " | ".join(cells) + " |")
