#!/usr/bin/env python3
"""Writes a shader's reflection with its uniform blocks in slot order.

spirv-cross lists blocks by their SPIR-V ids, which follow declaration order,
not slots; scripts take a block's index in the list as its slot, so the list
is sorted by (set, binding)."""
import json
import sys


def main(source, target):
    with open(source) as f:
        reflection = json.load(f)
    if "ubos" in reflection:
        reflection["ubos"].sort(key=lambda u: (u.get("set", 0), u.get("binding", 0)))
    with open(target, "w") as f:
        json.dump(reflection, f, indent=4)
        f.write("\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
