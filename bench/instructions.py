"""Runs each case of the instruction-count programs of a folder under callgrind, and prints what one call costs.

A count does not depend on the machine's load, so it can be compared from run to run and with the figure of another
commit."""

import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

CALLS = 20_000


def instructions(program, case):
    """The instructions executed within MeasuredCalls, over CALLS calls."""
    # The device completes work without doing it, so that the driver alone is measured.
    environment = {**os.environ, "NJ_SIM_EXECUTE": "0"}
    with tempfile.TemporaryDirectory() as folder:
        output = Path(folder, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={output}",
                        "--toggle-collect=MeasuredCalls*", program, case, str(CALLS)],
                       cwd=folder, env=environment, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        totals = re.search(r"^(?:summary|totals): (\d+)", output.read_text(), re.MULTILINE)
    if not totals:
        sys.exit(f"{case}: callgrind counted nothing")
    return int(totals.group(1))


def main():
    print(f"{'case':<52}{'instructions per call':>24}")
    for program in sorted(Path(sys.argv[1]).resolve().glob("*_instructions")):
        cases = subprocess.run([program], check=True, capture_output=True, text=True).stdout.split()
        for case in cases:
            print(f"{case:<52}{instructions(program, case) / CALLS:>24.0f}", flush=True)


main()
