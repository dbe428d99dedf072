#!/usr/bin/env python3
"""Holds the source tree to its layers on the #include lines.

The linker's layer checks see symbols only: a header of a layer above, whose
inline code or plain values need no symbol, slips past them. This check reads
every #include "..." of the suite's own folders and fails, naming file, line
and header, when

  - a top-level folder includes a header of a folder that is not below it in
    LAYERS (tests, tools, bench and fuzz are outside the layers and may include
    anything);
  - a file of an exporter folder includes a header of an exporter folder that
    its library does not link, directly or through the libraries it links, as
    exporter/CMakeLists.txt and exporter/qt/CMakeLists.txt say;
  - a file of a folder built without Qt includes a header of a folder whose
    library is built on Qt (ui/qt, the qt/ subfolders, the players).

The build files are read, not restated here, so the check follows them.

Usage: include_layers.py SOURCE_ROOT; status 0 when the tree keeps its layers,
1 with one line per offending include otherwise.
"""

import os
import re
import sys

# Each top-level folder and the folders right below it; what a folder may
# include is itself and everything below it, step by step.
LAYERS = {
    "runtime": [],
    "imaging": ["runtime"],
    "ui": ["runtime"],
    "controls": ["ui"],
    "toolbox": ["ui", "imaging"],
    "hours": ["controls", "toolbox"],
    "media": ["controls", "toolbox"],
    "exporter": ["controls", "toolbox"],
}

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_closure(layers):
    """Each top-level folder with the set of folders it may include."""
    seen = {}

    def below(name):
        if name not in seen:
            allowed = {name}
            for lower in layers[name]:
                allowed |= below(lower)
            seen[name] = allowed
        return seen[name]

    return {name: below(name) for name in layers}


# ---------------------------------------------------------------- build files


def _commands(text):
    """The commands of a CMake file as (name, [arguments]), comments dropped."""
    text = re.sub(r"#[^\n]*", "", text)
    out = []
    pos = 0
    command = re.compile(r"([A-Za-z_][A-Za-z0-9_]*)\s*\(")
    while True:
        m = command.search(text, pos)
        if not m:
            return out
        depth, i = 1, m.end()
        while i < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[i], 0)
            i += 1
        body = text[m.end():i - 1]
        out.append((m.group(1).lower(), re.findall(r'"[^"]*"|[^\s"]+', body)))
        pos = i


def _expand(token, variables):
    token = token.strip('"')
    return re.sub(r"\$\{(\w+)\}", lambda m: variables.get(m.group(1), m.group(0)), token)


def _link_name(token):
    """The target a link argument names: generator expressions and the
    corwin:: alias prefix taken off."""
    m = re.match(r"\$<LINK_LIBRARY:[^,]+,([^>]+)>", token)
    if m:
        token = m.group(1)
    return token


