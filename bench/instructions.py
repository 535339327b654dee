"""Runs each case of the instruction-count programs of a folder under callgrind, and prints what one call costs.

A count does not depend on the machine's load, so it can be compared from run to run and with the figure of another
commit."""

import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

# Every call of the entry point is counted, also the first, which compiles the programs, so the count of a run of FIRST
# calls is taken from that of FIRST + CALLS: what is left is what CALLS more calls cost.
FIRST = 1_000
CALLS = 20_000


def instructions(program, case, function, count):
    """The instructions executed within the function, over a run of count calls."""
    # The device completes work without doing it, so that the driver alone is measured.
    environment = {**os.environ, "NJ_SIM_EXECUTE": "0"}
    with tempfile.TemporaryDirectory() as folder:
        output = Path(folder, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={output}",
                        f"--toggle-collect={function}", program, case, str(count)],
                       cwd=folder, env=environment, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        totals = re.search(r"^(?:summary|totals): (\d+)", output.read_text(), re.MULTILINE)
    if not totals:
        sys.exit(f"{case}: callgrind counted nothing")
    return int(totals.group(1))


def per_call(program, case, function):
    longer = instructions(program, case, function, FIRST + CALLS)
    return (longer - instructions(program, case, function, FIRST)) / CALLS


def main():
    print(f"{'case':<52}{'instructions per call':>24}")
    for program in sorted(Path(sys.argv[1]).resolve().glob("*_instructions")):
        # Each line names a case and the entry point that its count covers.
        cases = subprocess.run([program], check=True, capture_output=True, text=True).stdout.splitlines()
        for case, function in (line.split() for line in cases):
            print(f"{case:<52}{per_call(program, case, function):>24.0f}", flush=True)


main()
