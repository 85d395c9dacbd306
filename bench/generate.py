#!/usr/bin/env python3
"""Deterministic generator of the benchmark workloads.

Every workload is written into a directory of its own together with a
manifest (manifest.json) that lists the assemblies to run (source, object)
and the link (image, objects, and the linker options in "link_options"
where a workload needs any). All sources and includes are named relative
to that directory, which is the working directory of every run.

Workloads:
  full     one object of about 16,000 code bytes: the image header, loads,
           ALU, calls and jumps to many routines, local labels with relative
           jumps, constants, .db/.dw tables and .pad
  symbols  N symbols, half of them labels and half constants, every one
           referenced
  lines    about 65,000 intermediate lines through a few #include'd files
  small    the smallest runs: a source of one `nop`, and two small objects
           (one calls a public routine of the other) linked together
  macros   E expansions of a ten-line macro (parameters and a private local
           label), or with written_out the same lines written out by hand
  link     K objects of just under 16,384 bytes each with public routines;
           object 0 (bank 0) calls into every other bank and refers to many
           routines there (far references), every other object refers to
           routines of bank 0

The same parameters always give the same bytes: the random choices come
from a fixed-seed generator of our own, never from the interpreter's.
"""

import argparse
import json
import os
import sys


class Rng:
    """xorshift32: small, fast and the same everywhere."""

    def __init__(self, seed):
        self.state = (seed * 2654435761 + 1) & 0xFFFFFFFF or 1

    def next(self):
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.state = x
        return x

    def below(self, n):
        return self.next() % n

    def pick(self, items):
        return items[self.below(len(items))]

    def chance(self, percent):
        return self.below(100) < percent


WORDS = ("the counter holds the value of the current frame while the loop walks "
         "through every entry of the table and stores the result in work memory "
         "before the next routine reads it back and compares it with the limit "
         "set by the caller so that the display and the sound channels stay in "
         "step with the timer interrupt").split()


class Ref:
    """A reference whose name is known only when the object is complete:
    `kind` is 'routine' or 'table', `value` a random number taken modulo the
    final count."""

    def __init__(self, kind, value, suffix=""):
        self.kind, self.value, self.suffix = kind, value, suffix