class Build:
    """Targets of the build files: their source files (relative to the root)
    and the targets they link."""

    def __init__(self):
        self.sources = {}  # target -> set of source paths
        self.links = {}  # target -> set of linked names
        self.aliases = {}

    def read(self, root, cmake_file):
        here = os.path.relpath(os.path.dirname(cmake_file), root)
        with open(cmake_file, encoding="utf-8", errors="replace") as f:
            commands = _commands(f.read())
        variables = {
            "CMAKE_CURRENT_SOURCE_DIR": os.path.join(root, here),
            "CMAKE_SOURCE_DIR": root,
            "PROJECT_SOURCE_DIR": root,
        }
        self._run(commands, variables, root, here)

    def _run(self, commands, variables, root, here):
        i = 0
        while i < len(commands):
            name, args = commands[i]
            if name == "foreach":
                depth, j = 1, i + 1
                while depth:
                    if j >= len(commands):
                        return
                    depth += {"foreach": 1, "endforeach": -1}.get(commands[j][0], 0)
                    j += 1
                body = commands[i + 1:j - 1]
                items = [_expand(a, variables) for a in args[1:] if a not in ("IN", "ITEMS")]
                for item in items:
                    self._run(body, dict(variables, **{args[0]: item}), root, here)
                i = j
                continue
            args = [_expand(a, variables) for a in args]
            if name == "set" and args:
                variables[args[0]] = " ".join(args[1:])
            elif name in ("add_library", "add_executable") and args:
                target = args[0]
                if len(args) >= 3 and args[1] == "ALIAS":
                    self.aliases[target] = args[2]
                    i += 1
                    continue
                files = set()
                for a in " ".join(args[1:]).split():
                    if a.endswith(SOURCE_SUFFIXES):
                        path = a if os.path.isabs(a) else os.path.join(root, here, a)
                        files.add(os.path.relpath(os.path.normpath(path), root))
                self.sources.setdefault(target, set()).update(files)
            elif name == "target_link_libraries" and args:
                links = self.links.setdefault(args[0], set())
                for a in " ".join(args[1:]).split():
                    if a not in ("PUBLIC", "PRIVATE", "INTERFACE"):
                        links.add(_link_name(a))
            i += 1

    def resolve(self, name):
        return self.aliases.get(name, name)

    def closure(self, target):
        """The target and every target it links, through the others."""
        seen, todo = set(), [self.resolve(target)]
        while todo:
            t = todo.pop()
            if t in seen:
                continue
            seen.add(t)
            todo.extend(self.resolve(l) for l in self.links.get(t, ()))
        return seen

    def folders(self, target):
        return {os.path.dirname(s) for s in self.sources.get(target, ())}


def read_build(root):
    build = Build()
    for top in LAYERS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            if "CMakeLists.txt" in filenames:
                build.read(root, os.path.join(dirpath, "CMakeLists.txt"))
    return build


# --------------------------------------------------------------------- checks


def exporter_allowed(build):
    """Each exporter folder with the exporter folders it may include."""
    allowed = {}
    for target, files in build.sources.items():
        for folder in {os.path.dirname(f) for f in files}:
            if folder.split("/")[0] != "exporter":
                continue
            seen = allowed.setdefault(folder, {folder})
            for linked in build.closure(target):
                seen |= {f for f in build.folders(linked) if f.startswith("exporter")}
    return allowed


def qt_folders(build):
    """The folders holding sources of a target built on Qt."""
    folders = set()
    for target in build.sources:
        if any(t.startswith("Qt6::") for c in build.closure(target) for t in build.links.get(c, ())):
            folders |= build.folders(target)
    return folders


def source_files(root):
    for top in sorted(LAYERS):
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(dirpath, name), root)


def check(root):
    """The offending includes of the tree at root, one text each."""
    build = read_build(root)
    layers = layer_closure(LAYERS)
    exporter = exporter_allowed(build)
    qt = qt_folders(build)
    problems = []
    for path in source_files(root):
        top = path.split("/")[0]
        folder = os.path.dirname(path)
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            header = m.group(1)
            if "/" not in header:
                continue  # beside the file itself
            where = f'{path}:{number}: incluye "{header}"'
            target_top = header.split("/")[0]
            target_folder = os.path.dirname(header)
            if target_top not in layers[top]:
                problems.append(f"{where}: {top} no está por encima de {target_top}")
                continue
            if top == "exporter" and target_top == "exporter" and folder in exporter \
                    and target_folder not in exporter[folder]:
                problems.append(f"{where}: la biblioteca de {folder} no enlaza {target_folder}")
                continue
            if target_folder in qt and folder not in qt:
                problems.append(f"{where}: {folder} se compila sin Qt y {target_folder} con Qt")
    return problems


def main(argv):
    if len(argv) != 2:
        print("uso: include_layers.py RAIZ_DE_LAS_FUENTES", file=sys.stderr)
        return 2
    problems = check(os.path.abspath(argv[1]))
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} inclusiones saltan las capas", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
