#!/usr/bin/env python3
"""The include graph of src/, folder by folder.

Prints the arrows between folders (a file of folder A includes a file of folder
B), flags those that go against the layer order or close a circle, the same
graph in dot, and each folder's share of the lines of src/ (a sub-folder counts
on its own, not in its parent).

The layer order is the one the build enforces: folder A may use folder B when
a target defined in A links, directly or through other targets, a target
defined in B (the src/ CMakeLists.txt files). An arrow whose target folder
links back to its source folder goes up; one between two folders neither of
which links the other goes sideways (two contestant families, say).

Usage: scripts/include_graph.py [--dot | --list] [ROOT]   (ROOT defaults to
the repository this script is in). Exit status 1 when an arrow is flagged.
"""

import argparse
import re
import sys
from collections import defaultdict
from pathlib import Path

SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cc", ".cpp", ".inc"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
TARGET_DEFINITION = re.compile(r"\badd_(?:library|executable)\(\s*([\w.-]+)")
TARGET_LINKS = re.compile(r"\btarget_link_libraries\(\s*([\w.-]+)([^)]*)\)", re.DOTALL)


def source_files(src):
    return sorted(p for p in src.rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file())


def folder_of(path, src):
    return path.parent.relative_to(src).as_posix() or "."


def resolve(include, including_file, src):
    """The file under src/ an include names: beside the including file first,
    then from src/ (every layer's include root shows "layer/file.h")."""
    for base in (including_file.parent, src):
        candidate = (base / include).resolve()
        if candidate.is_file() and src.resolve() in candidate.parents:
            return candidate
    return None


def include_arrows(src):
    """{(from folder, to folder): number of includes}, arrows within a folder left out."""
    arrows = defaultdict(int)
    resolved_src = src.resolve()
    for path in source_files(src):
        text = path.read_text(encoding="utf-8", errors="replace")
        for include in INCLUDE.findall(text):
            target = resolve(include, path, src)
            if target is None:
                continue
            source_folder = folder_of(path, src)
            target_folder = folder_of(target, resolved_src)
            if source_folder != target_folder:
                arrows[(source_folder, target_folder)] += 1
    return arrows


def link_order(src):
    """{folder: folders it may use}, from the targets each folder's CMakeLists.txt
    defines and the targets they link (transitively)."""
    home = {}
    links = defaultdict(set)
    for cmake_file in sorted(src.rglob("CMakeLists.txt")):
        text = re.sub(r"#[^\n]*", "", cmake_file.read_text(encoding="utf-8"))
        folder = folder_of(cmake_file, src)
        for target in TARGET_DEFINITION.findall(text):
            home[target] = folder
        for target, linked in TARGET_LINKS.findall(text):
            links[target].update(re.findall(r"[\w.:${}-]+", linked))
    # A link written with a variable (a loop over the families, say) stands
    # for every target its pattern matches.
    for target, linked in links.items():
        for name in [n for n in linked if "${" in n]:
            pattern = re.compile(re.sub(r"\\\$\\\{\w+\\\}", r"\\w+", re.escape(name)) + "$")
            linked |= {t for t in home if t != target and pattern.match(t)}
    uses = defaultdict(set)
    for target, folder in home.items():
        seen, stack = set(), [target]
        while stack:
            for linked in links.get(stack.pop(), ()):
                if linked in home and linked not in seen:
                    seen.add(linked)
                    stack.append(linked)
        uses[folder].update(home[t] for t in seen)
    for folder in uses:
        uses[folder].discard(folder)
    return uses, set(home.values())


def circles(arrows):
    """The strongly connected groups of more than one folder (Tarjan)."""
    graph = defaultdict(list)
    for source, target in arrows:
        graph[source].append(target)
    index, low, on_stack, stack, groups = {}, {}, set(), [], []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for next_node in graph[node]:
            if next_node not in index:
                visit(next_node)
                low[node] = min(low[node], low[next_node])
            elif next_node in on_stack:
                low[node] = min(low[node], index[next_node])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for node in sorted({n for arrow in arrows for n in arrow}):
        if node not in index:
            visit(node)
    return groups


def layer_of(folder, layered):
    """A folder without targets of its own (a header-only room) belongs to the
    nearest folder above it that has some."""
    while folder not in layered and "/" in folder:
        folder = folder.rsplit("/", 1)[0]
    return folder


def judge(arrow, uses, layered):
    source, target = (layer_of(f, layered) for f in arrow)
    if source == target or target in uses.get(source, ()):
        return None
    if source in uses.get(target, ()):
        return "up"
    return "sideways"


def line_shares(src):
    lines = defaultdict(int)
    for path in source_files(src):
        with path.open("rb") as f:
            lines[folder_of(path, src)] += sum(1 for _ in f)
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("root", nargs="?", default=Path(__file__).resolve().parent.parent, type=Path)
    what = parser.add_mutually_exclusive_group()
    what.add_argument("--dot", action="store_true", help="only the graph in dot")
    what.add_argument("--list", action="store_true", help="only the arrows and what is flagged")
    arguments = parser.parse_args()
    src = arguments.root / "src"
    if not src.is_dir():
        sys.exit(f"include_graph: no src/ folder in {arguments.root}")

    arrows = include_arrows(src)
    uses, layered = link_order(src)
    verdicts = {arrow: judge(arrow, uses, layered) for arrow in arrows}
    groups = circles(arrows)
    in_circle = {(s, t) for group in groups for (s, t) in arrows if s in group and t in group}

    if not arguments.dot:
        print("# arrows (from -> to, includes)")
        for (source, target), count in sorted(arrows.items()):
            flags = [v for v in (verdicts[(source, target)],) if v]
            if (source, target) in in_circle:
                flags.append("circle")
            mark = f"   <- {', '.join(flags)}" if flags else ""
            print(f"{source} -> {target}  {count}{mark}")
        for group in groups:
            print(f"circle among: {', '.join(group)}")
    if not arguments.list:
        if not arguments.dot:
            print("\n# dot")
        print("digraph src {")
        print("  rankdir=BT; node [shape=box];")
        for (source, target), count in sorted(arrows.items()):
            flagged = verdicts[(source, target)] or (source, target) in in_circle
            style = ' color=red penwidth=2' if flagged else ""
            print(f'  "{source}" -> "{target}" [label={count}{style}];')
        print("}")
    if not arguments.dot and not arguments.list:
        lines = line_shares(src)
        total = sum(lines.values())
        print(f"\n# lines of src/ by folder ({total} lines of C and C++ sources and headers)")
        for folder, count in sorted(lines.items(), key=lambda item: -item[1]):
            print(f"{100.0 * count / total:5.1f} %  {count:6d}  {folder}")

    flagged = [a for a, v in verdicts.items() if v] + sorted(in_circle)
    if flagged:
        print(f"\n{len(set(flagged))} arrow(s) against the layer order or in a circle", file=sys.stderr)
    return 1 if flagged else 0


if __name__ == "__main__":
    sys.exit(main())
