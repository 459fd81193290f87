#!/usr/bin/env python3
"""The house as the includes and the link draw it, held to the layout of the folders.

Reads every C++ file of the program's folders (not the tests, benchmarks or fuzz targets) and
the program's static libraries, and fails when
  - a file includes a file of a layer above its own (or, for the window system, of the engine),
  - files include each other in a circle,
  - object files call each other in a circle (the link: what one uses that another defines),
  - a file of the windows, or anything it includes, includes the session table or the session
    record: the windows read the sessions through the engine's user-log copy alone.
Usage: check_structure.py SOURCE_DIR LIBRARY.a...
"""

import os
import re
import subprocess
import sys

# Each layer and the layers its files may include, its own among them.
ENGINE = ["platform", "eventlog", "session", "fileservice", "server"]
MAY_INCLUDE = {
    "platform": {"platform"},
    "eventlog": {"platform", "eventlog"},
    "session": {"platform", "eventlog", "session"},
    "fileservice": {"platform", "eventlog", "session", "fileservice"},
    "server": set(ENGINE),
    "platform/ui": {"platform", "platform/ui"},
    "resources": {"resources"},
    "settingsui": set(ENGINE) | {"platform/ui", "resources", "settingsui"},
    # The programs without a window: the engine and their own folder, never the window system.
    "vorsendd": set(ENGINE) | {"vorsendd"},
    "vorsendctl": set(ENGINE) | {"vorsendctl"},
}
# The folders read; app/ may include everything.
FOLDERS = ENGINE + ["resources", "settingsui", "vorsendd", "vorsendctl", "app"]
SESSION_INSIDES = {"server/session_table.h", "session/session.h"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def layer_of(path):
    if path.startswith("platform/ui/"):
        return "platform/ui"
    return path.split("/", 1)[0]


def read_includes(root):
    includes = {}
    for folder in FOLDERS:
        for directory, _, names in os.walk(os.path.join(root, folder)):
            for name in names:
                if not name.endswith((".cc", ".h")):
                    continue
                full = os.path.join(directory, name)
                path = os.path.relpath(full, root)
                with open(full, encoding="utf-8") as f:
                    text = f.read()
                includes[path] = [p for p in INCLUDE.findall(text)
                                  if os.path.exists(os.path.join(root, p))]
    return includes


def layer_faults(includes):
    faults = []
    for path, targets in sorted(includes.items()):
        allowed = MAY_INCLUDE.get(layer_of(path))
        if allowed is None:
            continue
        for target in targets:
            if layer_of(target) not in allowed:
                faults.append(f"{path} includes {target}: {layer_of(path)}/ may not use "
                              f"{layer_of(target)}/")
    return faults


def circles(edges):
    """The circles of a graph (node -> set of nodes), each as a sorted list: Tarjan's strongly
    connected parts of more than one node."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []

    def visit(unit):
        index[unit] = low[unit] = len(index)
        stack.append(unit)
        on_stack.add(unit)
        for nxt in edges.get(unit, ()):
            if nxt not in index:
                visit(nxt)
                low[unit] = min(low[unit], low[nxt])
            elif nxt in on_stack:
                low[unit] = min(low[unit], index[nxt])
        if low[unit] == index[unit]:
            part = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                part.append(top)
                if top == unit:
                    break
            if len(part) > 1:
                found.append(sorted(part))

    for unit in sorted(edges):
        if unit not in index:
            visit(unit)
    return found


def link_edges(libraries):
    """Object -> the objects whose strong definitions it uses, over all `libraries`."""
    defined, used = {}, {}
    for library in libraries:
        listing = subprocess.run(["nm", "-g", library], capture_output=True, text=True,
                                 check=True).stdout
        member = None
        for line in listing.splitlines():
            if line.endswith(":"):
                member = "%s(%s)" % (os.path.basename(library), line[:-1])
                continue
            fields = line.split()
            if len(fields) == 3 and fields[1] in "TDBR":
                defined[fields[2]] = member
            elif len(fields) == 2 and fields[0] == "U":
                used.setdefault(member, set()).add(fields[1])
    edges = {}
    for member, symbols in used.items():
        edges[member] = {defined[s] for s in symbols if defined.get(s, member) != member}
    return edges


def is_window_file(path):
    if path.startswith("settingsui/"):
        return True
    return path.startswith("app/")


def reach(includes, path, seen):
    for target in includes.get(path, ()):
        if target not in seen:
            seen[target] = path
            reach(includes, target, seen)
    return seen


def session_faults(includes):
    faults = []
    for path in sorted(p for p in includes if is_window_file(p)):
        seen = reach(includes, path, {})
        for inside in sorted(SESSION_INSIDES & set(seen)):
            chain = [inside]
            while chain[-1] != path:
                chain.append(seen[chain[-1]])
            faults.append(f"{path} reaches {inside}: " + " -> ".join(reversed(chain)))
    return faults


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    root, libraries = sys.argv[1], sys.argv[2:]
    includes = read_includes(root)
    if len(includes) < 50:
        print(f"only {len(includes)} files read under {root}: not the source folder")
        return 1
    faults = layer_faults(includes)
    include_edges = {path: set(targets) for path, targets in includes.items()}
    faults += ["a circle of includes: " + ", ".join(c) for c in circles(include_edges)]
    links = link_edges(libraries)
    faults += ["a circle of calls: " + ", ".join(c) for c in circles(links)]
    faults += session_faults(includes)
    for fault in faults:
        print(fault)
    print(f"{len(includes)} files and {len(links)} objects of {len(libraries)} libraries read, "
          f"{len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
