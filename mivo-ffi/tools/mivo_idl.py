"""The one reader of the core's interface description (mivo-ffi/interface/mivo_ffi.idl).

Both generators import this module: the core's (mivo-ffi/tools/generate.py) and the
application binding's (MivoCore/tools/generate.py). It parses the description, names the
C types, entries and checksums, and writes or checks generated files.
"""
import difflib
import os
import re
import shutil
import subprocess
import sys

TOOLS = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(TOOLS))
DESCRIPTION = os.path.join(os.path.dirname(TOOLS), "interface", "mivo_ffi.idl")
SCALARS = {"bool": ("bool", "int8_t"), "u16": ("std::uint16_t", "uint16_t"), "u32": ("std::uint32_t", "uint32_t"),
           "u64": ("std::uint64_t", "uint64_t"), "i64": ("std::int64_t", "int64_t"), "f64": ("double", "double")}


class Arg:
    def __init__(self, name, ty):
        self.name, self.ty = name, ty


class Method:
    def __init__(self, owner, name, args, ret, err):
        self.owner, self.name, self.args, self.ret, self.err = owner, name, args, ret, err


def parse_args(text):
    args = []
    for part in [p.strip() for p in text.split(",") if p.strip()]:
        name, ty = [s.strip() for s in part.split(":", 1)]
        args.append(Arg(name, ty))
    return args


def parse_sig(owner, line):
    m = re.match(r"(\w+)\((.*)\)\s*(?:->\s*([^!]+?))?\s*(?:!\s*(\w+))?$", line)
    if not m:
        sys.exit("bad signature: " + line)
    return Method(owner, m.group(1), parse_args(m.group(2)), (m.group(3) or "").strip() or None, m.group(4))


def parse(path):
    idl = {"records": [], "enums": [], "errors": [], "callbacks": [], "objects": [], "functions": [], "contract": 0,
           "sources": {}}
    current = None
    for raw in open(path, encoding="utf-8"):
        line = raw.split("#", 1)[0].rstrip()
        if not line.strip():
            continue
        if not line.startswith(" "):
            words = line.split()
            kind = words[0]
            if kind == "contract":
                idl["contract"] = int(words[1])
            elif kind == "record":
                current = (words[1], [])
                idl["records"].append(current)
                if len(words) == 4 and words[2] == "from":
                    idl["sources"][words[1]] = words[3]
                elif len(words) != 2:
                    sys.exit("bad record line: " + line)
            elif kind == "enum":
                idl["enums"].append((words[1], words[2:]))
                current = None
            elif kind == "error":
                current = (words[1], [])
                idl["errors"].append(current)
            elif kind == "callback":
                current = (words[1], [])
                idl["callbacks"].append(current)
            elif kind == "object":
                current = (words[1], [])
                idl["objects"].append(current)
            elif kind == "function":
                idl["functions"].append(parse_sig(None, line[len("function "):].strip()))
                current = None
            else:
                sys.exit("unknown line: " + line)
            continue
        if current is None:
            sys.exit("indented line outside a block: " + line)
        body = line.strip()
        name, items = current
        if any(current is r for r in idl["records"]):
            fname, fty = [s.strip() for s in body.split(":", 1)]
            items.append(Arg(fname, fty))
        elif any(current is e for e in idl["errors"]):
            m = re.match(r"(\w+)(?:\((.*)\))?$", body)
            items.append((m.group(1), parse_args(m.group(2) or "")))
        else:
            items.append(parse_sig(name, body))
    return idl


IDL = parse(DESCRIPTION)
RECORDS = dict(IDL["records"])
ENUMS = dict(IDL["enums"])
ERRORS = dict(IDL["errors"])
CALLBACKS = dict(IDL["callbacks"])
OBJECTS = dict(IDL["objects"])
# Records filled field for field from a core struct of the same field names.
SOURCES = IDL["sources"]


def cpp_type(ty):
    if ty.endswith("?"):
        return "std::optional<%s>" % cpp_type(ty[:-1])
    if ty.startswith("["):
        return "std::vector<%s>" % cpp_type(ty[1:-1])
    if ty == "{text:text}":
        return "TextMap"
    if ty == "text":
        return "std::string"
    if ty == "bytes":
        return "Bytes"
    if ty in SCALARS:
        return SCALARS[ty][0]
    if ty in CALLBACKS:
        return "std::shared_ptr<%s>" % ty
    return ty


def trivially_copied(ty):
    """Whether a value of `ty` is copied bit for bit (a scalar, an enumeration or an optional one):
    the generated code hands it on by copy, since std::move would do nothing for it."""
    if ty.endswith("?"):
        ty = ty[:-1]
    return ty in SCALARS or ty in ENUMS


