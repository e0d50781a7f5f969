#!/usr/bin/env python3
"""No component of ours reaches itself through the headers it includes, over what the compiler resolved.

  check_include_circles.py ROOT KNOWN STAMP NINJA_DEPS COMPILE_COMMANDS

A component is a header with the source of the same name beside it (or a file alone), one unit of
the design: Foo.cpp including Bar.hpp and Bar.hpp including Foo.hpp is a circle. The files of ours are
those under ROOT outside its third_party/ and the build folder.

A file's includes are the files the compiler took for its #include lines: each line is looked up the
way the compiler looks it up (a quoted name beside the including file first, then the command's
-iquote, -I, -isystem and -idirafter folders in order), and counts only when the first file found is
one the object read (Ninja's deps log, for the objects the compile commands name). A line in a
comment or under "#if 0" adds nothing; one under another condition counts when the object read the
file it names (so a line for another system's header, which no object here reads, adds nothing).

Every group of components that include each other (a strongly connected part of that graph) fails
the check unless KNOWN lists exactly that group: one circle a line, its components (paths relative to
ROOT without the extension) separated by spaces; '#' starts a comment. A known circle that no longer
occurs is named, without failing. STAMP is touched when nothing else is found; otherwise each circle
is named with one way of includes around it, and the check exits 1.
"""
import json
import os
import re
import shlex
import sys
from collections import deque

from check_area_layers import finish, read_ninja_deps

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"\n]+)[>"]')
CONDITION = re.compile(r"^[ \t]*#[ \t]*(if|ifdef|ifndef|elif|else|endif)\b[ \t]*(.*)")
BLOCK_COMMENT = re.compile(r"/\*.*?\*/", re.DOTALL)
SEARCH_FLAGS = ("-iquote", "-I", "-isystem", "-idirafter")


def include_lines(text):
    """The #include lines of a source text as (quoted, name), in order, leaving out those in
    comments and in the branches of an "#if 0"."""
    found = []
    levels = []  # per open #if: (whether the part around it is dead, whether its branch is)
    for line in BLOCK_COMMENT.sub("", text).splitlines():
        condition = CONDITION.match(line)
        if condition:
            keyword, rest = condition.groups()
            if keyword in ("if", "ifdef", "ifndef"):
                around = bool(levels) and levels[-1][1]
                levels.append((around, around or keyword == "if" and rest.split("//")[0].strip() == "0"))
            elif keyword == "endif":
                if levels:
                    levels.pop()
            elif levels:
                levels[-1] = (levels[-1][0], levels[-1][0])  # the branch after an "#if 0"
            continue
        include = INCLUDE.match(line)
        if include and not (levels and levels[-1][1]):
            found.append((include.group(1) == '"', include.group(2).strip()))
    return found


def includes_of(path, cache):
    """The #include lines of a file of ours, read once."""
    found = cache.get(path)
    if found is None:
        try:
            with open(path, encoding="utf-8", errors="surrogateescape") as source:
                found = include_lines(source.read())
        except OSError:
            found = []
        cache[path] = found
    return found


def search_folders(arguments, directory):
    """The folders a compile command searches, by flag, in the compiler's order."""
    folders = {flag: [] for flag in SEARCH_FLAGS}
    index = 0
    while index < len(arguments):
        argument = arguments[index]
        for flag in SEARCH_FLAGS:  # no flag's name begins another's
            if argument == flag and index + 1 < len(arguments):
                index += 1
                folders[flag].append(arguments[index])
                break
            if argument.startswith(flag) and argument != flag:
                folders[flag].append(argument[len(flag):])
                break
        index += 1
    resolve = lambda folder: os.path.normpath(os.path.join(directory, folder))
    quoted = [resolve(folder) for folder in folders["-iquote"]]
    angled = [resolve(folder) for flag in SEARCH_FLAGS[1:] for folder in folders[flag]]
    return tuple(quoted), tuple(angled)


def compile_commands_by_output(path):
    """Each object's search folders, by its output path relative to the build folder."""
    with open(path, encoding="utf-8") as commands:
        entries = json.load(commands)
    found = {}
    for entry in entries:
        arguments = entry.get("arguments")
        if arguments is None:
            command = entry.get("command", "")
            plain = not any(mark in command for mark in "\"'\\")
            arguments = command.split() if plain else shlex.split(command)
        output = next((arguments[i + 1] for i in range(len(arguments) - 1) if arguments[i] == "-o"), None)
        if output:
            found[output] = search_folders(arguments, entry.get("directory", "."))
    return found


