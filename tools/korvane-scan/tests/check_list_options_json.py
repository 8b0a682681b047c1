#!/usr/bin/env python3
"""korvane-scan --list-options --json against the virtual scanner: the
output must be valid under list-options.schema.json, and name the same
settings, in the same order, as the table, which must be the README's
example as written.

    check_list_options_json.py KORVANE-SCAN SCHEMA README
"""
import json
import subprocess
import sys

import jsonschema


def run(tool, *args):
    done = subprocess.run([tool, "--list-options", "--source", "Korvane Virtual Scanner", *args],
                          capture_output=True, text=True, timeout=40, check=False)
    if done.returncode != 0:
        sys.exit(f"{tool} {' '.join(args)}: exit {done.returncode}\n{done.stderr}")
    return done.stdout


def main():
    tool, schema_path, readme_path = sys.argv[1:4]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    listed = json.loads(run(tool, "--json"))
    jsonschema.validate(listed, schema, cls=jsonschema.Draft202012Validator)
    if listed["source"] != "Korvane Virtual Scanner":
        sys.exit(f"source {listed['source']!r}")
    by_name = {s["name"]: s for s in listed["settings"]}
    resolution = by_name["resolution"]
    if (resolution["answer"], resolution["min"], resolution["max"]) != ("range", 50, 1200):
        sys.exit(f"resolution {resolution}")
    if by_name["pixel type"]["values"] != ["bw", "gray", "color"]:
        sys.exit(f"pixel types {by_name['pixel type']}")
    printed = run(tool)
    with open(readme_path, encoding="utf-8") as f:
        readme = f.read()
    example = readme.split('    $ korvane-scan --list-options --source "Korvane Virtual Scanner"\n', 1)[1]
    example = "".join(line[4:] + "\n" for line in example.split("\n\n", 1)[0].splitlines())
    if example != printed:
        sys.exit(f"the README's example differs from what the tool prints:\n{printed}")
    table = printed.splitlines()[2:-1]
    names = [s["name"] for s in listed["settings"]]
    for line, name in zip(table, names):
        if not line.startswith("  " + name + " "):
            sys.exit(f"the table's line {line!r} is not {name!r}")
    if len(table) != len(names):
        sys.exit(f"{len(table)} lines in the table, {len(names)} settings in the JSON")
    # The schema refuses what it should: it is not a schema of anything.
    broken = dict(listed, settings=[dict(resolution, answer="range", values=[1])])
    try:
        jsonschema.validate(broken, schema, cls=jsonschema.Draft202012Validator)
    except jsonschema.ValidationError:
        return
    sys.exit("the schema accepts a range with values")


if __name__ == "__main__":
    main()
