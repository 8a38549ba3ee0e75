#!/usr/bin/env python3
"""Tests the layer check itself: a copy of the tree passes, and each planted include against the
order fails with the planted file and line named. Usage: scripts/test_check_layers.py [ROOT]"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(HERE)
CHECK = os.path.join(HERE, "check_layers.py")

# (what is planted, file that gets the line, the include, text expected in the report)
CASES = [
    ("upward", "protect/Planted.cpp", "lua/LuaManager.h", "lua sits above protect"),
    ("upward from boot/core", "boot/core/Planted.cpp", "boot/ExceptionMonitor.h", "boot sits above boot/core"),
    ("platform reaching a product", "platform/engine/Planted.cpp", "db/SQLiteDatabase.h", "db sits above platform/engine"),
    ("sideways", "netlib/Planted.cpp", "db/SQLiteDatabase.h", "netlib and db are side by side"),
    ("sideways in platform", "platform/io/Planted.h", "platform/engine/Log.h", "are side by side"),
    ("another folder's detail/", "netlib/Planted.cpp", "platform/io/detail/Transfer.h", "internal header of platform/io"),
    ("a test header", "db/Planted.cpp", "tests/support/TempDir.h", "above every source folder"),
]


def copy_tree(target):
    def ignore(directory, names):
        if os.path.abspath(directory) == os.path.abspath(ROOT):
            return [n for n in names if n in ("build", "third_party", ".git", "node_modules")]
        return []
    shutil.copytree(ROOT, target, ignore=ignore, symlinks=True)


def run(root):
    return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)


def main():
    failures = []
    with tempfile.TemporaryDirectory(prefix="gorse-layers-") as temp:
        tree = os.path.join(temp, "tree")
        copy_tree(tree)
        clean = run(tree)
        if clean.returncode != 0:
            failures.append(f"the copied tree fails the check:\n{clean.stdout}")
        for name, planted, include, expected in CASES:
            path = os.path.join(tree, planted)
            existed = os.path.exists(path)
            original = open(path).read() if existed else None
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(f"// planted by the layer check's own test\n#include <string>\n#include \"{include}\"\n")
            result = run(tree)
            where = f"{planted}:3: includes {include}"
            if result.returncode == 0 or where not in result.stdout or expected not in result.stdout:
                failures.append(f"{name}: expected a failure naming '{where}' ({expected}), got "
                                f"exit {result.returncode}:\n{result.stdout}{result.stderr}")
            if existed:
                with open(path, "w") as f:
                    f.write(original)
            else:
                os.remove(path)
        # The folder itself may use its own detail/ headers.
        inside = os.path.join(tree, "platform/io/Planted.cpp")
        with open(inside, "w") as f:
            f.write('#include "platform/io/detail/Transfer.h"\n')
        if run(tree).returncode != 0:
            failures.append("a folder including its own detail/ header was refused")
    for failure in failures:
        print("FAIL", failure)
    print(f"layer check self-test: {len(CASES) + 2 - len(failures)} of {len(CASES) + 2} cases hold")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
