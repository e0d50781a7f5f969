#!/usr/bin/env python3
"""The layer rule of the application's areas, over what the build resolved.

  check_area_layers.py links TABLE STAMP
      every checked target's links, walked to their closure, and its include folders reach no area
      above its own;
  check_area_layers.py headers TABLE STAMP NINJA_DEPS COMPILE_COMMANDS
      every header that an object of a checked target read (Ninja's deps log, for the objects the
      compile commands name) lies in its own area or one below.

TABLE is the folder cmake/CheckAreaLayers.cmake writes: manifest.txt (areas, targets and their ranks,
aliases) and one file a target with its links, include folders and file as generation resolved them.
Each check touches STAMP when nothing crosses upwards, and otherwise names every crossing and exits 1.
"""
import os
import json
import re
import shlex
import struct
import sys
from collections import deque


class Layers:
    """The areas in order, every target's rank and what generation resolved for it."""

    def __init__(self, table):
        self.areas = []  # (name, source dir, binary dir), lowest first
        self.rank = {}
        self.checked = []
        self.alias = {}
        self.resolved = {}
        with open(os.path.join(table, "manifest.txt"), encoding="utf-8") as manifest:
            for line in manifest:
                fields = line.rstrip("\n").split("\t")
                if fields[0] == "area":
                    self.areas.append((fields[1], real(fields[3]), real(fields[4])))
                elif fields[0] == "target":
                    self.rank[fields[1]] = int(fields[2])
                    if fields[3] == "1":
                        self.checked.append(fields[1])
                elif fields[0] == "alias":
                    self.alias[fields[1]] = fields[2]
        for target in self.rank:
            self.resolved[target] = read_resolved(os.path.join(table, target + ".txt"))
        self.by_file = {}
        for target, resolved in self.resolved.items():
            for path in resolved.get("FILE", []):
                self.by_file[real(path)] = target
        self.folders = self._area_folders()

    def _area_folders(self):
        """Each folder that holds an area's files, longest first: its source and build folders and the
        folders its exported include roots link to."""
        folders = []
        for rank, (name, source_dir, binary_dir) in enumerate(self.areas):
            folders += [(source_dir, rank), (binary_dir, rank)]
            for root in self.resolved.get(name, {}).get("INTERFACE_INCLUDE_DIRECTORIES", []):
                folders += [(linked, rank) for linked in linked_folders(root)]
        return sorted(folders, key=lambda entry: -len(entry[0]))

    def area_of(self, path):
        """The rank of the area whose folder holds `path` (a real path), -1 for none."""
        for folder, rank in self.folders:
            if inside(path, folder):
                return rank
        return -1

    def describe(self, rank):
        if rank < 0:
            return "below every area"
        if rank >= len(self.areas):
            return "the whole application"
        return self.areas[rank][0]

    def belonging(self, rank):
        """Where a target of `rank` belongs, as a message says it."""
        return self.describe(rank) if rank < 0 else "of " + self.describe(rank)

    def target_named(self, entry):
        """The target of ours a resolved link entry names: by name, alias, library file or -l."""
        entry = self.alias.get(entry, entry)
        if entry in self.rank:
            return entry
        if entry.startswith("-l"):
            for path, target in self.by_file.items():
                if re.fullmatch(r"lib" + re.escape(entry[2:]) + r"\.(a|so)", os.path.basename(path)):
                    return target
            return None
        if os.path.isabs(entry):
            return self.by_file.get(real(entry))
        return None


def real(path):
    return os.path.realpath(path)


def inside(path, folder):
    return path == folder or path.startswith(folder.rstrip("/") + "/")


def read_resolved(path):
    """The sections of one target's file: a property name, then its entries, one a line after a tab."""
    sections = {}
    current = None
    with open(path, encoding="utf-8") as resolved:
        for line in resolved:
            line = line.rstrip("\n")
            if not line.startswith("\t"):
                current = sections.setdefault(line, [])
            elif line.strip() and not line.startswith("\t::@"):
                current.append(line[1:])
    return sections


def linked_folders(root, depth=2):
    """The real folders that symbolic links under `root` (an exported include root) point to."""
    found = []
    if depth == 0 or not os.path.isdir(root):
        return found
    for entry in os.scandir(root):
        if entry.is_symlink():
            found.append(real(entry.path))
        elif entry.is_dir():
            found += linked_folders(entry.path, depth - 1)
    return found


def check_links(layers):
    """Each link that lets a checked target reach an area above it, once, with the chain to it."""
    failures = []
    reported = set()
    for target in layers.checked:
        own = layers.rank[target]
        via = {target: [target]}
        pending = deque([target])
        while pending:
            current = pending.popleft()
            resolved = layers.resolved[current]
            entries = [name for entry in resolved.get("LINK_LIBRARIES", []) + resolved.get("INTERFACE_LINK_LIBRARIES", [])
                       for name in entry.split(",")]
            crossed = False
            for entry in entries:
                linked = layers.target_named(entry)
                if linked is None or linked in via:
                    continue
                via[linked] = via[current] + [linked]
                if layers.rank[linked] > own:
                    if (current, linked) not in reported:
                        reported.add((current, linked))
                        failures.append(
                            f"{current} links {linked}, of {layers.describe(layers.rank[linked])}, which lies "
                            f"above {target} ({layers.belonging(own)}) in MIVO_AREAS: "
                            f"{' -> '.join(via[linked])}. An area links only the areas below it, through "
                            "mivo_add_area's AREAS; a test links its own area's module.")
                    crossed = True
                    break
                pending.append(linked)
            if crossed:
                break
    return failures