class Graph:
    """The components of ours (a header with the source of the same name beside it, or a file alone)
    and the includes between them, gathered object by object."""

    def __init__(self, root, build_dir):
        self.root = os.path.realpath(root)
        self.excluded = [os.path.join(self.root, "third_party"), os.path.realpath(build_dir)]
        self.build_dir = build_dir
        self.edges = {}  # component -> {component it includes: (including file, included file)}
        self.lines = {}
        self.real = {}
        self.absolute = {}
        self.found = {}
        self.searches = {}
        self.names = set()  # the names of the files of ours that the objects read

    def ours(self, real):
        return real.startswith(self.root + "/") and not any(
            real == folder or real.startswith(folder + "/") for folder in self.excluded)

    def realpath(self, path):
        found = self.real.get(path)
        if found is None:
            found = self.real[path] = os.path.realpath(path)
        return found

    def first_found(self, search, folder, quoted, name):
        """The file the compiler takes for an #include line in a file of `folder`: the first that
        exists along the search, or None."""
        key = (search, folder if quoted else None, name)
        if key not in self.found:
            quoted_folders, angled_folders = self.searches[search]
            here = (folder,) + quoted_folders if quoted else ()
            candidates = (os.path.normpath(os.path.join(place, name)) for place in here + angled_folders)
            self.found[key] = next((path for path in candidates if os.path.isfile(path)), None)
        return self.found[key]

    def opened(self, path):
        """A path of the deps log as the absolute path the compiler opened."""
        found = self.absolute.get(path)
        if found is None:
            found = self.absolute[path] = os.path.normpath(os.path.join(self.build_dir, path))
        return found

    def add_names(self, inputs):
        for path in inputs:
            if self.ours(self.realpath(self.opened(path))):
                self.names.add(os.path.basename(path))

    def add_object(self, inputs, folders):
        """The includes of the files of ours that one object read, as it resolved them."""
        search = self.searches.setdefault(folders, len(self.searches))
        self.searches[search] = folders
        read = {self.opened(path) for path in inputs}
        for opened in read:
            real = self.realpath(opened)
            if not self.ours(real):
                continue
            component = os.path.splitext(real)[0]
            folder = os.path.dirname(opened)
            for quoted, name in includes_of(real, self.lines):
                if os.path.basename(name) not in self.names:
                    continue  # no file of ours bears that name: a system or third-party header
                taken = self.first_found(search, folder, quoted, name)
                if taken is None or taken not in read:
                    continue  # not a file on the search, or one the preprocessor skipped
                included = self.realpath(taken)
                if self.ours(included) and os.path.splitext(included)[0] != component:
                    self.edges.setdefault(component, {}).setdefault(os.path.splitext(included)[0],
                                                                   (real, included))

    def circles(self):
        """Each group of headers that reach one another, as a sorted list, by Tarjan's algorithm
        (iterative: include chains can be deeper than Python's recursion)."""
        index, low, on_stack, stack, found = {}, {}, set(), [], []
        counter = 0
        for start in sorted(self.edges):
            if start in index:
                continue
            work = [(start, iter(sorted(self.edges.get(start, ()))))]
            index[start] = low[start] = counter
            counter += 1
            stack.append(start)
            on_stack.add(start)
            while work:
                node, children = work[-1]
                advanced = False
                for child in children:
                    if child not in index:
                        index[child] = low[child] = counter
                        counter += 1
                        stack.append(child)
                        on_stack.add(child)
                        work.append((child, iter(sorted(self.edges.get(child, ())))))
                        advanced = True
                        break
                    if child in on_stack:
                        low[node] = min(low[node], index[child])
                if advanced:
                    continue
                work.pop()
                if work:
                    parent = work[-1][0]
                    low[parent] = min(low[parent], low[node])
                if low[node] == index[node]:
                    group = []
                    while True:
                        member = stack.pop()
                        on_stack.discard(member)
                        group.append(member)
                        if member == node:
                            break
                    if len(group) > 1:
                        found.append(sorted(group))
        return sorted(found)

    def chain(self, group):
        """One way around a circle, the shortest from its first component back to it within the
        group, as the (including file, included file) of each step."""
        members = set(group)
        start = group[0]
        previous = {}
        pending = deque([start])
        while pending:
            node = pending.popleft()
            for child in sorted(self.edges.get(node, {})):
                if child != start and (child not in members or child in previous):
                    continue
                previous[child] = node
                if child == start:
                    steps = []
                    while True:
                        parent = previous[child]
                        steps.append(self.edges[parent][child])
                        if parent == start:
                            return list(reversed(steps))
                        child = parent
                pending.append(child)
        return []


def read_known(path):
    """The circles the check lets pass, each a frozen set of paths relative to the root."""
    known = []
    with open(path, encoding="utf-8") as listed:
        for line in listed:
            line = line.split("#", 1)[0].split()
            if line:
                known.append(frozenset(line))
    return known


def main(argv):
    if len(argv) != 5:
        raise SystemExit(__doc__)
    root, known_path, stamp, deps_path, commands_path = argv
    if os.path.exists(stamp):
        os.remove(stamp)
    build_dir = os.path.dirname(os.path.abspath(deps_path))
    deps = read_ninja_deps(deps_path)
    folders = compile_commands_by_output(commands_path)
    graph = Graph(root, build_dir)
    for output in sorted(folders):
        if output in deps:
            graph.add_names(deps[output])
    for output in sorted(folders):
        if output in deps:
            graph.add_object(deps[output], folders[output])
    known = read_known(known_path)
    relative = lambda path: os.path.relpath(path, graph.root)
    failures = []
    seen = set()
    for group in graph.circles():
        named = frozenset(relative(component) for component in group)
        if named in known:
            seen.add(named)
            continue
        steps = "; ".join(f"{relative(including)} includes {relative(included)}"
                          for including, included in graph.chain(group))
        failures.append(
            f"{len(group)} components include each other in a circle ({' '.join(sorted(named))}): {steps}."
            " Move what they share into a header of its own below them, which each includes.")
    for circle in known:
        if circle not in seen:
            print(f"{known_path}: the known circle {' '.join(sorted(circle))} no longer occurs: remove it.")
    return finish(failures, stamp)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
