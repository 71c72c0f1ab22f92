#!/usr/bin/env python3
"""Compares the hooking engine's length decoder (tools/x86len, run under Wine) with GNU objdump
over the .text of 32-bit PE DLLs that nobody here wrote (Wine's own).

objdump disassembles each .text linearly; x86len decodes at each offset where objdump found an
instruction and must find the same length there; where objdump gives up ("(bad)" anywhere in its text, ".byte"),
x86len must reject the bytes too. objdump shows fwait (9B) and the x87 instruction after it as
one instruction; the processor, and so the decoder, sees two: such a pair agrees when x86len
finds fwait (with any prefixes before it) and then the rest. Prints the number of instructions checked and every
disagreement; exits 1 on any.

With --random-slots N it also checks N random instruction shapes (VEX and EVEX among them, which
compiled DLLs seldom hold): every instruction objdump decodes there must have its length.

usage: x86len_vs_objdump.py --wine-run WINE_RUN --x86len X86LEN_EXE [--objdump OBJDUMP]
                            [--random-slots N [--seed S]] DLL...
"""
import argparse
import concurrent.futures
import os
import random
import re
import struct
import subprocess
import sys
import tempfile


def text_section(path):
    """The raw bytes of a PE file's .text section (its virtual size, not its padded file size)."""
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError(f"{path}: not a PE file")
    machine, sections, _, _, _, optional_size = struct.unpack_from("<HHIIIH", data, pe + 4)
    if machine != 0x14C:
        raise ValueError(f"{path}: not a 32-bit x86 image")
    table = pe + 24 + optional_size
    for i in range(sections):
        s = table + 40 * i
        name = data[s:s + 8].rstrip(b"\0")
        vsize, _, raw_size, raw_ptr = struct.unpack_from("<IIII", data, s + 8)
        if name == b".text":
            return data[raw_ptr:raw_ptr + min(vsize or raw_size, raw_size)]
    raise ValueError(f"{path}: no .text section")


LINE = re.compile(r"^\s*([0-9a-f]+):\t((?:[0-9a-f]{2} )+)\s*\t?(.*)$")


def objdump_insns(objdump, raw):
    """(offset, length, text) of each instruction objdump finds in a raw code file."""
    out = run_tool([objdump, "-D", "-b", "binary", "-m", "i386", "-M", "i386", "--insn-width=16", raw])
    insns = []
    for line in out.splitlines():
        m = LINE.match(line)
        if m:
            insns.append((int(m.group(1), 16), len(m.group(2).split()), m.group(3).strip()))
    return insns


def x86len_lengths(wine_run, x86len, raw, offsets):
    """x86len's length at each offset (0: not an instruction)."""
    request = "".join(f"{o:x}\n" for o in offsets)
    command = [wine_run, x86len, "--at", "Z:" + raw.replace("/", "\\")]
    out = run_tool(command, request)
    lengths = {}
    for line in out.split("\n"):
        fields = line.split()
        if len(fields) != 2:
            if line:
                raise ToolFailed(command, f"answered with a line that is no 'offset length': {line[:80]!r}")
            continue
        lengths[int(fields[0], 16)] = int(fields[1])
    # An answer cut short (the process killed, or its output lost) would read as lengths of
    # "nothing", disagreements that are none.
    missing = [o for o in offsets if o not in lengths]
    if missing:
        raise ToolFailed(command, f"answered {len(offsets) - len(missing)} of the {len(offsets)} offsets asked "
                                  f"(the first unanswered: {missing[0]:#x})")
    return lengths


class ToolFailed(Exception):
    """A tool that did not do its part: the comparison cannot be trusted, and says why."""

    def __init__(self, command, why, stderr=""):
        tail = "\n".join(stderr.strip().splitlines()[-10:])
        super().__init__(f"{os.path.basename(command[1] if 'wine' in command[0] else command[0])}: {why}"
                         + (f"\n  its standard error ends:\n{tail}" if tail else ""))


def run_tool(command, stdin=None):
    """The standard output of a command that must succeed."""
    try:
        done = subprocess.run(command, input=stdin, capture_output=True, text=True)
    except OSError as e:
        raise ToolFailed(command, f"could not be started: {e}")
    if done.returncode != 0:
        raise ToolFailed(command, f"exit code {done.returncode}", done.stderr)
    return done.stdout


PREFIXES = {0x66, 0x67, 0xF2, 0xF3, 0xF0, 0x2E, 0x3E, 0x26, 0x64, 0x65, 0x36}


def fwait_splits(code, offset, length):
    """Where the processor's instructions start inside an instruction objdump shows: objdump folds
    each [prefixes] fwait (9B) into what follows it, the processor runs it on its own. Returns
    the start offsets, the first one being offset itself."""
    starts, pos, end = [offset], offset, offset + length
    while True:
        q = pos
        while q < end and code[q] in PREFIXES:
            q += 1
        if q >= end - 1 or code[q] != 0x9B:
            return starts
        pos = q + 1
        starts.append(pos)


def fwait_pair(code, offset, length, text, ours):
    """Whether the decoder's instructions tile an objdump instruction that folds fwaits in."""
    starts = fwait_splits(code, offset, length)
    if len(starts) == 1:
        return False
    for a, b in zip(starts, starts[1:]):
        if ours.get(a) != b - a:
            return False
    last, rest = starts[-1], code[starts[-1]:offset + length]
    # "data16 fwait": fwait followed by the prefix of something objdump could not decode
    if text.endswith("fwait") and all(b in PREFIXES for b in rest):
        return True
    # objdump hands a 66 or 67 prefix before fwait on to the instruction after it, changing its
    # length; the processor spends it on the fwait
    if any(b in (0x66, 0x67) for b in code[offset:last]):
        return True
    return ours.get(last) == offset + length - last


