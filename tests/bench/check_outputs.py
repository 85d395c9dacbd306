#!/usr/bin/env python3
"""Freezes the output of the tool chain on the benchmark workloads.

Generates small versions of every workload (bench/generate.py), assembles
and links them, and compares the SHA-256 digests of every generated source,
object file, ROM image and console output with the committed list. An
optimization must not change one byte: any difference fails, naming the
files that differ.

A difference in a generated source means the generator changed, not the
tools; only then, and with tools known to be right, rewrite the list with
--update. The list is kept with a reference copy of every output of the
tools (--reference), from which a failure shows the first offset at which
an output differs and the bytes there.
"""

import argparse
import hashlib
import json
import os
import shlex
import shutil
import subprocess
import sys

# name: (generator workload, parameters); each well under a second.
WORKLOADS = {
    "full": ("full", {"code_bytes": 4000}),
    "symbols": ("symbols", {"count": 600}),
    "lines": ("lines", {"lines": 4000}),
    # Three objects of more than half a bank: three banks, plain and far
    # references.
    "link": ("link", {"objects": 3, "object_bytes": 9000}),
}


def digest(data):
    return hashlib.sha256(data).hexdigest()


def is_tool_output(name):
    return name.endswith((".ovesk", ".vesk", " console"))


def reference_path(reference_dir, name):
    """The reference copy of an output; a console's is a file of its own."""
    return os.path.join(reference_dir, name.replace(" console", ".console"))


def first_difference(actual, expected, shown=8):
    """Where two byte strings first differ, and what lies there in both."""
    common = min(len(actual), len(expected))
    offset = next((i for i in range(common) if actual[i] != expected[i]), common)
    if offset == len(actual) == len(expected):
        return "no difference"

    def there(data):
        part = data[offset:offset + shown]
        return " ".join("%02X" % b for b in part) if part else "(the end)"
    return "first difference at offset %d (0x%x): %s, expected %s" % (
        offset, offset, there(actual), there(expected))


def through_line_records(data):
    """An object file's bytes through its last line record: the sections
    after it are left out of the digest, as objects had none before."""
    def u16(at):
        return data[at] | (data[at + 1] << 8)
    at = 2 + u16(0)
    at += 2 + 2 * u16(at)
    externals = u16(at)
    at += 2
    for _ in range(externals):
        at += 1 + data[at] + 1
        at += 2 + 2 * u16(at)
    publics = u16(at)
    at += 2
    for _ in range(publics):
        at += 1 + data[at] + 1 + 2
    at += 2 + 4 * u16(at)
    return data[:at]


def run_tool(argv, cwd, table_dir, failures):
    # As for every test of the project: VESK_RUN_WRAPPER names a command,
    # such as a memory checker, that each program runs under.
    wrapper = shlex.split(os.environ.get("VESK_RUN_WRAPPER", ""))
    result = subprocess.run(wrapper + argv, cwd=cwd, capture_output=True)
    # The table's path is the only text that depends on the build tree.
    console = result.stdout.replace(table_dir.encode() + b"/", b"")
    if result.returncode != 0 or result.stderr:
        failures.append("%s (in %s) ended with status %d:\n%s%s"
                        % (" ".join(os.path.basename(a) for a in argv), cwd, result.returncode,
                           console.decode(errors="replace"), result.stderr.decode(errors="replace")))
    return console


def keep_console(directory, label, console):
    """Keeps a console beside the outputs, for the report of a difference."""
    with open(os.path.join(directory, label + ".console"), "wb") as f:
        f.write(console)


