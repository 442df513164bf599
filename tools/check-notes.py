#!/usr/bin/env python3
"""Checks the shape of the design notes and the benchmark notes.

- docs/design.md links docs/design/<folder>.md for every folder of code at
  the top of the checkout, every such note exists, and every note under
  docs/design/ is linked;
- no line of docs/design.md, docs/design/*.md or bench/README.md is longer
  than LIMIT characters, tables and code blocks apart;
- bench/README.md has a section for every bench/bench_*.cpp program, and the
  section gives the command that runs it;
- the notes state rules as they stand: no "was ...; now ..." histories (the
  patterns below).

Usage: check-notes.py [checkout]   (default: the folder above this script)
Exit status 0 when every check holds, 1 otherwise (each fault on stderr).
"""
import pathlib
import re
import sys

LIMIT = 160
# Folders at the top of the checkout that hold code but have no note of
# their own: the tests and the benchmarks (bench/README.md) speak for
# themselves, cmake/ holds build helpers described in docs/design.md.
NOT_CODE = {"tests", "bench", "cmake", "docs"}
CODE_SUFFIXES = {".cpp", ".h", ".c", ".py", ".sh"}

HISTORY = [
    (re.compile(r"\bwas\b[^.\n]{0,300}?;\s*now\b", re.I), '"was ...; now ..." history'),
    (re.compile(r"\(was\b[^)]*\)", re.I), '"(was ...)" history'),
    (re.compile(r"\bnow\b[^.\n]{0,120}?\binstead of\b[^.\n]{0,120}?\bbefore\b", re.I),
     '"now ... instead of ... before" history'),
    (re.compile(r"\blast time\b", re.I), '"last time" history'),
    (re.compile(r"(?:^|[.;(]\s*|-\s)Before,\s", re.M), '"Before, ..." history'),
    (re.compile(r"[;(]\s*before[,:]\s", re.I), '"; before, ..." history'),
    (re.compile(r"\bno longer\s+(?:reads|writes|raises|returns|checks|does|gives|takes|counts|is called)\b", re.I),
     '"no longer ..." history'),
    (re.compile(r"\bused to (?:be|do|write|read|take|give|send|print|make)\b", re.I),
     '"used to ..." history'),
    (re.compile(r"\bformerly\b|\bpreviously\b", re.I), "history word"),
]


def code_folders(root):
    folders = []
    for entry in sorted(root.iterdir()):
        if not entry.is_dir() or entry.name.startswith(".") or entry.name in NOT_CODE:
            continue
        if entry.name.startswith("build"):
            continue
        if any(p.suffix in CODE_SUFFIXES for p in entry.rglob("*") if p.is_file()):
            folders.append(entry.name)
    return folders


def long_lines(path, faults):
    fence = False
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if line.lstrip().startswith("```"):
            fence = not fence
            continue
        if fence or line.lstrip().startswith("|"):
            continue
        if len(line) > LIMIT:
            faults.append(f"{path}:{number}: line of {len(line)} characters (limit {LIMIT})")


def history(path, faults):
    text = path.read_text(encoding="utf-8")
    for pattern, what in HISTORY:
        for match in pattern.finditer(text):
            number = text.count("\n", 0, match.start()) + 1
            faults.append(f"{path}:{number}: {what}: {match.group(0)[:80]!r}")


def bench_sections(root, faults):
    readme = root / "bench" / "README.md"
    if not readme.is_file():
        faults.append(f"{readme}: missing")
        return
    text = readme.read_text(encoding="utf-8")
    sections = {}
    for part in re.split(r"(?m)^## ", text)[1:]:
        title, _, body = part.partition("\n")
        sections[title.strip()] = body
    for program in sorted((root / "bench").glob("bench_*.cpp")):
        name = program.stem
        body = next((b for t, b in sections.items() if re.search(rf"\b{name}\b", t)), None)
        if body is None:
            faults.append(f"{readme}: no section for {name}")
        elif not re.search(rf"bench/{name}\b", body):
            faults.append(f"{readme}: the section of {name} gives no command running bench/{name}")


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    faults = []
    index = root / "docs" / "design.md"
    notes = root / "docs" / "design"
    if not index.is_file():
        faults.append(f"{index}: missing")
        index_text = ""
    else:
        index_text = index.read_text(encoding="utf-8")
    linked = set(re.findall(r"\]\((?:\./)?design/([A-Za-z0-9_]+)\.md\)", index_text))
    for folder in code_folders(root):
        if folder not in linked:
            faults.append(f"{index}: no link to design/{folder}.md (notes of {folder}/)")
        if not (notes / f"{folder}.md").is_file():
            faults.append(f"{notes / (folder + '.md')}: missing (notes of {folder}/)")
    for name in sorted(linked):
        if not (notes / f"{name}.md").is_file():
            faults.append(f"{index}: links design/{name}.md, which does not exist")
    documents = [index, root / "bench" / "README.md"]
    if notes.is_dir():
        for note in sorted(notes.glob("*.md")):
            documents.append(note)
            if note.stem not in linked:
                faults.append(f"{note}: not linked from {index}")
    for document in documents:
        if document.is_file():
            long_lines(document, faults)
            history(document, faults)
    bench_sections(root, faults)
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"{len(faults)} fault(s) in the shape of the notes", file=sys.stderr)
        return 1
    print("notes: shape holds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