def random_instructions(seed, slots):
    """16-byte slots, each starting with a random instruction shape: prefixes, then an opcode of
    the one-byte, 0F, 0F 38 or 0F 3A map, or a VEX or EVEX lead-in, then random bytes. It reaches
    encodings that compiled code rarely holds; objdump decodes whatever follows too."""
    rng = random.Random(seed)
    prefixes = [0x66, 0x67, 0xF2, 0xF3, 0xF0, 0x2E, 0x3E, 0x26, 0x64, 0x65, 0x36]
    out = bytearray()
    for _ in range(slots):
        b = bytearray(rng.choice(prefixes) for _ in range(rng.choice([0, 0, 0, 1, 1, 2])))
        kind = rng.randrange(8)
        if kind < 3:
            b.append(rng.randrange(256))
        elif kind < 6:
            b += bytes([0x0F] + [[], [0x38], [0x3A]][kind - 3] + [rng.randrange(256)])
        elif kind == 6 and rng.random() < 0.5:
            b += bytes([0xC5, 0xC0 | rng.randrange(64), rng.randrange(256)])
        elif kind == 6:
            b += bytes([0xC4, 0xC0 | rng.choice([0x00, 0x20]) | rng.choice([1, 2, 3]), rng.randrange(256),
                        rng.randrange(256)])
        else:
            b += bytes([0x62, 0xC0 | rng.randrange(4) << 4 | rng.choice([1, 2, 3, 5, 6]), rng.randrange(256) | 0x04,
                        rng.randrange(256) | 0x08, rng.randrange(256)])
        b += bytes(rng.randrange(256) for _ in range(16))
        out += b[:16]
    return bytes(out)


def compare(name, code, tmp, args, strict=True):
    """(instructions checked, how many objdump rejects, disagreements) for one piece of code.
    Not strict: where objdump rejects bytes, x86len may decode them (random bytes hit opcodes
    the decoder does not list as undefined; their length is not checked)."""
    if code is None:
        try:
            code = text_section(name)
        except ValueError as e:
            print(f"skipped {e}", flush=True)
            return 0, 0, 0, []
    raw = os.path.join(tmp, os.path.basename(name) + ".text")
    with open(raw, "wb") as f:
        f.write(code)
    theirs = [i for i in objdump_insns(args.objdump, raw) if i[0] + i[1] <= len(code)]
    offsets = {o for i in theirs for o in fwait_splits(code, i[0], i[1])}
    ours = x86len_lengths(args.wine_run, args.x86len, raw, sorted(offsets))
    os.remove(raw)
    bad, lenient, disagreements = 0, 0, []
    for offset, length, text in theirs:
        got = ours.get(offset)
        if "(bad)" in text or text.startswith(".byte"):
            bad += 1
            if got and strict:
                disagreements.append((name, offset, code[offset:offset + 15], length, got, text))
            elif got:
                lenient += 1
        elif got != length and not fwait_pair(code, offset, length, text, ours):
            disagreements.append((name, offset, code[offset:offset + max(length, 1)], length, got, text))
    if not strict:
        print(f"{name}: x86len decodes {lenient} of the {bad} byte strings objdump rejects", flush=True)
    return len(code), len(theirs), bad, disagreements


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--wine-run", required=True)
    ap.add_argument("--x86len", required=True)
    ap.add_argument("--objdump", default="objdump")
    ap.add_argument("--show", type=int, default=40, help="disagreements to print")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--random-slots", type=int, default=0, help="also check this many random instruction shapes")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("dlls", nargs="*")
    args = ap.parse_args()

    try:
        return compare_all(args)
    except ToolFailed as e:
        print(f"x86len_vs_objdump: cannot compare: {e}", flush=True)
        return 1


def compare_all(args):
    checked = bad = code_bytes = 0
    disagreements = []
    with tempfile.TemporaryDirectory() as tmp, concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        if args.random_slots:
            code = random_instructions(args.seed, args.random_slots)
            _, n, b, d = compare("random", code, tmp, args, strict=False)
            disagreements += d
            print(f"random shapes (seed {args.seed}): {n} instructions objdump decodes, {n - b} checked, "
                  f"{len(d)} disagreements", flush=True)
        for dll, (size, n, b, d) in zip(args.dlls, pool.map(lambda dll: compare(dll, None, tmp, args), args.dlls)):
            checked += n
            bad += b
            code_bytes += size
            disagreements += d
            print(f"{os.path.basename(dll)}: {size} bytes of .text, {n} instructions, {len(d)} disagreements",
                  flush=True)

    for dll, offset, raw_bytes, length, got, text in disagreements[:args.show]:
        print(f"DISAGREE {os.path.basename(dll)}+{offset:#x}: {raw_bytes.hex(' ')}  objdump {length} ({text})"
              f"  x86len {got if got is not None else 'nothing'}")
    print(f"checked {checked} instructions ({bad} that objdump rejects) in {code_bytes} bytes of .text of "
          f"{len(args.dlls)} DLLs: {len(disagreements)} disagreements")
    return 1 if disagreements else 0


if __name__ == "__main__":
    sys.exit(main())
