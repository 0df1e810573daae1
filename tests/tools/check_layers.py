#!/usr/bin/env python3
"""Fails when a file of the application library includes a layer above its own.

The layers, lowest first: utils, store, models, platform, services, providers, main, pages.
A file may include its own layer and those below it."""
import os
import re
import sys

ORDER = ["utils", "store", "models", "platform", "services", "providers", "main", "pages"]


def main(root):
    wrong = []
    for folder, _, files in os.walk(root):
        for name in files:
            if not re.search(r"\.(h|cpp|mm)$", name):
                continue
            path = os.path.join(folder, name)
            layer = os.path.relpath(path, root).split(os.sep)[0]
            if layer not in ORDER:
                continue
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = re.match(r'\s*#\s*include\s+"([a-z_]+)/', line)
                    if m and m.group(1) in ORDER and ORDER.index(m.group(1)) > ORDER.index(layer):
                        wrong.append(f"{os.path.relpath(path, root)}:{number}: {layer} includes {m.group(1)}")
    for w in wrong:
        print(w)
    print(f"{len(wrong)} include(s) pointing up")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
