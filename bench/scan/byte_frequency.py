#!/usr/bin/env python3
"""Prints the scanner's byte-frequency table: how often each byte value occurs in 32-bit x86
code, measured on the executable sections of the PE files given (e.g. Wine's i386 DLLs), scaled
to parts per 65536 and clamped to at least 1."""
import struct
import sys


def code_bytes(path):
    with open(path, 'rb') as f:
        data = f.read()
    if data[:2] != b'MZ':
        return b''
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    if data[pe:pe + 4] != b'PE\0\0' or struct.unpack_from('<H', data, pe + 4)[0] != 0x14C:
        return b''
    sections, opt_size = struct.unpack_from('<H', data, pe + 6)[0], struct.unpack_from('<H', data, pe + 20)[0]
    out = bytearray()
    at = pe + 24 + opt_size
    for i in range(sections):
        vsize, _, raw_size, raw_ptr = struct.unpack_from('<IIII', data, at + 40 * i + 8)
        flags = struct.unpack_from('<I', data, at + 40 * i + 36)[0]
        if flags & 0x20000000:  # IMAGE_SCN_MEM_EXECUTE
            out += data[raw_ptr:raw_ptr + min(vsize or raw_size, raw_size)]
    return bytes(out)


counts = [0] * 256
for path in sys.argv[1:]:
    for b in code_bytes(path):
        counts[b] += 1
total = sum(counts)
scaled = [max(1, round(c * 65536 / total)) for c in counts]
print(f'// {total} bytes of code from {len(sys.argv) - 1} files')
for row in range(0, 256, 16):
    print('    ' + ', '.join(f'{v:5d}' for v in scaled[row:row + 16]) + ',')