def produce(args, generate):
    """Digests of everything the workloads give: {name: digest}."""
    table_dir = os.path.dirname(args.asm)
    shutil.rmtree(args.work, ignore_errors=True)
    digests = {}
    failures = []
    for name, (kind, params) in WORKLOADS.items():
        directory = os.path.join(args.work, name)
        manifest = generate.generate(kind, directory, **params)
        for file in sorted(os.listdir(directory)):
            if file != "manifest.json":
                with open(os.path.join(directory, file), "rb") as f:
                    digests["%s/%s" % (name, file)] = digest(f.read())
        for source, obj in manifest["assemble"]:
            console = run_tool([args.asm, source, obj], directory, table_dir, failures)
            keep_console(directory, source, console)
            digests["%s/%s console" % (name, source)] = digest(console)
        image, objects = manifest["link"]
        options = manifest.get("link_options", [])
        console = run_tool([args.link] + options + [image] + objects, directory, table_dir, failures)
        keep_console(directory, image, console)
        digests["%s/%s console" % (name, image)] = digest(console)
        for file in objects + [image]:
            path = os.path.join(directory, file)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    data = f.read()
                if file.endswith(".ovesk"):
                    data = through_line_records(data)
                digests["%s/%s" % (name, file)] = digest(data)
    return digests, failures


def output_bytes(args, name):
    """What a run of the check produced under `name` (a file or a console)."""
    if name.endswith(" console"):
        with open(os.path.join(args.work, name.replace(" console", ".console")), "rb") as f:
            return f.read()
    with open(os.path.join(args.work, name), "rb") as f:
        data = f.read()
    return through_line_records(data) if name.endswith(".ovesk") else data


def describe_difference(args, name, expected_digest):
    path = reference_path(args.reference, name)
    if not os.path.exists(path):
        return "(no reference copy to compare with)"
    with open(path, "rb") as f:
        reference = f.read()
    if digest(reference) != expected_digest:
        return "(the reference copy does not match the list of digests)"
    return first_difference(output_bytes(args, name), reference)


def write_references(args, digests):
    shutil.rmtree(args.reference, ignore_errors=True)
    for name in sorted(n for n in digests if is_tool_output(n)):
        path = reference_path(args.reference, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(output_bytes(args, name))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--asm", required=True)
    parser.add_argument("--link", required=True)
    parser.add_argument("--bench", required=True, help="the directory of generate.py")
    parser.add_argument("--expected", required=True, help="the committed list of digests")
    parser.add_argument("--reference", required=True,
                        help="the committed copies of the tools' outputs")
    parser.add_argument("--work", required=True, help="scratch directory (emptied first)")
    parser.add_argument("--update", action="store_true", help="rewrite the list of digests")
    args = parser.parse_args()
    for attr in ("asm", "link", "bench", "expected", "reference", "work"):
        setattr(args, attr, os.path.abspath(getattr(args, attr)))
    sys.path.insert(0, os.path.abspath(args.bench))
    sys.dont_write_bytecode = True  # nothing written into the source tree
    import generate

    digests, failures = produce(args, generate)
    if failures:
        print("\n".join(failures))
        return 1
    if args.update:
        with open(args.expected, "w") as f:
            for name in sorted(digests):
                f.write("%s  %s\n" % (digests[name], name))
        write_references(args, digests)
        print("wrote %d digests to %s and the outputs to %s" % (len(digests), args.expected, args.reference))
        return 0

    expected = {}
    with open(args.expected) as f:
        for line in f:
            if line.strip():
                value, name = line.rstrip("\n").split("  ", 1)
                expected[name] = value
    differ = sorted(n for n in expected.keys() & digests.keys() if expected[n] != digests[n])
    missing = sorted(expected.keys() - digests.keys())
    extra = sorted(digests.keys() - expected.keys())
    for label, names in (("differs", differ), ("not produced", missing), ("not expected", extra)):
        for name in names:
            print("%-13s %s" % (label, name))
            if label == "differs" and is_tool_output(name):
                print("              " + describe_difference(args, name, expected[name]))
    if differ or missing or extra:
        generated = [n for n in differ + missing + extra if not is_tool_output(n)]
        if generated:
            print("the generated sources changed: the generator, not the tools, was edited")
        print("outputs kept in " + args.work)
        return 1
    print("%d digests match" % len(digests))
    return 0


if __name__ == "__main__":
    sys.exit(main())
