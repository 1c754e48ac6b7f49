#!/usr/bin/env python3
"""Merges the back ends' option rows into the linker's option table.

usage: merge-option-rows.py OUTPUT SHARED_TABLE [BACK_END_TABLE...]

The shared table (options.def) holds the rows every target has, in the order
--help lists them. A back end's table (targets/<arch>/options-<arch>.def)
holds its own rows in runs, each run opened by a line

    QUARRY_PLACE_AFTER(member)

that names the shared row the run follows. Runs placed after the same row
follow each other in the order of their first members' names, whichever
folder they come from, so the merged order never depends on the order the
back ends are found in. OUTPUT, the table options.h includes, is written only
when its contents change, so that an unchanged merge rebuilds nothing.
"""

import os
import re
import sys

ROW_START = re.compile(r"QUARRY_[A-Z0-9_]+\(")
PLACE = re.compile(r"QUARRY_PLACE_AFTER\(\s*([A-Za-z_][A-Za-z0-9_]*)\s*\)\s*$")


class Failure(Exception):
    pass


def split_arguments(text):
    """The top-level arguments of one macro call's text, or None while it is
    not closed; string and character literals are kept whole."""
    inner = text[text.index("(") + 1:]
    args, depth, current, quote, escaped = [], 0, [], None, False
    for ch in inner:
        if quote:
            current.append(ch)
            if escaped:
                escaped = False
            elif ch == "\\":
                escaped = True
            elif ch == quote:
                quote = None
            continue
        if ch in "\"'":
            quote = ch
        elif ch == "(":
            depth += 1
        elif ch == ")":
            if depth == 0:
                args.append("".join(current).strip())
                return args
            depth -= 1
        elif ch == "," and depth == 0:
            args.append("".join(current).strip())
            current = []
            continue
        current.append(ch)
    return None


def read_rows(path):
    """The file's pieces in order: ("row", member, lines, first line number),
    ("place", member, line number) and ("text", line)."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    pieces, i = [], 0
    while i < len(lines):
        line = lines[i]
        place = PLACE.match(line)
        if place:
            pieces.append(("place", place.group(1), i + 1))
            i += 1
            continue
        if not ROW_START.match(line):
            pieces.append(("text", line))
            i += 1
            continue
        start, text = i, line
        args = split_arguments(text)
        while args is None:
            i += 1
            if i == len(lines):
                raise Failure(f"{path}:{start + 1}: the row never closes")
            text += "\n" + lines[i]
            args = split_arguments(text)
        macro = line[:line.index("(")]
        # A value row names its kind first and its member second.
        member = args[1] if macro == "QUARRY_VALUE" else args[0]
        pieces.append(("row", member, lines[start:i + 1], start + 1))
        i += 1
    return pieces


def merge(shared_path, backend_paths):
    shared = read_rows(shared_path)
    members = {}
    for piece in shared:
        if piece[0] == "place":
            raise Failure(f"{shared_path}:{piece[2]}: the shared table places no rows")
        if piece[0] == "row":
            if piece[1] in members:
                raise Failure(f"{shared_path}:{piece[3]}: a second row for '{piece[1]}'")
            members[piece[1]] = shared_path
    runs = {}  # anchor member -> [(first member, path, [row pieces])]
    for path in backend_paths:
        run = None
        for piece in read_rows(path):
            if piece[0] == "place":
                anchor = piece[1]
                if members.get(anchor) != shared_path:
                    raise Failure(f"{path}:{piece[2]}: no row '{anchor}' in {shared_path}")
                run = (path, [])
                runs.setdefault(anchor, []).append(run)
            elif piece[0] == "row":
                if run is None:
                    raise Failure(f"{path}:{piece[3]}: a row before any QUARRY_PLACE_AFTER line")
                if piece[1] in members:
                    raise Failure(f"{path}:{piece[3]}: '{piece[1]}' has a row in {members[piece[1]]}")
                members[piece[1]] = path
                run[1].append(piece)
    out = []
    shared_line = 1
    for piece in shared:
        if piece[0] == "text":
            out.append(piece[1])
            shared_line += 1
            continue
        out.extend(piece[2])
        shared_line += len(piece[2])
        placed = [r for r in runs.get(piece[1], []) if r[1]]
        for path, rows in sorted(placed, key=lambda r: r[1][0][1]):
            for row in rows:
                out.append(f'#line {row[3]} "{path}"')
                out.extend(row[2])
        if placed:
            out.append(f'#line {shared_line} "{shared_path}"')
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    output, shared, backends = sys.argv[1], sys.argv[2], sys.argv[3:]
    try:
        text = merge(shared, sorted(backends))
    except (Failure, OSError) as e:
        sys.exit(f"merge-option-rows: {e}")
    text = ("// Made by merge-option-rows.py from the tables it names; edit those.\n"
            f'#line 1 "{shared}"\n' + text)
    try:
        with open(output, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
    partial = output + ".part"
    with open(partial, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(partial, output)


if __name__ == "__main__":
    main()
