#!/usr/bin/env python3
"""The layer check: every quoted #include of our source folders must point down the layer order
written in docs/architecture.md (the fenced ```layers block), and a folder's detail/ headers may be
included only from inside that folder. Prints file:line for each break and exits 1.

    scripts/check_layers.py [ROOT]      ROOT defaults to the repository this script lives in
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# Consumers of everything; a source folder never reaches into them.
ABOVE_ALL = ("tests", "bench", "fuzz", "examples")
SOURCE_EXTENSIONS = (".h", ".hpp", ".cpp", ".cc", ".c", ".inl")


def parse_layers(doc_path):
    """Returns {folder: set of folders it names directly}, in the order written."""
    text = open(doc_path, encoding="utf-8").read()
    block = re.search(r"^```layers\n(.*?)^```", text, re.S | re.M)
    if not block:
        raise SystemExit(f"{doc_path}: no ```layers block")
    layers = {}
    for number, line in enumerate(block.group(1).splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        folder, _, uses = line.partition("->")
        folder = folder.strip()
        deps = uses.split()
        for dep in deps:
            # Naming only folders from earlier lines keeps the order a real order (no cycles).
            if dep not in layers:
                raise SystemExit(f"{doc_path}: layers line {number}: '{folder}' uses '{dep}', which no earlier line defines")
        layers[folder] = set(deps)
    return layers


def reachable(layers):
    """Each folder's allowed folders: what it names, and what those may use, transitively."""
    allowed = {}
    for folder, deps in layers.items():  # written bottom-up, so every dep is already closed
        closed = set()
        for dep in deps:
            closed.add(dep)
            closed |= allowed[dep]
        allowed[folder] = closed
    return allowed


def owner(path, folders):
    """The most specific listed folder that holds path, or None."""
    best = None
    for folder in folders:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def detail_owner(include):
    """For 'a/b/detail/x.h' the folder 'a/b' whose internals it is, else None."""
    parts = include.split("/")
    if "detail" in parts[:-1]:
        return "/".join(parts[: parts.index("detail")])
    return None


def check(root):
    layers = parse_layers(os.path.join(root, "docs", "architecture.md"))
    allowed = reachable(layers)
    problems = []
    tops = sorted({folder.split("/")[0] for folder in layers})
    for top in tops:
        for directory, subdirs, files in os.walk(os.path.join(root, top)):
            subdirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_EXTENSIONS):
                    continue
                path = os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")
                source = owner(path, layers)
                if source is None:
                    continue
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        include = match.group(1)
                        inside = detail_owner(include)
                        if inside is not None and not (path == inside or path.startswith(inside + "/")):
                            problems.append(f"{path}:{number}: includes {include}, an internal header of {inside}/ "
                                            f"(detail/ is for {inside}/ only)")
                            continue
                        if include.split("/")[0] in ABOVE_ALL:
                            problems.append(f"{path}:{number}: includes {include}: {include.split('/')[0]}/ sits "
                                            f"above every source folder")
                            continue
                        target = owner(include, layers)
                        if target is None or target == source or target in allowed[source]:
                            continue
                        if source in allowed[target]:
                            why = f"{target} sits above {source}"
                        else:
                            why = f"{source} and {target} are side by side"
                        problems.append(f"{path}:{number}: includes {include}: {why} in the layer order "
                                        f"(docs/architecture.md)")
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = check(root)
    for problem in problems:
        print(problem)
    if problems:
        print(f"layer check: {len(problems)} include(s) against the layer order", file=sys.stderr)
        return 1
    print("layer check: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
