"""Merges Google Benchmark reports and prints each workload's ratio beside its goal.

usage: bench_table.py MERGED_REPORT REPORT...
"""

import json
import sys
from pathlib import Path

# The least that the peer's time divided by ours should be.
SPEED_GOALS = {"parvo_download": 0.8, "stroke": 20, "snapshot": 100, "mesh": 1.5, "voxelize": 3, "combine": 4, "upres": 2, "save": 1,
               "load": 1.5, "decimate": 0.5, "exportdecimate": 0.5, "ml_decrypt": 1 / 1.3, "ml_untar": 1 / 1.2,
               "ml_manifest": 0.5, "ml_embed": 1 / 1.15, "ml_batch": 1 / 1.1, "ml_load": 0.5, "ml_device_io": 0.25,
               "ml_encode": 1 / 1.25, "ml_digits": 1 / 1.5, "vdb-export": 0.5, "vdb-import": 0.5,
               "tile_planar": 1 / 2.5, "tile_half": 1 / 2.5, "tile_back": 1 / 2.5, "material_gather": 1 / 3,
               "voxelize-open": 1, "voxelize-solid": 0.3, "prefix-sum": 0.25, "nn_search": 0.5}
# Workloads run on the GPU against the same work of our own on the CPU, named `cpu`: the least that the CPU's time
# divided by ours should be.
CPU_GOALS = {"voxelize-gpu": 0.25}
# Workloads measured against another path of our own, named `direct`: the most that ours may take of it.
DIRECT_GOALS = {"legacy-open": 1.5, "voxelize-textured": 1.3, "jsonscreen": 3, "zoneinspector": 1.5,
                "shape_query": 1.1, "devui-idle": 1.05, "devui-sculptstats": 1.5, "meshdebug": 3, "playback": 1.1,
                "stereo": 2.2, "xrframe": 0.1, "exportframe": 1.2, "exportgui": 1.2, "exportestimate": 2}
# The most that an edit of a large scene may cost, relative to the same edit of a small one.
SCALING_GOAL = 2
SCALING_GOALS = {"csgedit": 1.5, "raise": 1.15, "dab": 1.15}
MEMORY_GOAL = 2
# Workloads with a memory goal of their own (some peers report a reference size rather than their own heap): the most
# that ours may take of the peer's.
MEMORY_GOALS = {"ml_decrypt": 3.1, "ml_embed": 3, "ml_encode": 1.5}
MILLISECONDS = {"ns": 1e-6, "us": 1e-3, "ms": 1, "s": 1e3}


def medians(entries):
    """The median entry of each side of each workload. A repetition that failed is named and left out: the median is
    that of the others, and a side whose every repetition failed has none."""
    workloads = {}
    failed = set()
    for entry in entries:
        if entry.get("error_occurred"):
            repetition = entry.get("repetition_index")
            which = f"repetition {repetition + 1}" if repetition is not None else "a repetition"
            print(f"{entry['run_name']}: {which} failed: {entry.get('error_message', '')}", file=sys.stderr)
            failed.add(entry["run_name"])
        elif entry.get("aggregate_name") == "median":
            workload, side = entry["run_name"].split("/")[:2]
            workloads.setdefault(workload, {})[side] = entry
    for name in sorted(failed):
        workload, side = name.split("/")[:2]
        if side not in workloads.get(workload, {}):
            print(f"{name}: every repetition failed; the workload has no row", file=sys.stderr)
    return workloads


def milliseconds(entry):
    return entry["real_time"] * MILLISECONDS[entry["time_unit"]]


def print_row(name, first, second, unit, goal, at_least):
    ratio = second / first
    met = ratio >= goal if at_least else ratio <= goal
    print(f"| {name} | {first:.4g} {unit} | {second:.4g} {unit} | {ratio:.3g} "
          f"| {'at least' if at_least else 'at most'} {goal} | {'yes' if met else 'no'} |")


def print_header(first, second):
    print(f"\n| workload | {first} | {second} | {second} / {first} | goal | met |\n|---|---|---|---|---|---|")


def main(merged, *paths):
    reports = []
    for path in paths:
        text = path.read_text() if path.exists() else ""
        try:
            reports.append(json.loads(text))
        except json.JSONDecodeError:
            print(f"{path}: no report; its program ended before it wrote one", file=sys.stderr)
    if not reports:
        sys.exit("no benchmark wrote a report")
    entries = [entry for report in reports for entry in report["benchmarks"]]
    merged.write_text(json.dumps({"context": reports[0]["context"], "benchmarks": entries}, indent=1))
    workloads = medians(entries)
    compared = {name: sides for name, sides in workloads.items() if {"formwell", "peer"} <= sides.keys()}

    print_header("ours", "peer")
    for name, sides in compared.items():
        if name in SPEED_GOALS:
            print_row(name, milliseconds(sides["formwell"]), milliseconds(sides["peer"]), "ms", SPEED_GOALS[name], True)
        else:
            ours, peer = milliseconds(sides["formwell"]), milliseconds(sides["peer"])
            print(f"| {name} | {ours:.4g} ms | {peer:.4g} ms | {peer / ours:.3g} | none | |")

    print_header("direct", "ours")
    for name, sides in workloads.items():
        if {"formwell", "direct"} <= sides.keys():
            print_row(name, milliseconds(sides["direct"]), milliseconds(sides["formwell"]), "ms",
                      DIRECT_GOALS.get(name, 1), False)

    print_header("ours", "cpu")
    for name, sides in workloads.items():
        if {"formwell", "cpu"} <= sides.keys():
            print_row(name, milliseconds(sides["formwell"]), milliseconds(sides["cpu"]), "ms", CPU_GOALS.get(name, 1),
                      True)

    print_header("small", "large")
    for name, sides in workloads.items():
        if {"small", "large"} <= sides.keys():
            print_row(name, milliseconds(sides["small"]), milliseconds(sides["large"]), "ms",
                      SCALING_GOALS.get(name, SCALING_GOAL), False)

    print_header("limit", "ours")
    for name, sides in workloads.items():
        ours = sides.get("formwell", {})
        if "bytes_limit" in ours:
            print_row(f"{name} (memory)", ours["bytes_limit"] / 1e6, ours["bytes"] / 1e6, "MB", 1, False)

    print_header("peer", "ours")
    for name, sides in compared.items():
        if "bytes" in sides["formwell"] and "bytes" in sides["peer"]:
            megabytes = [sides[side]["bytes"] / 1e6 for side in ("peer", "formwell")]
            print_row(f"{name} (memory)", *megabytes, "MB", MEMORY_GOALS.get(name, MEMORY_GOAL), False)


if __name__ == "__main__":
    main(*map(Path, sys.argv[1:]))
