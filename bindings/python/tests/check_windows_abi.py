"""The binding's view of the C interface against KorvaneC.h as MinGW compiles
it for 32- and 64-bit Windows, where no Python runs here: every record's
size and field offsets (asserted at compile time from the ctypes layout),
every function's parameters (the header's declarations against the
binding's argtypes), and on 32-bit the bytes each __stdcall function pops
(the decorated names MinGW emits) against what ctypes pushes.

    check_windows_abi.py KorvaneC.h bindings/python MINGW_PREFIX...

MINGW_PREFIX is e.g. i686-w64-mingw32; its gcc and nm are used."""

import ctypes
import os
import re
import subprocess
import sys
import tempfile

header, binding = sys.argv[1], sys.argv[2]
prefixes = sys.argv[3:]
sys.path.insert(0, binding)
os.environ.setdefault("KORVANE_LIBRARY", "unused")
import korvane  # noqa: E402

RECORDS = {"korvane_area": korvane.Area, "korvane_image_info": korvane.ImageInfo,
           "korvane_strip": korvane._StripRecord}
problems = []


def widths(prefix):
    return 4 if prefix.startswith("i686") else 8


def mirror(record, pointer_bytes):
    """The record as the target lays it out: its pointers of that width
    (on Windows doubles are 8-aligned in records on both widths, as here)."""
    pointer = ctypes.c_uint32 if pointer_bytes == 4 else ctypes.c_uint64
    fields = [(name, pointer if kind is ctypes.c_void_p else kind) for name, kind in record._fields_]
    return type("Mirror", (ctypes.Structure,), {"_fields_": fields})


def compile_c(prefix, source, *args):
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "check.c")
        with open(path, "w") as f:
            f.write(source)
        out = os.path.join(work, "check.o")
        done = subprocess.run([prefix + "-gcc", "-std=c11", "-Wall", "-Werror", "-I",
                               os.path.dirname(header), "-c", path, "-o", out] + list(args),
                              capture_output=True, text=True, timeout=120)
        if done.returncode != 0:
            problems.append("%s: %s" % (prefix, done.stderr.strip()))
            return ""
        nm = subprocess.run([prefix + "-nm", out], capture_output=True, text=True, timeout=60,
                            check=True)
        return nm.stdout


def check_records(prefix):
    lines = ['#include <stddef.h>', '#include "KorvaneC.h"']
    for name, record in RECORDS.items():
        laid = mirror(record, widths(prefix))
        lines.append('_Static_assert(sizeof(%s) == %d, "%s: size");' % (name, ctypes.sizeof(laid), name))
        for field, _ in record._fields_:
            offset = getattr(laid, field).offset
            lines.append('_Static_assert(offsetof(%s, %s) == %d, "%s.%s: offset");'
                         % (name, field, offset, name, field))
    compile_c(prefix, "\n".join(lines) + "\n")


# The header's parameter types as ctypes declares them.
C_TYPES = {
    "korvane_manager*": ctypes.c_void_p, "const korvane_source_list*": ctypes.c_void_p,
    "korvane_source_list*": ctypes.c_void_p, "void*": ctypes.c_void_p,
    "korvane_manager**": ctypes.POINTER(ctypes.c_void_p),
    "korvane_source_list**": ctypes.POINTER(ctypes.c_void_p),
    "void**": ctypes.POINTER(ctypes.c_void_p),
    "const char*": ctypes.c_char_p, "char*": ctypes.c_char_p,
    "const char**": ctypes.POINTER(ctypes.c_char_p),
    "double": ctypes.c_double, "double*": ctypes.POINTER(ctypes.c_double),
    "korvane_status": ctypes.c_int32, "korvane_int32": ctypes.c_int32,
    "korvane_uint32": ctypes.c_uint32, "korvane_uint16": ctypes.c_uint16,
    "korvane_int32*": ctypes.POINTER(ctypes.c_int32), "korvane_uint32*": ctypes.POINTER(ctypes.c_uint32),
    "korvane_uint16*": ctypes.POINTER(ctypes.c_uint16),
    "korvane_area*": ctypes.POINTER(korvane.Area), "const korvane_area*": ctypes.POINTER(korvane.Area),
    "korvane_image_info*": ctypes.POINTER(korvane.ImageInfo),
    "korvane_strip*": ctypes.POINTER(korvane._StripRecord),
}


def declared_functions():
    with open(header) as f:
        text = f.read()
    functions = {}
    for name, params in re.findall(r"KORVANE_CALL (korvane_\w+)\(([^)]*)\)", text):
        types = []
        for param in params.split(","):
            # The type is everything but the parameter's name.
            words = re.sub(r"\s*\*\s*", "* ", param.strip()).split()
            types.append(" ".join(words[:-1]).replace("* ", "*").replace(" *", "*").strip())
        functions[name] = types
    return functions


def check_parameters():
    for name, types in declared_functions().items():
        argtypes = korvane._FUNCTIONS.get(name)
        if argtypes is None:
            problems.append("%s: not declared by the binding" % name)
            continue
        expected = [C_TYPES.get(t) for t in types]
        if None in expected:
            problems.append("%s: a parameter type this check does not know: %s" % (name, types))
        elif expected != list(argtypes):
            problems.append("%s: the header takes %s, the binding passes %s" % (name, types, argtypes))


def check_stdcall_bytes(prefix):
    functions = declared_functions()
    refs = ", ".join("(const void*)&%s" % name for name in functions)
    symbols = compile_c(prefix, '#include "KorvaneC.h"\nconst void* const refs[] = {%s};\n' % refs)
    popped = dict((name, int(n)) for name, n in re.findall(r"(korvane_\w+)@(\d+)", symbols))
    for name, argtypes in korvane._FUNCTIONS.items():
        # Every argument takes 4-byte slots of the stack: pointers and
        # integers one, a double two.
        pushed = sum(max(4, 8 if kind is ctypes.c_double else 4) for kind in argtypes)
        if popped.get(name) != pushed:
            problems.append("%s: %s pops %s bytes, the binding pushes %d" % (prefix, name, popped.get(name), pushed))


check_parameters()
for prefix in prefixes:
    check_records(prefix)
    if widths(prefix) == 4:
        check_stdcall_bytes(prefix)
for problem in problems:
    print(problem)
print("%d record(s) and %d function(s) checked for %s: %s"
      % (len(RECORDS), len(korvane._FUNCTIONS), ", ".join(prefixes), "FAILED" if problems else "all agree"))
sys.exit(1 if problems else 0)
