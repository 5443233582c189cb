#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

Layers run one way: support <- context <- runtime <- bridge <- services <- shell, and the
program entry sits on top. Prints each include that goes the wrong way.
"""
import pathlib
import re
import sys

LAYERS = ["support", "context", "runtime", "bridge", "services", "shell"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/')


def layer_of(path, src):
    rel = path.relative_to(src)
    return rel.parts[0] if len(rel.parts) > 1 else "entry"


def rank(layer):
    return len(LAYERS) if layer == "entry" else LAYERS.index(layer)


def wrong_way_includes(src):
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".in"):
            continue
        own = layer_of(path, src)
        if own != "entry" and own not in LAYERS:
            yield f"{path.relative_to(src)}: in no known layer"
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if match and match.group(1) in LAYERS and rank(match.group(1)) > rank(own):
                yield f"{path.relative_to(src)}:{number}: {own} includes {match.group(1)}: {line.strip()}"


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src")
    faults = list(wrong_way_includes(src))
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) go against the layers: " + " <- ".join(LAYERS))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
