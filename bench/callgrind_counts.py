#!/usr/bin/env python3
"""Reads the dumps that the callgrind drivers leave and prints, per section,
the instructions executed (Ir) by each module and the inclusive count of the
library's functions, per call of the operation counted (per image for the
sections whose name ends in _image, per page for "page").

    callgrind_counts.py CALLS [KEY=NUMBER...] [NAME=DUMP...] DUMP... > counts.json

KEY=NUMBER arguments are copied into the output as they are (the drivers'
own figures, such as the page's size). NAME=DUMP names the section of a
dump that holds no client request (a whole program's run); those count
per whole run, like "page".
"""
import json
import os
import re
import sys

MODULES = {
    "library": re.compile(r"libKorvane\.so"),
    "win32_layer": re.compile(r"libkorvane_win32\.so"),
    # The bench source in bench-bin/, our Linux Data Source Manager in dist/.
    "twain_32.dll": re.compile(r"twain_32\.dll$"),
    "virtual_scanner": re.compile(r"korvane-virtual-scanner\.ds$"),
    "korvane_scan": re.compile(r"/korvane-scan$"),
    "libc": re.compile(r"libc\.so"),
}
LIBRARY_FUNCTIONS = (
    "CMemBufDSManager::FetchData()",
    "CDSManager::EventWinProc(",
    "CDSManager::ProcessMessage(",
    "CDSManager::DSM_Entry(",
)


def module_of(path):
    for name, pattern in MODULES.items():
        if pattern.search(path):
            return name
    return "other"


class Dump:
    """Self and inclusive costs per function of one callgrind output file."""

    def __init__(self, path):
        self.section = None
        self.self_cost = {}  # (object, function) -> Ir
        self.call_cost = {}  # (object, function) -> Ir of the calls it made
        names = {"ob": {}, "fl": {}, "fn": {}}
        current = {"ob": "", "fn": ""}
        pending_call = False
        with open(path) as lines:
            for line in lines:
                line = line.rstrip("\n")
                if line.startswith("desc: Trigger: Client Request: "):
                    self.section = line.split(": ", 3)[3].strip()
                    continue
                head, sep, rest = line.partition("=")
                if sep and head in ("ob", "cob", "fl", "fi", "fe", "cfi", "cfl", "fn", "cfn"):
                    kind = {"cob": "ob", "fi": "fl", "fe": "fl", "cfi": "fl", "cfl": "fl",
                            "cfn": "fn"}.get(head, head)
                    name = self._name(names[kind], rest)
                    if head in ("ob", "fn"):
                        current[head] = name
                    continue
                if head == "calls" and sep:
                    pending_call = True
                    continue
                if not line or not (line[0].isdigit() or line[0] in "+-*"):
                    continue
                fields = line.split()
                cost = int(fields[1]) if len(fields) > 1 else 0
                key = (current["ob"], current["fn"])
                table = self.call_cost if pending_call else self.self_cost
                table[key] = table.get(key, 0) + cost
                pending_call = False

    @staticmethod
    def _name(table, text):
        match = re.match(r"\((\d+)\)(?: (.*))?$", text)
        if not match:
            return text
        ident, name = match.groups()
        if name is not None:
            table[ident] = name
        return table.get(ident, "")

    def total(self):
        return sum(self.self_cost.values())

    def by_module(self):
        modules = {}
        for (obj, _), cost in self.self_cost.items():
            name = module_of(obj)
            modules[name] = modules.get(name, 0) + cost
        return modules

    def inclusive(self, prefix):
        return sum(cost for table in (self.self_cost, self.call_cost)
                   for (obj, fn), cost in table.items()
                   if module_of(obj) == "library" and fn.startswith(prefix))


def main():
    calls = int(sys.argv[1])
    sections = {}
    extra = {}
    for path in sys.argv[2:]:
        key, sep, value = path.partition("=")
        if sep and value.isdigit():
            extra[key] = int(value)
            continue
        named = sep and os.path.exists(value)
        dump = Dump(value if named else path)
        if named:
            dump.section = key
        if dump.section is None:
            continue
        if named and dump.total() == 0:
            sys.exit(f"callgrind_counts.py: nothing was counted for {key} (a --toggle-collect that "
                     "matches no function?)")
        whole = named or dump.section.endswith("_image") or dump.section == "page"
        per = 1 if whole else calls
        sections[dump.section] = {
            "per": "whole" if whole else "call",
            "total": dump.total() / per,
            "modules": {name: cost / per for name, cost in sorted(dump.by_module().items())},
            "library_inclusive": {fn: dump.inclusive(fn) / per for fn in LIBRARY_FUNCTIONS
                                  if dump.inclusive(fn)},
        }
    json.dump(dict(extra, calls=calls, sections=sections), sys.stdout, indent=2, sort_keys=True)
    print()


if __name__ == "__main__":
    main()
