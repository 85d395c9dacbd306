#!/usr/bin/env python3
"""Runs two builds of Veskasm on every file of a corpus directory and compares
what they print and write: the console output (the table path aside), the
exit status, the object, and with -l the listing, with -M the dependency file.

    compare_veskasm.py REFERENCE_VESKASM NEW_VESKASM CORPUS_DIR [PROJECT_DIR...]

Each input of the corpus is assembled as src.asm in a scratch directory of
its own, beside an inc.asm and a data.bin as the assembler fuzz target
provides them, three times: plain, with -l src.lst, and with -M src.d. Each
PROJECT_DIR is copied whole into a scratch directory, and each of its .asm
files assembled there the same three ways. Exits with status 1 and names the
inputs when anything differs."""
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

MODES = {"plain": [], "listing": ["-l", "src.lst"], "deps": ["-M", "src.d"]}
OUTPUTS = ("out.ovesk", "src.lst", "src.d")


def run(veskasm, source, mode, project=None, name="src.asm"):
    with tempfile.TemporaryDirectory(prefix="cmpasm") as work:
        if project is not None:
            shutil.copytree(project, work, dirs_exist_ok=True)
        else:
            with open(os.path.join(work, "src.asm"), "wb") as f:
                f.write(source)
            with open(os.path.join(work, "inc.asm"), "w") as f:
                f.write("k = 3\nlabel2: .db 1,2\n")
            with open(os.path.join(work, "data.bin"), "wb") as f:
                f.write(b"\x01\x02\x03\xff")
        result = subprocess.run([veskasm] + MODES[mode] + [name, "out.ovesk"], cwd=work,
                                capture_output=True, timeout=120)
        console = result.stdout.replace(os.path.dirname(veskasm).encode(), b"<bin>")
        files = {}
        for name in OUTPUTS:
            path = os.path.join(work, name)
            files[name] = open(path, "rb").read() if os.path.exists(path) else None
        leftovers = sorted(n for n in os.listdir(work) if n.startswith("$asmtmp$"))
        return result.returncode, console, result.stderr, files, leftovers


def compare(reference, new, path):
    project, name, source = None, "src.asm", None
    if isinstance(path, tuple):
        project, name = path
        path = os.path.join(project, name)
    else:
        with open(path, "rb") as f:
            source = f.read()
    differences = []
    for mode in MODES:
        a = run(reference, source, mode, project, name)
        b = run(new, source, mode, project, name)
        if a != b:
            what = [n for n, x, y in zip(("status", "console", "stderr", "files", "scratch"), a, b) if x != y]
            differences.append("%s %s: %s" % (os.path.basename(path), mode, ", ".join(what)))
    return differences


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    reference, new, corpus = (os.path.abspath(a) for a in sys.argv[1:4])
    projects = [os.path.abspath(a) for a in sys.argv[4:]]
    for program in (reference, new):
        if not os.path.exists(os.path.join(os.path.dirname(program), "veskinstr.tab")):
            sys.exit("no veskinstr.tab beside " + program)
    inputs = sorted(os.path.join(corpus, n) for n in os.listdir(corpus))
    for project in projects:
        inputs += [(project, n) for n in sorted(os.listdir(project)) if n.endswith(".asm")]
    differences = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        for found in pool.map(lambda p: compare(reference, new, p), inputs):
            differences += found
    for line in differences:
        print("differs:", line)
    print("%d inputs x %d modes compared, %d differences" % (len(inputs), len(MODES), len(differences)))
    sys.exit(1 if differences else 0)


if __name__ == "__main__":
    main()
