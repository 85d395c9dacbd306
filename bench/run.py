#!/usr/bin/env python3
"""Runs the benchmark workloads through Veskasm and Vesklink and prints, for
each, the median wall time of several runs and the peak resident memory,
then the scaling of the symbols workload (1k to 16k symbols) and of the link
(32 against 128 objects), and whether the limits hold:

  - 16 times the symbols costs at most 20 times the time;
  - linking 128 objects costs at most 5 times linking 32;
  - the assembler stays under 16 MB of resident memory on every workload,
    the linker under 64 MB on link128.

Then the speed targets, each run's instructions (counted under valgrind's
callgrind, skipped when valgrind is missing) and peak memory beside its
target:

  - the usage run of Veskasm: at most 0.1 million instructions and 2 MB;
  - a source of one `nop`: at most 0.15 million instructions and 1.5 MB;
  - full: at most 8 million instructions and 3 MB;
  - lines and symbols16000: at most a quarter of the instructions they took
    before the start-up and matching work (REFERENCE_INSTRUCTIONS);
  - Vesklink on link128: no more instructions than before; a link of two
    small objects at most 0.5 million instructions and 2 MB;
  - macros (1,000 expansions of a ten-line macro): at most 1.5 times the
    instructions of macros_flat, the same 10,000 lines written out.

With --callgrind it also prints the instruction counts of the full assembly
and of the link of 128 objects as they are taken. --check makes the run
fail when a limit or a target is missed.
"""

import argparse
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # nothing written into the source tree
import generate  # noqa: E402

SYMBOL_COUNTS = (1000, 2000, 4000, 8000, 16000)
ASM_RSS_LIMIT_KB = 16_000_000 // 1024   # 16 MB
LINK_RSS_LIMIT_KB = 64_000_000 // 1024  # 64 MB
SYMBOL_RATIO_LIMIT = 20.0
LINK_RATIO_LIMIT = 5.0

MB = 1e6  # figures in MB of 10^6 bytes; ru_maxrss is in KiB
# Instructions (callgrind) of the Release build before the start-up, table
# and matching work, on this generator's workloads: the references of the
# targets that are relative.
REFERENCE_INSTRUCTIONS = {"lines": 105_518_180, "symbols16000": 95_431_183, "link128": 39_676_316}

# name: (generator workload, parameters)
WORKLOADS = {
    "small": ("small", {}),
    "full": ("full", {"code_bytes": 16000}),
    **{"symbols%d" % n: ("symbols", {"count": n}) for n in SYMBOL_COUNTS},
    "lines": ("lines", {"lines": 65000}),
    "macros": ("macros", {"expansions": 1000}),
    "macros_flat": ("macros", {"expansions": 1000, "written_out": True}),
    "link32": ("link", {"objects": 32}),
    "link128": ("link", {"objects": 128}),
}


class Failure(Exception):
    pass


def prepare(work, name):
    """Generates the workload into work/name, unless the same generator made
    it with the same parameters already."""
    kind, params = WORKLOADS[name]
    with open(os.path.join(HERE, "generate.py"), "rb") as f:
        key = hashlib.sha256(f.read() + json.dumps([kind, params]).encode()).hexdigest()
    directory = os.path.join(work, name)
    manifest_path = os.path.join(directory, "manifest.json")
    if os.path.exists(manifest_path):
        with open(manifest_path) as f:
            manifest = json.load(f)
        if manifest.get("key") == key:
            return directory, manifest
    shutil.rmtree(directory, ignore_errors=True)
    manifest = generate.generate(kind, directory, **params)
    manifest["key"] = key
    with open(manifest_path, "w") as f:
        json.dump(manifest, f, indent=1)
    return directory, manifest


def measure(tools, cwd, argv, output="-", any_status=False):
    result = subprocess.run([tools.measure, output] + argv, cwd=cwd, capture_output=True,
                            text=True)
    if result.returncode != 0:
        raise Failure("cannot run %s: %s" % (argv[0], result.stderr.strip()))
    wall, rss, status = result.stdout.split()
    if int(status) != 0 and not any_status:
        log = os.path.join(cwd, "console.txt")
        subprocess.run([tools.measure, log] + argv, cwd=cwd, capture_output=True)
        raise Failure("%s failed in %s (status %s); its console output is in %s"
                      % (" ".join(argv), cwd, status, log))
    return float(wall), int(rss)


def repeat(tools, cwd, argv, runs):
    """Median wall time and peak memory of `runs` runs."""
    walls, peak = [], 0
    for _ in range(runs):
        wall, rss = measure(tools, cwd, argv)
        walls.append(wall)
        peak = max(peak, rss)
    return statistics.median(walls), peak


def instructions(cwd, argv, out_file, any_status=False):
    """Instructions executed by one run under callgrind."""
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file] + argv,
                   cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=not any_status)
    with open(out_file) as f:
        for line in f:
            if line.startswith(("summary:", "totals:")):
                return int(line.split()[1])
    raise Failure("no totals in " + out_file)


