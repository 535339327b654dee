"""Runs the benchmark programs of a folder and prints each case beside its topic's baseline from the same run."""

import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

UNITS = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}


def run(program, arguments):
    """Maps each case's name to its time in nanoseconds."""
    # The device completes work without doing it, so that the driver alone is measured.
    environment = {"NJ_SIM_EXECUTE": "0", **os.environ}
    with tempfile.TemporaryDirectory() as folder:
        results = Path(folder, "results.json")
        subprocess.run([program, f"--benchmark_out={results}", *arguments], cwd=folder, env=environment, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cases = json.loads(results.read_text() or "{}").get("benchmarks", [])
    for case in cases:
        if case.get("error_occurred"):
            sys.exit(f"{case['name']}: {case['error_message']}")
    return {plain_name(case["name"]): case["real_time"] * UNITS[case["time_unit"]] for case in cases}


def plain_name(name):
    return "/".join(part for part in name.split("/") if not part.startswith(("iterations:", "real_time", "manual_time")))


def readable(nanoseconds):
    unit = max((unit for unit in UNITS if UNITS[unit] <= max(nanoseconds, 1)), key=UNITS.get)
    return f"{nanoseconds / UNITS[unit]:.1f} {unit}"


def main():
    print(f"{'case':<52}{'time':>12}{'baseline':>12}{'ratio':>9}")
    for program in sorted(Path(sys.argv[1]).resolve().glob("*_bench")):
        times = run(program, sys.argv[2:])
        for name, time in times.items():
            baseline_name = name.split("/")[0] + "/baseline"
            if name != baseline_name:
                baseline = times.get(baseline_name)
                beside = f"{readable(baseline):>12}{time / baseline:>9.2f}" if baseline else ""
                print(f"{name:<52}{readable(time):>12}{beside}", flush=True)


main()
