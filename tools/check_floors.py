#!/usr/bin/env python3
"""Checks the code map: every quoted include is written from a root, names
one file, and never reaches a higher floor than the file that includes it.
The registry header is the runtime's one way up to the modules."""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
INCLUDE_ROOTS = ["source", "libs", "subprojects", "tests", ""]
SCANNED = ["libs", "script_engine", "source", "subprojects", "plugin"]
SEAMS = {("source/vantrel/", "source/jsffi/registry.h")}
CODEC = re.compile(r"source/(wota|nota|blob|utf8)\.(h|cpp)$|source/qjs_(wota|nota|blob)\.cpp$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def floor(path):
    if path.startswith(("libs/", "script_engine/")):
        return 1
    if path.startswith("source/host/") or CODEC.match(path):
        return 2
    if path.startswith("source/vantrel/"):
        return 4
    if path.startswith("source/jsffi/") or re.match(r"source/qjs_", path):
        return 5
    if path == "source/main.cpp" or path.startswith("plugin/"):
        return 6
    if re.match(r"subprojects/[^/]+/\w+_kernels\.(h|cpp)$", path):
        return 3
    if path.startswith("subprojects/"):
        return 5
    if re.match(r"source/[^/]+\.(h|cpp)$", path):
        return 3
    return None


def resolve(name):
    return [os.path.normpath(os.path.join(r, name)) for r in INCLUDE_ROOTS
            if os.path.isfile(os.path.join(ROOT, r, name))]


def main():
    faults = []
    for top in SCANNED:
        for dirpath, _, files in os.walk(os.path.join(ROOT, top)):
            for f in files:
                if not f.endswith((".h", ".c", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(dirpath, f), ROOT)
                mine = floor(path)
                with open(os.path.join(ROOT, path), encoding="utf-8") as src:
                    text = src.read()
                for name in INCLUDE.findall(text):
                    if name.startswith("../") or "/../" in name:
                        faults.append(f"{path}: include {name} climbs out of its root")
                        continue
                    found = resolve(name)
                    if not found:
                        continue  # the engine's own headers, made at build time
                    if len(found) > 1:
                        faults.append(f"{path}: include {name} names {', '.join(found)}")
                        continue
                    target = found[0]
                    here = os.path.dirname(path)
                    if os.path.isfile(os.path.join(ROOT, here, name)) and os.path.normpath(os.path.join(here, name)) != target:
                        faults.append(f"{path}: include {name} is shadowed by its own folder")
                    theirs = floor(target)
                    if mine and theirs and theirs > mine and not any(
                            path.startswith(a) and target == b for a, b in SEAMS):
                        faults.append(f"{path} (floor {mine}) includes {target} (floor {theirs})")
    for fault in faults:
        print(fault)
    print(f"{0 if faults else 1} passed, {1 if faults else 0} failed")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
