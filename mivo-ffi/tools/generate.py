#!/usr/bin/env python3
"""Writes the core's exported interface from interface/mivo_ffi.idl.

Outputs (all committed): include/mivo_ffi/mivo_ffi.h (the C header the host builds
against), src/generated/types.hpp and src/generated/codec.cpp (boundary types, their
codec and the host-table proxies), src/generated/entries.cpp (every exported entry and
its checksum). Run from anywhere: python3 mivo-ffi/tools/generate.py
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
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
    idl = {"records": [], "enums": [], "errors": [], "callbacks": [], "objects": [], "functions": [], "contract": 0}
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


IDL = parse(os.path.join(ROOT, "interface", "mivo_ffi.idl"))
RECORDS = dict(IDL["records"])
ENUMS = dict(IDL["enums"])
ERRORS = dict(IDL["errors"])
CALLBACKS = dict(IDL["callbacks"])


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


def checksum(entry, m):
    text = entry + "(" + ",".join(a.name + ":" + canonical(a.ty) for a in m.args) + ")"
    text += "->" + (canonical(m.ret) if m.ret else "") + "!" + (canonical(m.err) if m.err else "")
    h = 0xcbf29ce484222325
    for b in text.encode():
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return (h ^ (h >> 16) ^ (h >> 32) ^ (h >> 48)) & 0xFFFF


def entry_name(m):
    if m.owner is None:
        return "ffi_" + m.name
    return "ffi_%s_%s" % (m.owner.lower(), m.name)


def operations():
    """The checksummed operations in interface order."""
    ops = []
    for name, methods in IDL["objects"]:
        ops += methods
    for name, methods in IDL["callbacks"]:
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


def header():
    out = ["/* The core library's exported C interface. Generated by mivo-ffi/tools/generate.py",
           "   from mivo-ffi/interface/mivo_ffi.idl; do not edit. */",
           "#ifndef MIVO_FFI_H", "#define MIVO_FFI_H", "", "#include <stdint.h>", "",
           "#ifdef __cplusplus", 'extern "C" {', "#endif", "",
           "#if defined(MIVO_FFI_BUILD)", '#define MIVO_FFI_EXPORT __attribute__((visibility("default")))',
           "#else", "#define MIVO_FFI_EXPORT", "#endif", "",
           "#define MIVO_FFI_CONTRACT_VERSION %du" % IDL["contract"], "",
           "typedef struct FfiBuffer {", "  uint64_t capacity;", "  uint64_t length;", "  uint8_t* data;",
           "} FfiBuffer;", "",
           "typedef struct FfiForeignBytes {", "  int32_t length;", "  const uint8_t* data;", "} FfiForeignBytes;", "",
           "typedef struct FfiCallStatus {", "  int8_t code;", "  FfiBuffer error_buf;", "} FfiCallStatus;", ""]
    for name, methods in IDL["callbacks"]:
        out.append("typedef struct %sVtable {" % name)
        for m in methods:
            params = ["uint64_t handle"] + ["%s %s" % (c_type(a.ty), a.name) for a in m.args]
            params.append("FfiBuffer* out_return" if m.ret else "uint8_t* out_return")
            params.append("FfiCallStatus* status")
            out.append("  void (*%s)(%s);" % (m.name, ", ".join(params)))
        out.append("  void (*free)(uint64_t handle);")
        out.append("} %sVtable;" % name)
        out.append("")
    decls = ["MIVO_FFI_EXPORT void ffi_buffer_free(FfiBuffer buffer, FfiCallStatus* status);",
             "MIVO_FFI_EXPORT FfiBuffer ffi_buffer_from_bytes(FfiForeignBytes bytes, FfiCallStatus* status);",
             "MIVO_FFI_EXPORT uint32_t ffi_contract_version(void);"]
    for name, _ in IDL["callbacks"]:
        decls.append("MIVO_FFI_EXPORT void ffi_init_callback_vtable_%s(const %sVtable* vtable);" % (name.lower(), name))
    for name, _ in IDL["objects"] + IDL["callbacks"]:
        decls.append("MIVO_FFI_EXPORT void* ffi_%s_clone(void* handle, FfiCallStatus* status);" % name.lower())
        decls.append("MIVO_FFI_EXPORT void ffi_%s_free(void* handle, FfiCallStatus* status);" % name.lower())
    for m in operations():
        decls.append("MIVO_FFI_EXPORT %s %s(%s);" % (c_result(m), entry_name(m), ", ".join(c_params(m))))
    for m in operations():
        decls.append("MIVO_FFI_EXPORT uint16_t %s(void);" % entry_name(m).replace("ffi_", "ffi_checksum_", 1))
    out += decls
    out.append("")
    out.append("/* The checksum each entry must report, in check order. */")
    for m in operations():
        out.append("#define MIVO_FFI_CHECKSUM_%s %du" % (entry_name(m)[4:].upper(), checksum(entry_name(m), m)))
    out.append("#define MIVO_FFI_CHECKSUM_COUNT %d" % len(operations()))
    out += ["", "#ifdef __cplusplus", "}", "#endif", "", "#endif /* MIVO_FFI_H */", ""]
    return "\n".join(out)


def is_method(m):
    return m.owner is not None and m.name != "new"


def c_result(m):
    if m.name == "new" and m.owner:
        return "void*"
    return c_type(m.ret) if m.ret else "void"


def c_params(m):
    params = ["void* handle"] if is_method(m) else []
    params += ["%s %s" % (c_type(a.ty), a.name) for a in m.args]
    params.append("FfiCallStatus* status")
    return params


def types_hpp():
    out = ["// Boundary records, enumerations, errors and callback interfaces, with their codec.",
           "// Generated by mivo-ffi/tools/generate.py from interface/mivo_ffi.idl; do not edit.",
           "// Plain value types; any thread.", "#pragma once", "", "#include <atomic>", "#include <exception>",
           "#include <memory>", "#include <optional>", "#include <string>", "#include <vector>", "",
           '#include "mivo_ffi/mivo_ffi.h"', '#include "runtime.hpp"', "", "namespace mivo_ffi {", ""]
    for name, variants in IDL["enums"]:
        out.append("enum class %s : std::int32_t { %s };" % (
            name, ", ".join("%s = %d" % (v, i + 1) for i, v in enumerate(variants))))
    out.append("")
    for name, methods in IDL["callbacks"]:
        out.append("class %s;" % name)
    out.append("")
    for name, fields in IDL["records"]:
        out.append("struct %s {" % name)
        for f in fields:
            init = "{}" if f.ty in SCALARS or f.ty in ENUMS else ""
            if f.ty in ENUMS:
                init = "{%s::%s}" % (f.ty, ENUMS[f.ty][0])
            out.append("  %s %s%s;" % (cpp_type(f.ty), f.name, init))
        out.append("  bool operator==(const %s&) const = default;" % name)
        out.append("};")
    out.append("")
    for name, variants in IDL["errors"]:
        fields = error_fields(variants)
        out.append("// Raised by an operation and carried in its call status.")
        out.append("struct %s : std::exception {" % name)
        out.append("  enum class Variant : std::int32_t { %s };" % ", ".join(
            "%s = %d" % (v, i + 1) for i, (v, _) in enumerate(variants)))
        out.append("  Variant variant = Variant::%s;" % variants[0][0])
        for f in fields:
            init = "{}" if f.ty in SCALARS else ""
            out.append("  %s %s%s;" % (cpp_type(f.ty), f.name, init))
        for v, args in variants:
            params = ", ".join("%s %s" % (cpp_type(a.ty), a.name) for a in args)
            sets = "".join(" e.%s = std::move(%s);" % (a.name, a.name) for a in args)
            out.append("  static %s %s(%s) { %s e; e.variant = Variant::%s;%s return e; }" % (
                name, v, params, name, v, sets))
        out.append("  const char* what() const noexcept override;")
        out.append("  bool operator==(const %s& o) const {" % name)
        out.append("    return variant == o.variant%s;" % "".join(" && %s == o.%s" % (f.name, f.name) for f in fields))
        out.append("  }")
        out.append("};")
        out.append("")
    for name, methods in IDL["callbacks"]:
        out.append("// Implemented by the host through its table, or by the core itself.")
        out.append("class %s {" % name)
        out.append(" public:")
        out.append("  virtual ~%s() = default;" % name)
        for m in methods:
            out.append("  virtual %s %s(%s) = 0;" % (cpp_type(m.ret) if m.ret else "void", m.name,
                                                    ", ".join("%s %s" % (cpp_type(a.ty), a.name) for a in m.args)))
        out.append("};")
        out.append("")
        out.append("// A host object reached through the installed %sVtable; frees its handle once." % name)
        out.append("class %sProxy final : public %s {" % (name, name))
        out.append(" public:")
        out.append("  explicit %sProxy(std::uint64_t handle) : handle_(handle) {}" % name)
        out.append("  ~%sProxy() override;" % name)
        out.append("  %sProxy(const %sProxy&) = delete;" % (name, name))
        out.append("  %sProxy& operator=(const %sProxy&) = delete;" % (name, name))
        for m in methods:
            out.append("  %s %s(%s) override;" % (cpp_type(m.ret) if m.ret else "void", m.name,
                                                 ", ".join("%s %s" % (cpp_type(a.ty), a.name) for a in m.args)))
        out.append("  std::uint64_t handle() const { return handle_; }")
        out.append("")
        out.append(" private:")
        out.append("  std::uint64_t handle_;")
        out.append("};")
        out.append("")
    out.append("// The installed host tables, one slot per interface, null until installed.")
    out.append("namespace tables {")
    for name, _ in IDL["callbacks"]:
        out.append("extern std::atomic<const %sVtable*> %s;" % (name, name.lower()))
    out.append("}  // namespace tables")
    out.append("")
    out.append("namespace rt {")
    for name in list(RECORDS) + list(ENUMS) + list(ERRORS):
        out.append("void write(Writer& w, const %s& v);" % name)
        out.append("void read(Reader& r, %s& v);" % name)
    for name in CALLBACKS:
        out.append("void write(Writer& w, const std::shared_ptr<%s>& v);" % name)
        out.append("void read(Reader& r, std::shared_ptr<%s>& v);" % name)
    out.append("}  // namespace rt")
    out.append("")
    out.append("// The stand-alone functions (implemented in functions.cpp).")
    out.append("namespace functions {")
    for m in IDL["functions"]:
        out.append("%s %s(%s);" % (cpp_type(m.ret) if m.ret else "void", m.name,
                                   ", ".join("%s %s" % (cpp_type(a.ty), a.name) for a in m.args)))
    out.append("}  // namespace functions")
    out.append("")
    out.append("// Every checksummed entry with the value it reports, in check order.")
    out.append("struct ChecksumEntry {")
    out.append("  const char* name;")
    out.append("  std::uint16_t (*entry)();")
    out.append("  std::uint16_t expected;")
    out.append("};")
    out.append("extern const ChecksumEntry kChecksumEntries[MIVO_FFI_CHECKSUM_COUNT];")
    out.append("")
    out.append("}  // namespace mivo_ffi")
    out.append("")
    return "\n".join(out)


def codec_cpp():
    out = ["// Generated by mivo-ffi/tools/generate.py from interface/mivo_ffi.idl; do not edit.",
           '#include "generated/types.hpp"', "", "#include <stdexcept>", "", "namespace mivo_ffi {", "",
           "namespace tables {"]
    for name, _ in IDL["callbacks"]:
        out.append("std::atomic<const %sVtable*> %s{nullptr};" % (name, name.lower()))
    out.append("}  // namespace tables")
    out.append("")
    out.append("namespace rt {")
    for name, fields in IDL["records"]:
        out.append("void write(Writer& w, const %s& v) {" % name)
        for f in fields:
            out.append("  write(w, v.%s);" % f.name)
        out.append("}")
        out.append("void read(Reader& r, %s& v) {" % name)
        for f in fields:
            out.append("  read(r, v.%s);" % f.name)
        out.append("}")
    for name, variants in IDL["enums"]:
        out.append("void write(Writer& w, const %s& v) { w.i32(static_cast<std::int32_t>(v)); }" % name)
        out.append("void read(Reader& r, %s& v) {" % name)
        out.append("  const std::int32_t n = r.i32();")
        out.append("  if (n < 1 || n > %d) throw DecodeError(\"Invalid %s enum value: \" + std::to_string(n));" % (
            len(variants), name))
        out.append("  v = static_cast<%s>(n);" % name)
        out.append("}")
    for name, variants in IDL["errors"]:
        out.append("void write(Writer& w, const %s& v) {" % name)
        out.append("  w.i32(static_cast<std::int32_t>(v.variant));")
        out.append("  switch (v.variant) {")
        for vname, args in variants:
            out.append("    case %s::Variant::%s:" % (name, vname))
            for a in args:
                out.append("      write(w, v.%s);" % a.name)
            out.append("      break;")
        out.append("  }")
        out.append("}")
        out.append("void read(Reader& r, %s& v) {" % name)
        out.append("  const std::int32_t n = r.i32();")
        out.append("  if (n < 1 || n > %d) throw DecodeError(\"Invalid %s enum value: \" + std::to_string(n));" % (
            len(variants), name))
        out.append("  v = %s{};" % name)
        out.append("  v.variant = static_cast<%s::Variant>(n);" % name)
        out.append("  switch (v.variant) {")
        for vname, args in variants:
            out.append("    case %s::Variant::%s:" % (name, vname))
            for a in args:
                out.append("      read(r, v.%s);" % a.name)
            out.append("      break;")
        out.append("  }")
        out.append("}")
    for name in CALLBACKS:
        out.append("void write(Writer& w, const std::shared_ptr<%s>& v) {" % name)
        out.append("  w.u64(reinterpret_cast<std::uintptr_t>(new_callback_handle(v)));")
        out.append("}")
        out.append("void read(Reader& r, std::shared_ptr<%s>& v) { v = std::make_shared<%sProxy>(r.u64()); }" % (
            name, name))
    out.append("}  // namespace rt")
    out.append("")
    for name, variants in IDL["errors"]:
        fields = error_fields(variants)
        msg = "message" if any(f.name == "message" for f in fields) else None
        out.append("const char* %s::what() const noexcept {" % name)
        if msg:
            out.append("  return message.c_str();")
        else:
            out.append('  return "%s";' % name)
        out.append("}")
    out.append("")
    for name, methods in IDL["callbacks"]:
        slot = "tables::%s" % name.lower()
        out.append("%sProxy::~%sProxy() {" % (name, name))
        out.append('  const %sVtable* table = %s.load(std::memory_order_acquire);' % (name, slot))
        out.append("  if (table != nullptr) table->free(handle_);")
        out.append("}")
        for m in methods:
            ret = cpp_type(m.ret) if m.ret else "void"
            out.append("%s %sProxy::%s(%s) {" % (ret, name, m.name,
                                                 ", ".join("%s %s" % (cpp_type(a.ty), a.name) for a in m.args)))
            out.append('  const auto& table = rt::installed(%s, "%s");' % (slot, name))
            out.append("  FfiCallStatus status{0, rt::zero_buffer()};")
            if m.ret:
                out.append("  FfiBuffer out = rt::zero_buffer();")
            else:
                out.append("  std::uint8_t out = 0;")
            call_args = ["handle_"]
            for a in m.args:
                if a.ty == "text":
                    out.append("  FfiBuffer a_%s = rt::lower_text(%s);" % (a.name, a.name))
                    call_args.append("a_" + a.name)
                elif a.ty in SCALARS:
                    call_args.append(a.name)
                else:
                    out.append("  FfiBuffer a_%s = rt::lower(%s);" % (a.name, a.name))
                    call_args.append("a_" + a.name)
            call_args += ["&out", "&status"]
            out.append("  table.%s(%s);" % (m.name, ", ".join(call_args)))
            if m.err:
                out.append("  rt::OwnedBuffer error_buf(status.error_buf);")
                if m.ret:
                    out.append("  rt::OwnedBuffer result(out);")
                out.append("  if (status.code == 0) {")
                if m.ret:
                    out.append("    try {")
                    out.append("      return rt::decode<%s>(result.view());" % ret)
                    out.append("    } catch (const rt::DecodeError& e) {")
                    out.append("      throw %s::Failed(e.what());" % m.err)
                    out.append("    }")
                else:
                    out.append("    return;")
                out.append("  }")
                out.append("  if (status.code == 1) {")
                out.append("    %s host_error;" % m.err)
                out.append("    try {")
                out.append("      host_error = rt::decode<%s>(error_buf.view());" % m.err)
                out.append("    } catch (const rt::DecodeError& e) {")
                out.append('      throw %s::Failed(std::string("failed to read the error value back from the '
                           'returned buffer: ") + e.what());' % m.err)
                out.append("    }")
                out.append("    throw host_error;")
                out.append("  }")
                out.append("  throw %s::Failed(std::string(error_buf.view()));" % m.err)
            else:
                out.append("  rt::OwnedBuffer error_buf(status.error_buf);")
                out.append("  if (status.code == 0) return;")
                out.append('  if (status.code == 1) throw std::runtime_error("Callback interface method returned '
                           'unexpected error");')
                out.append('  throw std::runtime_error("Callback interface failure: " + std::string(error_buf.view()));')
            out.append("}")
        out.append("")
    out.append("}  // namespace mivo_ffi")
    out.append("")
    return "\n".join(out)


def lift_arg(a, out, owned):
    if a.ty == "bool":
        out.append('    auto v_%s = rt::lift_bool(%s, "%s");' % (a.name, a.name, a.name))
    elif a.ty in SCALARS:
        out.append("    auto v_%s = %s;" % (a.name, a.name))
    elif a.ty in CALLBACKS:
        pass  # wrapped before any argument is decoded
    elif a.ty == "text":
        out.append('    auto v_%s = rt::lift_text(b_%s, "%s");' % (a.name, a.name, a.name))
    else:
        out.append('    auto v_%s = rt::lift<%s>(b_%s, "%s");' % (a.name, cpp_type(a.ty), a.name, a.name))


def lower_ret(m, expr):
    if m.ret is None:
        return "    %s;" % expr
    if m.ret == "bool":
        return "    return static_cast<int8_t>(%s ? 1 : 0);" % expr
    if m.ret in SCALARS:
        return "    return %s;" % expr
    if m.ret == "text":
        return "    return rt::lower_text(%s);" % expr
    return "    return rt::lower(%s);" % expr


def entry_body(m, call, self_type=None, self_kind=None):
    out = []
    res = c_result(m)
    params = ", ".join(c_params(m))
    out.append('extern "C" MIVO_FFI_EXPORT %s %s(%s) {' % (res, entry_name(m), params))
    void = res == "void"
    if void:
        out.append("  rt::guard_void(status, [&] {")
    else:
        out.append("  return rt::guard<%s>(status, [&]() -> %s {" % (res, res))
    # Take over every buffer and host handle first, so each is released whatever fails.
    for a in m.args:
        if a.ty in CALLBACKS:
            out.append("    auto v_%s = std::shared_ptr<%s>(std::make_shared<%sProxy>(%s));" % (
                a.name, a.ty, a.ty, a.name))
        elif c_type(a.ty) == "FfiBuffer":
            out.append("    rt::OwnedBuffer b_%s(%s);" % (a.name, a.name))
    if self_kind == "object":
        out.append("    rt::TakenObject<%s> self(handle);" % self_type)
    elif self_kind == "callback":
        out.append("    std::shared_ptr<%s> self = rt::take_callback_handle<%s>(handle);" % (self_type, self_type))
    for a in m.args:
        lift_arg(a, out, None)
    args = ", ".join("std::move(v_%s)" % a.name for a in m.args)
    expr = call % args
    if m.name == "new" and m.owner:
        body = "    return rt::new_object_handle<%s>(%s);" % (m.owner, expr)
    else:
        body = lower_ret(m, expr)
    if m.err:
        out.append("    try {")
        out.append("  " + body)
        out.append("    } catch (const %s& e) {" % m.err)
        out.append("      rt::set_error(status, e);")
        out.append("    }")
        if not void:
            out.append("    return {};")
    else:
        out.append(body)
    out.append("  });")
    out.append("}")
    out.append("")
    return out


def entries_cpp():
    out = ["// Every exported entry of the core library. Generated by mivo-ffi/tools/generate.py",
           "// from interface/mivo_ffi.idl; do not edit.", '#include "generated/types.hpp"',
           '#include "client.hpp"', '#include "companion.hpp"', "", "using namespace mivo_ffi;", "",
           'extern "C" MIVO_FFI_EXPORT void ffi_buffer_free(FfiBuffer buffer, FfiCallStatus* status) {',
           "  rt::guard_void(status, [&] { rt::free_buffer(buffer); });", "}", "",
           'extern "C" MIVO_FFI_EXPORT FfiBuffer ffi_buffer_from_bytes(FfiForeignBytes bytes, FfiCallStatus* status) {',
           "  return rt::guard<FfiBuffer>(status, [&]() -> FfiBuffer {",
           '    if (bytes.length < 0) throw std::runtime_error("bytes length negative or overflowed");',
           "    if (bytes.length == 0) return rt::make_buffer(nullptr, 0);",
           '    if (bytes.data == nullptr) throw std::runtime_error("null data pointer with a non-zero length");',
           "    return rt::make_buffer(bytes.data, static_cast<std::size_t>(bytes.length));",
           "  });", "}", "",
           'extern "C" MIVO_FFI_EXPORT uint32_t ffi_contract_version(void) { return MIVO_FFI_CONTRACT_VERSION; }', ""]
    for name, _ in IDL["callbacks"]:
        out.append('extern "C" MIVO_FFI_EXPORT void ffi_init_callback_vtable_%s(const %sVtable* vtable) {' % (
            name.lower(), name))
        out.append("  tables::%s.store(vtable, std::memory_order_release);" % name.lower())
        out.append("}")
        out.append("")
    for name, methods in IDL["objects"]:
        low = name.lower()
        out.append('extern "C" MIVO_FFI_EXPORT void* ffi_%s_clone(void* handle, FfiCallStatus* status) {' % low)
        out.append("  return rt::guard<void*>(status, [&] { return rt::clone_object<%s>(handle); });" % name)
        out.append("}")
        out.append('extern "C" MIVO_FFI_EXPORT void ffi_%s_free(void* handle, FfiCallStatus* status) {' % low)
        out.append("  rt::guard_void(status, [&] { rt::release_object<%s>(handle); });" % name)
        out.append("}")
        out.append("")
        for m in methods:
            if m.name == "new":
                out += entry_body(m, "%s::create(%%s)" % name)
            else:
                out += entry_body(m, "self->%s(%%s)" % m.name, name, "object")
    for name, methods in IDL["callbacks"]:
        low = name.lower()
        out.append('extern "C" MIVO_FFI_EXPORT void* ffi_%s_clone(void* handle, FfiCallStatus* status) {' % low)
        out.append("  return rt::guard<void*>(status, [&] { return rt::clone_callback_handle<%s>(handle); });" % name)
        out.append("}")
        out.append('extern "C" MIVO_FFI_EXPORT void ffi_%s_free(void* handle, FfiCallStatus* status) {' % low)
        out.append("  rt::guard_void(status, [&] { rt::take_callback_handle<%s>(handle); });" % name)
        out.append("}")
        out.append("")
        for m in methods:
            out += entry_body(m, "self->%s(%%s)" % m.name, name, "callback")
    for m in IDL["functions"]:
        out += entry_body(m, "functions::%s(%%s)" % m.name)
    for m in operations():
        out.append('extern "C" MIVO_FFI_EXPORT uint16_t %s(void) { return MIVO_FFI_CHECKSUM_%s; }' % (
            entry_name(m).replace("ffi_", "ffi_checksum_", 1), entry_name(m)[4:].upper()))
    out.append("")
    out.append("namespace mivo_ffi {")
    out.append("const ChecksumEntry kChecksumEntries[MIVO_FFI_CHECKSUM_COUNT] = {")
    for m in operations():
        cs = entry_name(m).replace("ffi_", "ffi_checksum_", 1)
        out.append('    {"%s", &%s, MIVO_FFI_CHECKSUM_%s},' % (cs, cs, entry_name(m)[4:].upper()))
    out.append("};")
    out.append("}  // namespace mivo_ffi")
    out.append("")
    return "\n".join(out)


def write(rel, text):
    path = os.path.join(ROOT, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    ops = operations()
    counts = {o: len(ms) for o, ms in IDL["objects"]}
    if len(ops) != 58:
        sys.exit("expected 58 checksummed operations, found %d (%s)" % (len(ops), counts))
    write("include/mivo_ffi/mivo_ffi.h", header())
    write("src/generated/types.hpp", types_hpp())
    write("src/generated/codec.cpp", codec_cpp())
    write("src/generated/entries.cpp", entries_cpp())
    # Formatted like the hand-written sources when clang-format is at hand.
    import shutil
    import subprocess
    if shutil.which("clang-format"):
        subprocess.run(["clang-format", "-i"] + [os.path.join(ROOT, p) for p in (
            "include/mivo_ffi/mivo_ffi.h", "src/generated/types.hpp", "src/generated/codec.cpp",
            "src/generated/entries.cpp")], check=True)