def variant_branches(variants, statement):
    """An error's variants grouped by what `statement` (one per field, given the field) makes of
    their fields, in order of first appearance: [(variant names, statements)]. Variants alike share
    one branch of a switch; an empty list means no variant has a field, and there is no switch."""
    branches = {}
    for vname, args in variants:
        branches.setdefault(tuple(statement(a) for a in args), []).append(vname)
    if not any(branches):
        return []
    return [(names, list(body)) for body, names in branches.items()]


def c_type(ty):
    """How a top-level value of `ty` crosses the C boundary."""
    if ty in SCALARS:
        return SCALARS[ty][1]
    if ty in CALLBACKS:
        return "uint64_t"
    return "FfiBuffer"


def canonical(ty, seen=None):
    """The type with every record, enum and error spelled out, for checksums."""
    seen = set() if seen is None else seen
    if ty.endswith("?"):
        return canonical(ty[:-1], seen) + "?"
    if ty.startswith("["):
        return "[" + canonical(ty[1:-1], seen) + "]"
    if ty in RECORDS and ty not in seen:
        seen.add(ty)
        return ty + "{" + ",".join(f.name + ":" + canonical(f.ty, seen) for f in RECORDS[ty]) + "}"
    if ty in ENUMS:
        return ty + "<" + "|".join(ENUMS[ty]) + ">"
    if ty in ERRORS and ty not in seen:
        seen.add(ty)
        return ty + "<" + "|".join(v + "(" + ",".join(a.name + ":" + canonical(a.ty, seen) for a in f) + ")"
                                   for v, f in ERRORS[ty]) + ">"
    return ty


def entry_name(m):
    if m.owner is None:
        return "ffi_" + m.name
    return "ffi_%s_%s" % (m.owner.lower(), m.name)


def checksum(entry, m):
    text = entry + "(" + ",".join(a.name + ":" + canonical(a.ty) for a in m.args) + ")"
    text += "->" + (canonical(m.ret) if m.ret else "") + "!" + (canonical(m.err) if m.err else "")
    h = 0xcbf29ce484222325
    for b in text.encode():
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return (h ^ (h >> 16) ^ (h >> 32) ^ (h >> 48)) & 0xFFFF


def operations():
    """The checksummed operations in interface order."""
    ops = []
    for _, methods in IDL["objects"]:
        ops += methods
    for _, methods in IDL["callbacks"]:
        ops += methods
    ops += IDL["functions"]
    return ops


def error_fields(variants):
    fields = []
    for _, args in variants:
        for a in args:
            known = [f for f in fields if f.name == a.name]
            if known and known[0].ty != a.ty:
                sys.exit("error field %s has two types" % a.name)
            if not known:
                fields.append(a)
    return fields


def _formatted(text, name):
    """The text as clang-format lays it out under the repository's style, when clang-format is at hand."""
    tool = shutil.which("clang-format-19")
    if tool is None:
        return text
    style = "--style=file:" + os.path.join(REPO, ".clang-format")
    result = subprocess.run([tool, style, "--assume-filename=" + name], input=text.encode("utf-8"),
                            stdout=subprocess.PIPE, check=True)
    return result.stdout.decode("utf-8")


def emit(component_root, outputs, argv=None):
    """Writes `outputs` ({path relative to the component: text}) under the component, or with
    `--out DIR` under DIR instead. With `--check` compares fresh output, written into a
    temporary directory, against the committed files and exits 1 on any difference."""
    import argparse
    import tempfile
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", help="write into this directory instead of the source tree")
    parser.add_argument("--check", action="store_true", help="fail when the committed files differ")
    args = parser.parse_args(argv)
    if args.check:
        with tempfile.TemporaryDirectory() as scratch:
            _write_all(scratch, outputs)
            stale = []
            for rel in sorted(outputs):
                fresh = open(os.path.join(scratch, rel), encoding="utf-8").read()
                committed_path = os.path.join(component_root, rel)
                committed = open(committed_path, encoding="utf-8").read() if os.path.exists(committed_path) else ""
                if fresh != committed:
                    stale.append(rel)
                    sys.stdout.writelines(difflib.unified_diff(
                        committed.splitlines(True), fresh.splitlines(True), "committed/" + rel, "generated/" + rel))
            if stale:
                print("out of date: %s; regenerate with python3 %s" % (", ".join(stale), sys.argv[0]))
                sys.exit(1)
            print("%d generated files up to date" % len(outputs))
        return
    _write_all(args.out or component_root, outputs)


def _write_all(root, outputs):
    for rel, text in outputs.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(_formatted(text, path))
