#!/usr/bin/env python3
"""Compares the hooking engine's length decoder (tools/x86len, run under Wine) with GNU objdump
over the .text of 32-bit PE DLLs that nobody here wrote (Wine's own).

objdump disassembles each .text linearly; x86len decodes at each offset where objdump found an
instruction and must find the same length there; where objdump gives up ("(bad)", ".byte"),
x86len must reject the bytes too. objdump shows fwait (9B) and the x87 instruction after it as
one instruction; the processor, and so the decoder, sees two: such a pair agrees when x86len
finds 1 byte and then the rest. Prints the number of instructions checked and every
disagreement; exits 1 on any.

usage: x86len_vs_objdump.py --wine-run WINE_RUN --x86len X86LEN_EXE [--objdump OBJDUMP] DLL...
"""
import argparse
import concurrent.futures
import os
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
    out = subprocess.run([objdump, "-D", "-b", "binary", "-m", "i386", "-M", "i386", "--insn-width=16", raw],
                         check=True, capture_output=True, text=True).stdout
    insns = []
    for line in out.splitlines():
        m = LINE.match(line)
        if m:
            insns.append((int(m.group(1), 16), len(m.group(2).split()), m.group(3).strip()))
    return insns


def x86len_lengths(wine_run, x86len, raw, offsets):
    """x86len's length at each offset (0: not an instruction)."""
    request = "".join(f"{o:x}\n" for o in offsets)
    out = subprocess.run([wine_run, x86len, "--at", "Z:" + raw.replace("/", "\\")], input=request, check=True,
                         capture_output=True, text=True).stdout
    lengths = {}
    for line in out.split("\n"):
        if line:
            offset, length = line.split()
            lengths[int(offset, 16)] = int(length)
    return lengths


def compare(dll, tmp, args):
    """(instructions checked, how many objdump rejects, disagreements) for one DLL."""
    try:
        code = text_section(dll)
    except ValueError as e:
        print(f"skipped {e}", flush=True)
        return 0, 0, 0, []
    raw = os.path.join(tmp, os.path.basename(dll) + ".text")
    with open(raw, "wb") as f:
        f.write(code)
    theirs = [i for i in objdump_insns(args.objdump, raw) if i[0] + i[1] <= len(code)]
    offsets = {i[0] for i in theirs} | {i[0] + 1 for i in theirs if code[i[0]] == 0x9B}
    ours = x86len_lengths(args.wine_run, args.x86len, raw, sorted(offsets))
    os.remove(raw)
    bad, disagreements = 0, []
    for offset, length, text in theirs:
        got = ours.get(offset)
        if text.startswith("(bad)") or text.startswith(".byte"):
            bad += 1
            if got:
                disagreements.append((dll, offset, code[offset:offset + 15], length, got, text))
        elif got != length and not (code[offset] == 0x9B and got == 1 and ours.get(offset + 1) == length - 1):
            disagreements.append((dll, offset, code[offset:offset + max(length, 1)], length, got, text))
    return len(code), len(theirs), bad, disagreements


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--wine-run", required=True)
    ap.add_argument("--x86len", required=True)
    ap.add_argument("--objdump", default="objdump")
    ap.add_argument("--show", type=int, default=40, help="disagreements to print")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("dlls", nargs="+")
    args = ap.parse_args()

    checked = bad = code_bytes = 0
    disagreements = []
    with tempfile.TemporaryDirectory() as tmp, concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for dll, (size, n, b, d) in zip(args.dlls, pool.map(lambda dll: compare(dll, tmp, args), args.dlls)):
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
