#!/usr/bin/env python3
"""Fails when a file under src/ includes a header of a folder its layer may not include.

The layers are the table "Layers and targets" in docs/architecture.md: each row names a folder (`src/<folder>`) and,
in its last cell, the folders it may include (in backticks); "everything below" allows every folder of the rows above
it. A file may always include headers of its own folder.
"""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
table = (root / "docs" / "architecture.md").read_text(encoding="utf-8")

allowed = {}
order = []
for line in table.splitlines():
    cells = [c.strip() for c in line.strip().strip("|").split("|")]
    if len(cells) < 4 or not cells[0].startswith("`src/"):
        continue
    folder = cells[0].strip("`")[len("src/"):]
    may = set(re.findall(r"`([a-z_0-9]+)`", cells[-1]))
    if "everything below" in cells[-1]:
        may |= set(order)
    allowed[folder] = may
    order.append(folder)
if not allowed:
    sys.exit("check_layers: no layer table found in docs/architecture.md")

problems = []
for path in sorted((root / "src").rglob("*")):
    if path.suffix not in (".cpp", ".h") or not path.is_file():
        continue
    relative = path.relative_to(root / "src")
    folder = relative.parts[0] if len(relative.parts) > 1 else relative.name
    if folder not in allowed:
        problems.append(f"src/{relative}: its folder has no row in the layer table")
        continue
    for number, text in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
        match = re.match(r'\s*#\s*include\s+"([a-z_0-9]+)/', text)
        if not match:
            continue
        target = match.group(1)
        if target != folder and target not in allowed[folder]:
            problems.append(f"src/{relative}:{number}: includes {target}/, which {folder} may not include")

for problem in problems:
    print(problem, file=sys.stderr)
if problems:
    sys.exit(f"check_layers: {len(problems)} include(s) against the layers of docs/architecture.md")
print(f"check_layers: the includes of src/ keep to the {len(allowed)} layers of docs/architecture.md")