class ObjectSource:
    """Builds the source of one object and keeps count of its code bytes,
    intermediate lines and symbols."""

    def __init__(self, rng, prefix, bank_offset="", publics="half", externals=(),
                 comment_percent=25, tabs=False):
        self.rng = rng
        self.prefix = prefix
        self.bank_offset = bank_offset  # "+$4000" for code outside bank 0
        self.publics = publics
        self.externals = list(externals)
        self.comment_percent = comment_percent
        self.indent = "\t" if tabs else "    "
        self.parts = []  # lines: lists of str and Ref
        self.size = 0
        self.lines = 0
        self.symbols = 0
        self.routines = 0
        self.tables = 0
        self.locals = 0
        self.constants = {"reg": [], "var": [], "count": [], "mask": []}  # (name, value)
        self.constant_count = 0

    # -- output --------------------------------------------------------
    def line(self, *pieces, size=0, symbols=0):
        self.parts.append(list(pieces))
        self.size += size
        self.lines += 1
        self.symbols += symbols

    def ins(self, text, size, note=None):
        if note is None and self.rng.chance(self.comment_percent):
            note = self.sentence(3, 7)
        pieces = [self.indent] + (text if isinstance(text, list) else [text])
        if note:
            pieces.append(" ; " + note)
        self.line(*pieces, size=size)

    def sentence(self, low, high):
        n = low + self.rng.below(high - low + 1)
        start = self.rng.below(len(WORDS) - n)
        return " ".join(WORDS[start:start + n])

    def comment_block(self, count):
        for _ in range(count):
            kind = self.rng.below(10)
            if kind == 0:
                self.line("")
            elif kind == 1:
                self.line("; " + "-" * (20 + self.rng.below(50)))
            elif kind == 2:
                self.line(";" + self.indent + "ld a,b ; kept for reference")
            else:
                self.line("; " + self.sentence(4, 12))

    def render(self):
        out = []
        for pieces in self.parts:
            text = []
            for p in pieces:
                if isinstance(p, Ref):
                    if p.kind == "routine":
                        text.append(self.routine_name(p.value % self.routines) + p.suffix)
                    else:
                        text.append("%s_t%d%s" % (self.prefix, p.value % self.tables, p.suffix))
                else:
                    text.append(p)
            out.append("".join(text))
        return "\n".join(out) + "\n"

    def routine_name(self, index):
        return "%s_r%d" % (self.prefix, index)

    # -- references ----------------------------------------------------
    def routine(self):
        # Absolute references to our own labels outside bank 0 add $4000.
        return Ref("routine", self.rng.next(), self.bank_offset)

    def table(self):
        return Ref("table", self.rng.next(), self.bank_offset)

    def constant(self, kind):
        return self.rng.pick(self.constants[kind])[0]

    # -- pieces of a program ------------------------------------------
    def define_constants(self, count):
        """Hardware registers, work RAM variables, counts and masks; some
        counts defined from others. Every value fits the operand it goes to."""
        for _ in range(count):
            i = self.constant_count
            self.constant_count += 1
            kind = ("reg", "var", "count", "mask")[i % 4]
            name = "%s_%s%d" % (self.prefix, kind.upper(), i // 4)
            if kind == "reg":
                value = 0x40 + self.rng.below(0x30)
                text = "$%02X" % value
            elif kind == "var":
                value = 0xC000 + (2 * i) % 0x2000
                text = "$C000 + %d" % (value - 0xC000)
            elif kind == "count":
                step = 1 + self.rng.below(9)
                base = self.rng.pick(self.constants["count"]) if self.constants["count"] else None
                if base and base[1] + step <= 255 and self.rng.chance(40):
                    value = base[1] + step
                    text = "%s + %d" % (base[0], step)
                else:
                    value = 1 + self.rng.below(60)
                    text = str(value)
            else:
                value = self.rng.below(256)
                text = "%" + format(value, "08b")
            sep = self.rng.pick((" = ", "=", " = "))
            self.line(name, sep, text, symbols=1)
            self.constants[kind].append((name, value))

    def local(self, name):
        self.locals += 1
        self.line("@" + name + self.rng.pick((":", "")), symbols=1)

    def snippet_loop(self, n):
        self.ins("ld b," + self.constant("count"), 2)
        self.ins(["ld hl,", self.table()], 3)
        self.local("loop%d" % n)
        self.ins("ld a,(hl)", 1)
        self.ins(*self.rng.pick((("add a,b", 1), ("xor c", 1), ("and $0F", 2), ("or d", 1),
                                 ("sub a,e", 1), ("adc a,c", 1))))
        self.ins("cp %d" % self.rng.below(200), 2)
        self.ins("jr z,@skip%d" % n, 2)
        self.ins("ld (hl),a", 1)
        self.local("skip%d" % n)
        self.ins("inc hl", 1)
        self.ins("dec b", 1)
        self.ins("jr nz,@loop%d" % n, 2)

    def snippet_io(self, n):
        self.ins("ldh a,(%s)" % self.constant("reg"), 2)
        self.ins("and " + self.constant("mask"), 2)
        self.ins("ld (%s),a" % self.constant("var"), 3)
        self.ins("bit %d,a" % self.rng.below(8), 2)
        self.ins("jr z,@quiet%d" % n, 2)
        self.ins(["call ", self.routine()], 3)
        self.local("quiet%d" % n)
        self.ins("ld a,(%s)" % self.constant("var"), 3)
        self.ins("ldh (%s),a" % self.constant("reg"), 2)

    def snippet_math(self, n):
        self.ins("ld a,%d" % self.rng.below(256), 2)
        self.ins("ld c,a", 1)
        self.ins("ld d,%s" % self.constant("count"), 2)
        self.ins(self.rng.pick(("add a,c", "sub a,d", "adc a,d", "sbc a,e", "and c")), 1)
        self.ins(self.rng.pick(("swap a", "srl a", "rlc b", "res 2,a", "set 5,c")), 2)
        self.ins("cp 'A'" if self.rng.chance(20) else "cp $%02X" % self.rng.below(256), 2)
        self.ins(["call nc,", self.routine()], 3)
        self.ins("ld e,a", 1)

    def snippet_pointer(self, n):
        self.ins(["ld de,", self.table()], 3)
        self.ins("ld a,(de)", 1)
        self.ins("inc de", 1)
        self.ins("ld l,a", 1)
        self.ins("ld h,0", 2)
        self.ins("add hl,hl", 1)
        self.ins("add hl,de", 1)
        self.ins("ld a,(hl+)", 1)
        self.ins("ld (%s),a" % self.constant("var"), 3)

    def snippet_dispatch(self, n):
        self.ins("or a", 1)
        self.ins(["jp z,", self.routine()], 3)
        self.ins("dec a", 1)
        self.ins(["call z,", self.routine()], 3)
        self.ins("jr @done%d" % n, 2)
        self.ins(["call ", self.routine()], 3)
        self.local("done%d" % n)

    def snippet_external(self, n):
        name, how = self.rng.pick(self.externals)
        if how == "call":
            self.ins("call " + name, 4)
        elif how == "jp":
            self.ins("ld a,%d" % self.rng.below(16), 2)
            self.ins("jp " + name, 4)
        else:
            self.ins("ld hl," + name, 4)
            self.ins("ld a,(hl)", 1)

    def routine_body(self):
        index = self.routines
        self.routines += 1
        if self.rng.chance(30):
            self.comment_block(1 + self.rng.below(3))
        public = self.publics == "all" or (self.publics == "half" and (index < 32 or self.rng.chance(50)))
        self.line(self.routine_name(index), "::" if public else ":", size=0, symbols=1)
        self.ins("push bc", 1)
        snippets = [self.snippet_loop, self.snippet_io, self.snippet_math,
                    self.snippet_pointer, self.snippet_dispatch]
        if self.externals:
            snippets.append(self.snippet_external)
        for n in range(1 + self.rng.below(3)):
            self.rng.pick(snippets)(n)
        self.ins("pop bc", 1)
        if self.rng.chance(15):
            self.ins(["jp ", self.routine()], 3)
        else:
            self.ins(self.rng.pick(("ret", "ret", "ret", "reti")), 1)

    def data_table(self, count):
        self.line("%s_t%d:" % (self.prefix, self.tables), symbols=1)
        self.tables += 1
        left = count
        while left > 0:
            kind = self.rng.below(4)
            if kind == 0 and left >= 8:
                text = self.sentence(1, 3)[: left - 2]
                self.ins('.db "%s",0' % text, len(text) + 1, note="")
                left -= len(text) + 1
            elif kind == 1 and left >= 4:
                items = min(left // 2, 1 + self.rng.below(4))
                refs = []
                for i in range(items):
                    if i:
                        refs.append(", ")
                    refs.append(self.routine() if self.rng.chance(70) else self.table())
                self.ins([".dw "] + refs, 2 * items)
                left -= 2 * items
            else:
                items = min(left, 1 + self.rng.below(12))
                values = ",".join(self.rng.pick(("%d", "$%02X")) % self.rng.below(256)
                                  for _ in range(items))
                self.ins(".db " + values, items, note="")
                left -= items

    def fill_program(self, target):
        """Routines and tables up to exactly `target` code bytes."""
        while self.size < target - 96:
            if self.rng.chance(12) or self.tables == 0:
                self.data_table(4 + self.rng.below(24))
            else:
                self.routine_body()
        self.data_table(target - self.size)
        assert self.size == target, (self.size, target)

    def header(self, title, init=None):
        """The start of bank 0: the three far-reference handlers, the entry
        point and the image header."""
        p = self.prefix
        self.line("; bank 0: restart vectors, far-reference handlers, header")
        self.line(self.indent, ".pad $28", size=0x28)
        self.line("%s_farjp:" % p, symbols=1)
        self.ins("push hl", 1)
        self.ins("jp %s_farhandler" % p, 3)
        self.line(self.indent, ".pad $30", size=4)
        self.line("%s_farcall:" % p, symbols=1)
        self.ins("push hl", 1)
        self.ins("jp %s_farhandler" % p, 3)
        self.line(self.indent, ".pad $38", size=4)
        self.line("%s_farld:" % p, symbols=1)
        self.ins("push hl", 1)
        self.ins("jp %s_farhandler" % p, 3)
        self.line(self.indent, ".pad $100", size=0x100 - 0x3C)
        self.ins("nop", 1, note="entry point")
        self.ins("jp %s_start" % p, 3)
        self.ins(".dbs $30", 0x30, note="logo")
        name = (title.upper() + " " * 16)[:15]
        self.ins('.db "%s"' % name, 15, note="title")
        self.line(self.indent, ".pad $147", size=0x147 - 0x143)
        self.ins(".db 1", 1, note="simple bank controller")
        self.ins(".db 0,0,0,0,0,0,0,0", 8, note="size code, checksums: written by the linker")
        self.line("%s_start:" % p, symbols=1)
        self.ins("di", 1)
        self.ins("ld sp,$FFFE", 3)
        self.ins(["call ", init or self.routine()], 3)
        self.ins("ei", 1)
        self.line("%s_idle:" % p, symbols=1)
        self.ins("halt", 1)
        self.ins("jr %s_idle" % p, 2)
        self.line("%s_farhandler:" % p, symbols=1)
        self.ins("ld a,l", 1)
        self.ins("ld ($2000),a", 3, note="select the bank")
        self.ins("pop hl", 1)
        self.ins("ret", 1)
        assert self.size == 0x161, hex(self.size)


def declare_externals(src, names):
    for name, _ in names:
        src.line(src.indent, ".ext ", name)


# -- workloads ---------------------------------------------------------

def gen_full(out, code_bytes):
    rng = Rng(1)
    src = ObjectSource(rng, "m", publics="half")
    src.line("; full: one object with a realistic mix of statements")
    src.define_constants(160)
    src.header("vesk bench")
    src.fill_program(code_bytes)
    write(out, "full.asm", src.render())
    return {"assemble": [["full.asm", "full.ovesk"]],
            "link": ["full.vesk", ["full.ovesk"]],
            "stats": stats(src)}


def gen_symbols(out, count):
    """`count` symbols: count/2 labels, each followed by a relative jump to
    the label before it, and count/2 constants, each defined from the one
    before it and two labels. Every symbol is referenced."""
    labels = count // 2
    constants = count - labels
    lines = ["; symbols: %d labels and %d constants" % (labels, constants),
             "    ld hl,lbl_0",
             "lbl_0:",
             "    nop"]
    for i in range(1, labels):
        lines.append("lbl_%d: jr lbl_%d" % (i, i - 1))
    lines.append("cst_0 = 7")
    for i in range(1, constants):
        a, b = i % labels, (i - 1) % labels
        lines.append("cst_%d = lbl_%d - lbl_%d + cst_%d" % (i, max(a, b), min(a, b), i - 1))
    lines.append("    ld de,cst_%d" % (constants - 1))
    lines.append("    ret")
    name = "symbols%d" % count
    write(out, name + ".asm", "\n".join(lines) + "\n")
    size = 3 + 1 + 2 * (labels - 1) + 3 + 1
    return {"assemble": [[name + ".asm", name + ".ovesk"]],
            "link": [name + ".vesk", [name + ".ovesk"]],
            # Code from the start, no image header: the linker writes its
            # fields over the code only when told to.
            "link_options": ["--overwrite-header"],
            "stats": {"code_bytes": size, "lines": len(lines), "symbols": count}}


def gen_lines(out, total_lines):
    """A program of `total_lines` intermediate lines, most of them commentary,
    spread over an equates file and three code files included by the main
    file. Constants take a line each; code stays under one bank."""
    rng = Rng(3)
    parts = []
    equates = ObjectSource(rng, "q", comment_percent=50, tabs=True)
    equates.comment_block(8)
    equates.define_constants(4)
    while equates.lines < total_lines // 6:
        equates.define_constants(4)
        equates.comment_block(rng.below(4))
    parts.append(("lines_equ.inc", equates))

    main_lines = ["; lines: the main file includes the others",
                  "#define BENCH 1",
                  '#include "lines_equ.inc"',
                  "#include <lines_a.inc>",
                  '#include "lines_b.inc"',
                  "#include lines_c.inc",
                  "    ret"]
    main_intermediate = 3  # lines without '#'
    budget = total_lines - equates.lines - main_intermediate
    code_files = ("lines_a.inc", "lines_b.inc", "lines_c.inc")
    # 15,000 code bytes for 65,000 lines, fewer for fewer.
    code_bytes = max(200, 15000 * total_lines // 65000 // len(code_files))
    size = 1
    for i, name in enumerate(code_files):
        src = ObjectSource(rng, "c%d" % i, publics="half", comment_percent=60, tabs=(i == 1))
        src.constants = equates.constants
        src.constant_count = equates.constant_count
        share = budget // (len(code_files) - i)
        # Commentary around every routine, so that the code bytes of the
        # file land at its share of the lines.
        while src.size < code_bytes - 96:
            src.comment_block(12 + rng.below(20))
            if rng.chance(10) or src.tables == 0:
                src.data_table(4 + rng.below(20))
            else:
                src.routine_body()
        src.data_table(code_bytes - src.size)
        if src.lines > share:
            raise SystemExit("lines: code of %s needs more than %d lines" % (name, share))
        src.comment_block(share - src.lines)
        budget -= src.lines
        size += src.size
        parts.append((name, src))
    for name, src in parts:
        write(out, name, src.render())
    write(out, "lines.asm", "\n".join(main_lines) + "\n")
    total = main_intermediate + sum(src.lines for _, src in parts)
    return {"assemble": [["lines.asm", "lines.ovesk"]],
            "link": ["lines.vesk", ["lines.ovesk"]],
            "link_options": ["--overwrite-header"],  # no image header, as above
            "stats": {"code_bytes": size, "lines": total,
                      "symbols": sum(src.symbols for _, src in parts),
                      "files": len(parts) + 1}}


def gen_link(out, objects, object_bytes):
    """`objects` objects of close to `object_bytes` bytes each. Every name of
    object k starts with its number; its first 32 routines are public, so
    that the others may reference them without knowing more of it."""
    steps = []
    publics = 0
    total_bytes = 0
    for k in range(objects):
        rng = Rng(1000 + k)
        prefix = "o%03d" % k
        if k == 0:
            others = ["o%03d_r%d" % (j, rng.below(32)) for j in range(1, objects) for _ in range(2)]
            externals = [(n, rng.pick(("call", "call", "jp", "ld"))) for n in dict.fromkeys(others)]
            src = ObjectSource(rng, prefix, publics="half", externals=externals)
            bank_entries = others[::2]  # one routine of every other bank
        else:
            names = list(dict.fromkeys("o000_r%d" % rng.below(32) for _ in range(24)))
            externals = [(n, rng.pick(("call", "call", "jp", "ld"))) for n in names]
            src = ObjectSource(rng, prefix, bank_offset="+$4000", publics="half",
                               externals=externals)
        src.line("; object %d of %d" % (k, objects))
        declare_externals(src, externals)
        src.define_constants(40)
        if k == 0:
            src.header("vesk link", init="%s_init" % prefix)
            # Start-up calls one routine of every other bank: far calls.
            src.line("%s_init:" % prefix, symbols=1)
            for name in bank_entries:
                src.ins("call " + name, 4)
            src.ins("ret", 1)
        # Just under a bank, so that each object opens a bank of its own.
        src.fill_program(object_bytes - rng.below(64))
        name = "obj%03d" % k
        write(out, name + ".asm", src.render())
        steps.append([name + ".asm", name + ".ovesk"])
        publics += sum(1 for p in src.parts if len(p) == 2 and p[1] == "::")
        total_bytes += src.size
    return {"assemble": steps,
            "link": ["link%d.vesk" % objects, [o for _, o in steps]],
            "stats": {"objects": objects, "code_bytes": total_bytes, "publics": publics}}


def gen_small(out):
    """A source of one `nop`, and two small objects for a link: the first
    calls a public routine of the second through an external symbol."""
    write(out, "nop.asm", "    nop\n")
    write(out, "caller.asm", ".ext helper\nstart:: nop\n    call helper\n    ret\n")
    write(out, "helper.asm", "helper:: ld a,1\n    ret\n")
    return {"assemble": [["nop.asm", "nop.ovesk"], ["caller.asm", "caller.ovesk"],
                         ["helper.asm", "helper.ovesk"]],
            "link": ["small.vesk", ["caller.ovesk", "helper.ovesk"]],
            "stats": {"code_bytes": 1 + 6 + 3, "lines": 7, "symbols": 3}}


MACRO_BODY = (
    "        ld a,{src}",
    "        add a,{n}",
    "        ld {dst},a",
    "@again: dec {dst}",
    "        jr nz,@again",
    "        inc {src}",
    "        xor a",
    "        or {dst}",
    "        and {src}",
    "        nop",
)
MACRO_BYTES = 12  # of one expansion


def gen_macros(out, expansions, written_out):
    """`expansions` invocations of a ten-line macro, each under a top-level
    label of its own; with `written_out`, the same lines written out by hand
    instead (the private label then is the plain local label)."""
    registers = ("b", "c", "d", "e", "h", "l")
    lines = []
    if not written_out:
        lines.append("        .macro step src, dst, n")
        lines.extend(line.format(src="src", dst="dst", n="n") for line in MACRO_BODY)
        lines.append("        .endm")
    for i in range(expansions):
        src, dst, n = registers[i % 6], registers[(i + 1) % 6], i % 64
        if written_out:
            body = [line.format(src=src, dst=dst, n=n) for line in MACRO_BODY]
            lines.append(("r%d:" % i).ljust(8) + body[0].lstrip())
            lines.extend(body[1:])
        else:
            lines.append("r%d: step %s, %s, %d" % (i, src, dst, n))
    name = "flat" if written_out else "macros"
    write(out, name + ".asm", "\n".join(lines) + "\n")
    return {"assemble": [[name + ".asm", name + ".ovesk"]],
            "link": [name + ".vesk", [name + ".ovesk"]],
            "link_options": ["--overwrite-header"],  # no image header, as in symbols
            "stats": {"code_bytes": expansions * MACRO_BYTES, "lines": len(lines),
                      "symbols": 2 * expansions}}


def stats(src):
    return {"code_bytes": src.size, "lines": src.lines, "symbols": src.symbols}


def write(directory, name, text):
    with open(os.path.join(directory, name), "w", newline="\n") as f:
        f.write(text)


def generate(workload, out, **params):
    """Writes one workload into `out` (created) and its manifest; returns the
    manifest."""
    os.makedirs(out, exist_ok=True)
    if workload == "full":
        manifest = gen_full(out, params.get("code_bytes", 16000))
    elif workload == "symbols":
        manifest = gen_symbols(out, params.get("count", 16000))
    elif workload == "lines":
        manifest = gen_lines(out, params.get("lines", 65000))
    elif workload == "small":
        manifest = gen_small(out)
    elif workload == "link":
        manifest = gen_link(out, params.get("objects", 128), params.get("object_bytes", 16383))
    elif workload == "macros":
        manifest = gen_macros(out, params.get("expansions", 1000), params.get("written_out", False))
    else:
        raise ValueError("unknown workload " + workload)
    manifest["workload"] = workload
    with open(os.path.join(out, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1)
    return manifest


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("workload", choices=("full", "symbols", "lines", "small", "link", "macros"))
    parser.add_argument("out", help="directory to write into")
    parser.add_argument("--code-bytes", type=int, default=16000, help="full: code bytes")
    parser.add_argument("--count", type=int, default=16000, help="symbols: number of symbols")
    parser.add_argument("--lines", type=int, default=65000, help="lines: intermediate lines")
    parser.add_argument("--objects", type=int, default=128, help="link: number of objects")
    parser.add_argument("--object-bytes", type=int, default=16383,
                        help="link: largest code size of one object")
    parser.add_argument("--expansions", type=int, default=1000, help="macros: number of expansions")
    parser.add_argument("--written-out", action="store_true", help="macros: the lines written out by hand")
    args = parser.parse_args()
    manifest = generate(args.workload, args.out, code_bytes=args.code_bytes, count=args.count,
                        lines=args.lines, objects=args.objects, object_bytes=args.object_bytes,
                        expansions=args.expansions, written_out=args.written_out)
    json.dump(manifest["stats"], sys.stdout)
    print()


if __name__ == "__main__":
    main()