def targets(args, results):
    """Measures the speed targets; returns their verdicts, (text, ok)."""
    counting = not args.no_callgrind and shutil.which("valgrind") is not None
    rows = []  # (run, instructions or None, instruction limit, peak KiB or None, peak limit KiB)

    def count(name, directory, argv, any_status=False):
        if not counting:
            return None
        figures = results.setdefault(name, {})
        if "ir" not in figures:
            figures["ir"] = instructions(directory, argv, os.path.join(directory, "callgrind.out"),
                                         any_status)
        return figures["ir"]

    if "small" in results:
        directory = os.path.join(args.work, "small")
        usage_peak = max(measure(args, directory, [args.asm], any_status=True)[1]
                         for _ in range(args.runs))
        rows.append(("Veskasm, usage line", count("usage", directory, [args.asm], True), 100_000,
                     usage_peak, 2 * MB / 1024))
        nop = [args.asm, "nop.asm", "nop.ovesk"]
        nop_peak = max(measure(args, directory, nop)[1] for _ in range(args.runs))
        rows.append(("Veskasm, one nop", count("nop", directory, nop), 150_000,
                     nop_peak, 1.5 * MB / 1024))
    if "full" in results:
        rows.append(("Veskasm, full", count("full", os.path.join(args.work, "full"),
                                            [args.asm, "full.asm", "full.ovesk"]),
                     8_000_000, results["full"]["asm"][1], 3 * MB / 1024))
    for name in ("lines", "symbols16000"):
        if name in results:
            rows.append(("Veskasm, " + name,
                         count(name, os.path.join(args.work, name),
                               [args.asm, name + ".asm", name + ".ovesk"]),
                         REFERENCE_INSTRUCTIONS[name] // 4, None, None))
    if "link128" in results:
        with open(os.path.join(args.work, "link128", "manifest.json")) as f:
            image, objects = json.load(f)["link"]
        rows.append(("Vesklink, link128",
                     count("link128", os.path.join(args.work, "link128"), [args.link, image] + objects),
                     REFERENCE_INSTRUCTIONS["link128"], None, None))
    if "macros" in results and "macros_flat" in results:
        flat = count("macros_flat", os.path.join(args.work, "macros_flat"), [args.asm, "flat.asm", "flat.ovesk"])
        rows.append(("Veskasm, macros", count("macros", os.path.join(args.work, "macros"),
                                              [args.asm, "macros.asm", "macros.ovesk"]),
                     None if flat is None else flat * 3 // 2, None, None))
    if "small" in results:
        link = [args.link, "small.vesk", "caller.ovesk", "helper.ovesk"]
        rows.append(("Vesklink, two small objects", count("link2", os.path.join(args.work, "small"), link),
                     500_000, results["small"]["link"][1], 2 * MB / 1024))

    print("\nTargets: instructions (callgrind) and peak resident memory")
    print("  %-4s %-28s %14s %14s %9s %11s" % ("", "run", "instructions", "target", "peak", "target"))
    verdicts = []
    for run_name, ir, ir_limit, peak, peak_limit in rows:
        ok = True
        if ir is not None and ir_limit is not None:
            ok = ok and ir <= ir_limit
        if peak is not None and peak_limit is not None:
            ok = ok and peak <= peak_limit
        print("  %-4s %-28s %14s %14s %9s %11s"
              % ("ok" if ok else "FAIL", run_name,
                 "skipped" if ir is None else format(ir, ","),
                 "" if ir_limit is None else "<= " + format(ir_limit, ","),
                 "" if peak is None else "%.1f MB" % (peak * 1024 / MB),
                 "" if peak_limit is None else "<= %.1f MB" % (peak_limit * 1024 / MB)))
        verdicts.append(("target: " + run_name, ok))
    if not counting:
        print("  (instruction counts skipped: %s)"
              % ("--no-callgrind" if args.no_callgrind else "valgrind not found"))
    return verdicts


def run(args):
    tools = args
    results = {}  # name -> dict of figures
    rows = []

    def row(name, program, detail, median, peak, runs):
        rows.append((name, program, detail, median, peak, runs))
        print("  %-13s %-8s %-40s %9.2f ms %7.1f MB  (%s)"
              % (name, program, detail, median * 1e3, peak * 1024 / 1e6, runs), flush=True)

    print("Vesk benchmark: median wall time of %d runs, peak resident memory" % args.runs)
    print("  %-13s %-8s %-40s %12s %10s" % ("workload", "program", "input", "median", "peak RSS"))
    for name in args.only:
        directory, manifest = prepare(args.work, name)
        figures = results.setdefault(name, {})
        stats = manifest["stats"]
        steps = manifest["assemble"]
        if len(steps) == 1:
            source, obj = steps[0]
            detail = "%d bytes, %d lines, %d symbols" % (
                stats["code_bytes"], stats["lines"], stats["symbols"])
            median, peak = repeat(tools, directory, [args.asm, source, obj], args.runs)
            figures["asm"] = (median, peak)
            row(name, "Veskasm", detail, median, peak, "%d runs" % args.runs)
        else:
            # Many objects: each assembled once; the sum of the times.
            total, peak = 0.0, 0
            for source, obj in steps:
                wall, rss = measure(tools, directory, [args.asm, source, obj])
                total += wall
                peak = max(peak, rss)
            figures["asm"] = (total, peak)
            row(name, "Veskasm", "%d objects, %d bytes in all" % (len(steps), stats["code_bytes"]),
                total, peak, "sum of 1 run each")
        image, objects = manifest["link"]
        link_options = manifest.get("link_options", [])
        median, peak = repeat(tools, directory, [args.link] + link_options + [image] + objects, args.runs)
        figures["link"] = (median, peak)
        detail = "%d object%s" % (len(objects), "" if len(objects) == 1 else "s")
        if "publics" in stats:
            detail += ", %d public symbols" % stats["publics"]
        row(name, "Vesklink", detail, median, peak, "%d runs" % args.runs)
        if args.callgrind and name in ("full", "link128"):
            out_file = os.path.join(directory, "callgrind.out")
            if name == "full":
                figures["ir"] = instructions(directory, [args.asm, steps[0][0], steps[0][1]], out_file)
                what = "Veskasm full"
            else:
                figures["ir"] = instructions(directory, [args.link, image] + objects, out_file)
                what = "Vesklink link128"
            print("  callgrind: %s executes %s instructions (%s)"
                  % (what, format(figures["ir"], ","), out_file), flush=True)

    verdicts = []
    symbol_runs = [n for n in SYMBOL_COUNTS if "symbols%d" % n in results]
    if symbol_runs:
        print("\nScaling of the symbols workload (assembler, median)")
        base = results["symbols%d" % symbol_runs[0]]["asm"][0]
        for n in symbol_runs:
            t = results["symbols%d" % n]["asm"][0]
            print("  %6d symbols  %9.2f ms  %6.2fx" % (n, t * 1e3, t / base))
        if 1000 in symbol_runs and 16000 in symbol_runs:
            ratio = results["symbols16000"]["asm"][0] / results["symbols1000"]["asm"][0]
            verdicts.append(("16k/1k symbols time ratio %.2f (limit %.0f)" % (ratio, SYMBOL_RATIO_LIMIT),
                             ratio <= SYMBOL_RATIO_LIMIT))
    if "link32" in results and "link128" in results:
        t32 = results["link32"]["link"][0]
        t128 = results["link128"]["link"][0]
        ratio = t128 / t32
        print("\nScaling of the link (median)")
        print("  32 objects %.2f ms, 128 objects %.2f ms: %.2fx" % (t32 * 1e3, t128 * 1e3, ratio))
        verdicts.append(("link 128/32 objects time ratio %.2f (limit %.0f)" % (ratio, LINK_RATIO_LIMIT),
                         ratio <= LINK_RATIO_LIMIT))
    asm_peak = max(r["asm"][1] for r in results.values())
    verdicts.append(("assembler peak RSS %.1f MB on every workload (limit 16 MB)" % (asm_peak * 1024 / 1e6),
                     asm_peak <= ASM_RSS_LIMIT_KB))
    if "link128" in results:
        link_peak = results["link128"]["link"][1]
        verdicts.append(("linker peak RSS %.1f MB on link128 (limit 64 MB)" % (link_peak * 1024 / 1e6),
                         link_peak <= LINK_RSS_LIMIT_KB))
    print("\nLimits")
    for text, ok in verdicts:
        print("  %-4s %s" % ("ok" if ok else "FAIL", text))
    verdicts += targets(args, results)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)
    return all(ok for _, ok in verdicts)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--asm", required=True, help="the Veskasm to measure (its table beside it)")
    parser.add_argument("--link", required=True, help="the Vesklink to measure")
    parser.add_argument("--measure", required=True, help="the vesk_bench_measure launcher")
    parser.add_argument("--work", required=True, help="directory for the generated workloads")
    parser.add_argument("--runs", type=int, default=7, help="runs per measurement (default 7)")
    parser.add_argument("--only", default=",".join(WORKLOADS),
                        help="comma-separated workloads (default: all of %s)" % ",".join(WORKLOADS))
    parser.add_argument("--callgrind", action="store_true",
                        help="also count instructions of full and link128 under callgrind")
    parser.add_argument("--no-callgrind", action="store_true",
                        help="skip the instruction counts of the targets")
    parser.add_argument("--check", action="store_true",
                        help="exit with status 1 when a limit or a target is not met")
    parser.add_argument("--json", help="write the figures to this file")
    args = parser.parse_args()
    args.only = [w for w in args.only.split(",") if w]
    for w in args.only:
        if w not in WORKLOADS:
            parser.error("unknown workload %s" % w)
    for attr in ("asm", "link", "measure", "work"):
        setattr(args, attr, os.path.abspath(getattr(args, attr)))
    os.makedirs(args.work, exist_ok=True)
    try:
        ok = run(args)
    except Failure as e:
        print("bench: " + str(e), file=sys.stderr)
        return 2
    return 1 if args.check and not ok else 0


if __name__ == "__main__":
    sys.exit(main())