def check_include_folders(layers):
    """Each include folder of a checked target that holds, lies in or exports an area above it."""
    failures = []
    roots = {}
    for rank, (name, _, _) in enumerate(layers.areas):
        for root in layers.resolved.get(name, {}).get("INTERFACE_INCLUDE_DIRECTORIES", []):
            roots[real(root)] = rank
    for target in layers.checked:
        own = layers.rank[target]
        for folder in layers.resolved[target].get("INCLUDE_DIRECTORIES", []):
            path = real(folder)
            above = [rank for rank in [layers.area_of(path), roots.get(path, -1)] if rank > own]
            above += [rank for rank, (_, source_dir, _) in enumerate(layers.areas)
                      if rank > own and inside(source_dir, path) and path != source_dir]
            if above:
                failures.append(
                    f"{target} ({layers.belonging(own)}) includes from the folder {folder}, which holds the "
                    f"headers of {layers.describe(max(above))}, above it in MIVO_AREAS. An area reads the "
                    "headers of the areas it links, through the folder each exports.")
    return failures


def read_ninja_deps(path):
    """Ninja's deps log as {output: [inputs]}, the last record of an output winning; a record cut short
    at the end (one being written) is left out. Read only: the running build owns the file."""
    with open(path, "rb") as log:
        data = log.read()
    header = b"# ninjadeps\n"
    if not data.startswith(header) or len(data) < len(header) + 4:
        raise SystemExit(f"{path}: not a Ninja deps log")
    (version,) = struct.unpack_from("<i", data, len(header))
    if version != 4:
        raise SystemExit(f"{path}: Ninja deps log version {version}, this check reads version 4")
    offset = len(header) + 4
    paths = []
    deps = {}
    while offset + 4 <= len(data):
        (size,) = struct.unpack_from("<I", data, offset)
        is_deps = bool(size & 0x80000000)
        size &= 0x7FFFFFFF
        start = offset + 4
        if start + size > len(data):
            break
        record = data[start:start + size]
        offset = start + size
        if is_deps:
            ids = struct.unpack_from(f"<{size // 4}i", record)
            out, inputs = ids[0], ids[3:]  # the output, its time stamp (two words), what it read
            if out < len(paths) and all(i < len(paths) for i in inputs):
                deps[paths[out]] = [paths[i] for i in inputs]
        else:
            paths.append(record[:-4].rstrip(b"\0").decode("utf-8", "surrogateescape"))
    return deps


def live_objects(compile_commands):
    """The objects of the build now: output path (relative to the build folder) to its target."""
    with open(compile_commands, encoding="utf-8") as commands:
        entries = json.load(commands)
    objects = {}
    for entry in entries:
        arguments = entry.get("arguments") or shlex.split(entry.get("command", ""))
        output = next((arguments[i + 1] for i in range(len(arguments) - 1) if arguments[i] == "-o"), "")
        match = re.search(r"(?:^|/)CMakeFiles/([^/]+)\.dir/", output)
        if match:
            objects[output] = match.group(1)
    return objects


def check_headers(layers, deps_path, compile_commands):
    """Each header from an area above that an object of a checked target read, once a pair."""
    build_dir = os.path.dirname(os.path.abspath(deps_path))
    deps = read_ninja_deps(deps_path)
    checked = set(layers.checked)
    ranks = {}
    failures = []
    for output, target in sorted(live_objects(compile_commands).items()):
        if target not in checked or output not in deps:
            continue
        own = layers.rank[target]
        crossing = set()
        for header in deps[output]:
            rank = ranks.get(header)
            if rank is None:
                rank = ranks[header] = layers.area_of(real(os.path.join(build_dir, header)))
            if rank > own:
                crossing.add((header, rank))
        for header, rank in sorted(crossing):
            failures.append(
                f"{output} of {target} ({layers.belonging(own)}) read {header}, a header of "
                f"{layers.describe(rank)}, above it in MIVO_AREAS. An area reads only the headers of "
                "the areas below it.")
    return failures


def finish(failures, stamp):
    """Names each failure and answers 1, or touches STAMP and answers 0."""
    for failure in failures:
        print(failure, file=sys.stderr)
    if failures:
        return 1
    with open(stamp, "w", encoding="utf-8"):
        pass
    return 0


def main(argv):
    if len(argv) < 3 or argv[0] not in ("links", "headers") or (argv[0] == "headers" and len(argv) != 5):
        raise SystemExit(__doc__)
    layers = Layers(argv[1])
    stamp = argv[2]
    if os.path.exists(stamp):
        os.remove(stamp)
    if argv[0] == "links":
        failures = check_links(layers) + check_include_folders(layers)
    else:
        failures = check_headers(layers, argv[3], argv[4])
    return finish(failures, stamp)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
