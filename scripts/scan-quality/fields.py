#!/usr/bin/env python3
"""Fields right, field by field and level by level, of runs of figures.sh.

  fields.py CORPUS KEPT_MODE_FOLDER... 

CORPUS is the corpus folder (its verdad.txt); each KEPT_MODE_FOLDER is a
mode's folder that figures.sh --guardar filled (FOLDER/<mode>). Prints, for
every level, the fields right of each field in each folder; then, against
the first folder, every field that another folder has wrong where the first
has it right.
"""
import os
import sys

FIELDS = ["EMI_NIF", "EMI_RSOCIAL", "NUMFAC", "FECHA", "BASIMP1", "PORIVA1", "CUOIVA1", "TOTAL"]
LEVELS = ["limpio", "oficina", "ppp200", "aspero"]


def truth(corpus):
    docs = {}
    with open(os.path.join(corpus, "verdad.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            p = line.rstrip("\n").split("|")
            docs[p[0]] = dict(zip(FIELDS, [p[5], p[6], p[7], p[9], p[10], p[11], p[12], p[13]]))
    return docs


def written(path):
    values = {}
    if not os.path.exists(path):
        return values
    with open(path, encoding="cp1252") as f:
        for line in f:
            key, eq, value = line.rstrip("\r\n").partition("=")
            if eq and key not in values:
                values[key] = value
    return values


def right(field, want, got):
    # Rates are written with or without their decimals.
    return got == want or (field == "PORIVA1" and got == want + ".00")


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    docs = truth(sys.argv[1])
    folders = sys.argv[2:]
    names = [os.path.basename(os.path.normpath(f)) for f in folders]
    ok = {}  # (folder, level, doc, field) -> right
    for folder in folders:
        for level in LEVELS:
            for doc, want in docs.items():
                got = written(os.path.join(folder, f"{level}-{doc}.idx"))
                for field in FIELDS:
                    ok[folder, level, doc, field] = right(field, want[field], got.get(field, ""))
    print("| nivel | modo | " + " | ".join(FIELDS) + " | total |")
    print("|---|---|" + "---|" * (len(FIELDS) + 1))
    for level in LEVELS:
        for folder, name in zip(folders, names):
            counts = [sum(ok[folder, level, d, f] for d in docs) for f in FIELDS]
            print(f"| {level} | {name} | " + " | ".join(str(c) for c in counts) +
                  f" | {sum(counts)} de {len(docs) * len(FIELDS)} |")
    worse = []
    for folder, name in zip(folders[1:], names[1:]):
        for level in LEVELS:
            for doc in docs:
                for field in FIELDS:
                    if ok[folders[0], level, doc, field] and not ok[folder, level, doc, field]:
                        worse.append(f"{name} {level}-{doc} {field}: bien en {names[0]}, mal aquí")
    print()
    print("\n".join(worse) if worse else f"Ningún campo bien en {names[0]} está mal en los demás.")


if __name__ == "__main__":
    main()
