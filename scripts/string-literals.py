#!/usr/bin/env python3
"""The set of string literals in the C++ sources of src/ at a git revision.

Renames must not change what the server writes or matches: run it on the
revision before and after a rename and compare (`--diff A B` does both and
prints what is only in one of them; exit 1 when they differ).

Usage: scripts/string-literals.py REV            (one literal a line)
       scripts/string-literals.py --diff REV1 REV2
"""
import re
import subprocess
import sys


def literals(text):
    out = set()
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
        elif text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i)
            out.add(text[i + len(m.group(0)):end])
            i = end + len(m.group(1)) + 2
        elif c == "'" and not (i > 0 and (text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
        elif c == '"':
            j = i + 1
            while j < n and text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            out.add(text[i + 1:j])
            i = j + 1
        else:
            i += 1
    return out


def at(rev):
    names = subprocess.run(["git", "ls-tree", "-r", "--name-only", rev, "--", "src"],
                           capture_output=True, text=True, check=True).stdout.split()
    found = set()
    for name in names:
        if not name.endswith((".cc", ".h")) or name.endswith(("_test.cc", "_bench.cc")):
            continue
        blob = subprocess.run(["git", "show", f"{rev}:{name}"], capture_output=True, check=True).stdout
        found |= literals(blob.decode("latin-1"))
    return found


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--diff":
        a, b = at(sys.argv[2]), at(sys.argv[3])
        for s in sorted(a - b):
            print("- " + s)
        for s in sorted(b - a):
            print("+ " + s)
        sys.exit(1 if a != b else 0)
    if len(sys.argv) == 2:
        for s in sorted(at(sys.argv[1])):
            print(s)
        sys.exit(0)
    print(__doc__)
    sys.exit(2)
