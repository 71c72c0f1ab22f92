#!/usr/bin/env python3
"""check_pe_tables.py <objdump> <dll>: the DLL imports from Windows system DLLs only (no runtime
DLL of the tool chain, nothing of ours) and exports exactly one name, Zelvin."""
import re
import subprocess
import sys

SYSTEM_DLLS = {
    'kernel32.dll', 'user32.dll', 'gdi32.dll', 'advapi32.dll', 'msvcrt.dll', 'ntdll.dll', 'psapi.dll',
    'shell32.dll', 'ole32.dll', 'oleaut32.dll', 'ws2_32.dll', 'ucrtbase.dll', 'version.dll', 'shlwapi.dll',
}


def main():
    objdump, dll = sys.argv[1], sys.argv[2]
    text = subprocess.run([objdump, '-p', dll], check=True, capture_output=True, text=True).stdout
    imports = re.findall(r'^\s*DLL Name: (\S+)\s*$', text, re.M)
    exports = []
    lines = text.splitlines()
    if '[Ordinal/Name Pointer] Table' in lines:
        for line in lines[lines.index('[Ordinal/Name Pointer] Table') + 1:]:
            m = re.match(r'^\s*\[\s*\d+\]\s+(\S+)\s*$', line)
            if not m:
                break
            exports.append(m.group(1))
    problems = []
    if not imports:
        problems.append('no import table found')
    foreign = [name for name in imports
               if name.lower() not in SYSTEM_DLLS and not name.lower().startswith('api-ms-win-')]
    if foreign:
        problems.append('imports from non-system DLLs: ' + ', '.join(foreign))
    if exports != ['Zelvin']:
        problems.append('exports %s, want exactly [Zelvin]' % exports)
    print('imports: %s\nexports: %s' % (', '.join(imports), ', '.join(exports) or '(none)'))
    for p in problems:
        print('FAIL: ' + p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
