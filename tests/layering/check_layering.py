#!/usr/bin/env python3
"""Checks that no module of src/ includes a header of a module above it.

  check_layering.py SRC_DIR MODULE...   the modules in layering order (ADDON_MODULES of the
                                        top-level CMakeLists.txt): each may include only itself
                                        and the modules listed before it
  check_layering.py --self-test         shows that a file including upwards is found

Prints one line per upward include ("src/base/x.cc:3: base includes codec/json.h, which is
above it") and exits 1 when there is one.
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([^"]+)"')


def upward_includes(src_dir, modules):
    rank = {m: i for i, m in enumerate(modules)}
    found = []
    for module in modules:
        folder = os.path.join(src_dir, module)
        if not os.path.isdir(folder):
            continue
        for dirpath, _, files in os.walk(folder):
            for name in sorted(files):
                if not name.endswith((".h", ".cc")):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m and m.group(1) in rank and rank[m.group(1)] > rank[module]:
                            shown = os.path.relpath(path, os.path.dirname(src_dir))
                            found.append(f"{shown}:{number}: {module} includes {m.group(1)}/{m.group(2)}, "
                                         "which is above it")
    return found


def self_test():
    with tempfile.TemporaryDirectory() as root:
        src = os.path.join(root, "src")
        for module, text in [("base", '#include "base/a.h"\n'), ("codec", '#include "base/a.h"\n'),
                             ("kube", '#include "codec/b.h"\n#include "client/c.h"\n')]:
            os.makedirs(os.path.join(src, module))
            with open(os.path.join(src, module, "x.cc"), "w") as f:
                f.write(text)
        found = upward_includes(src, ["base", "codec", "kube", "client"])
        expected = ["src/kube/x.cc:2: kube includes client/c.h, which is above it"]
        if found != expected:
            print(f"self-test: expected {expected}, found {found}")
            return 1
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = upward_includes(argv[1], argv[2:])
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
