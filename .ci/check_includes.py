#!/usr/bin/env python3
"""Checks that the #include lines point one way: gles1, opencl -> common -> platform <- sim.

Each folder named below may include only itself and the folders listed for it, the subfolders of common/ and sim/
include each other without cycles, and the files of a frame include only the layers below their own (FRAME_LAYERS).
The stand-in and the tests' shared fixtures read formats with their own description, so of common/ they may include
only what is listed in STAND_IN_MAY_USE. Prints each line that breaks a rule and exits 1 if there is one.
"""
import pathlib
import re
import sys

ALLOWED = {
    "gles1": {"gles1", "common", "platform"},
    "opencl": {"opencl", "common", "platform"},
    "common": {"common", "platform"},
    "sim": {"sim", "common", "platform"},
    "platform": {"platform"},
    # Ordinary programs, which know only the Khronos headers.
    "examples": {"examples"},
}
# What sim/ and tests/support/ may include of common/: the services and the records that the window-system library
# shares, and twiddled addressing, which is checked against a reference of its own. Nothing of the format tables, the
# numeric conversions or the state-word packers.
STAND_IN = ("sim", "tests/support")
STAND_IN_MAY_USE = ("common/services/", "common/winsys/", "common/texlayout/twiddle_address.h")

# Folders whose subfolders are layers of their own; those of the two libraries are parts of one whole.
LAYERED = ("common", "sim")

# The code of a frame, in layers from the calls that flush and draw down to what a frame holds: a file of one of them
# may include only its own header and those of the layers below it, so that no call runs back up. The modules of one
# layer include none of each other.
FRAME_LAYERS = (
    ("gles1/context/drawables", "gles1/draw/framebuffer", "gles1/draw/flush_calls"),
    ("gles1/draw/start_of_frame",),
    ("gles1/draw/completeness",),
    ("gles1/draw/current_drawable",),
    ("gles1/draw/schedule",),
    ("gles1/draw/kick",),
    ("gles1/draw/kick_sync", "gles1/draw/kick_trace"),
    ("gles1/draw/frame_holds",),
    ("gles1/draw/attachment_lookup",),
)
FRAME_LAYER_OF = {module: depth for depth, layer in enumerate(FRAME_LAYERS) for module in layer}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def includes(root, tops=ALLOWED):
    for top in tops:
        for path in sorted((root / top).rglob("*")):
            if path.suffix not in (".h", ".cpp", ".c") or not path.is_file():
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                if match := INCLUDE.match(line):
                    yield path.relative_to(root), number, pathlib.PurePosixPath(match.group(1))


def find_cycle(edges):
    """Returns one cycle of the graph as a list of nodes, or None."""
    state = {}

    def visit(node, trail):
        state[node] = "open"
        trail.append(node)
        for after in sorted(edges.get(node, {})):
            if state.get(after) == "open":
                return trail[trail.index(after):] + [after]
            if after not in state and (cycle := visit(after, trail)):
                return cycle
        trail.pop()
        state[node] = "done"
        return None

    for node in sorted(edges):
        if node not in state and (cycle := visit(node, [])):
            return cycle
    return None


def frame_layer_fault(source, target):
    """Says why the include breaks the frame's layers, or returns None."""
    source_module, target_module = str(source.with_suffix("")), str(target.with_suffix(""))
    if source_module == target_module or source_module not in FRAME_LAYER_OF or target_module not in FRAME_LAYER_OF:
        return None
    if FRAME_LAYER_OF[target_module] > FRAME_LAYER_OF[source_module]:
        return None
    return f"{source_module} is not above {target_module} in the frame's layers"


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    faults = []
    edges = {}
    for source, number, target in includes(root):
        if not (root / target).is_file():
            faults.append(f"{source}:{number}: {target} is not a path from the root")
            continue
        source_top, target_top = source.parts[0], target.parts[0]
        if target_top not in ALLOWED[source_top]:
            faults.append(f"{source}:{number}: {source_top}/ may not include {target}")
        if fault := frame_layer_fault(source, target):
            faults.append(f"{source}:{number}: {fault}")
        if source_top == target_top and source_top in LAYERED and len(source.parts) > 2 and len(target.parts) > 2:
            source_folder, target_folder = "/".join(source.parts[:2]), "/".join(target.parts[:2])
            if source_folder != target_folder:
                edges.setdefault(source_folder, {}).setdefault(target_folder, f"{source}:{number}")
    for source, number, target in includes(root, STAND_IN):
        if str(target).startswith("common/") and not str(target).startswith(STAND_IN_MAY_USE):
            faults.append(f"{source}:{number}: the stand-in reads formats on its own and may not include {target}")
    if cycle := find_cycle(edges):
        steps = [f"{a} -> {b} ({edges[a][b]})" for a, b in zip(cycle, cycle[1:])]
        faults.append("include cycle: " + ", ".join(steps))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
