"""The codes of decorated type names the plug-in, the reader and the page share (generated from rules/class_name_codes.tsv by rules/generate.py: edit those, not this)."""

PRIMITIVE = {
    'C': 'signed char',
    'D': 'char',
    'E': 'unsigned char',
    'F': 'short',
    'G': 'unsigned short',
    'H': 'int',
    'I': 'unsigned int',
    'J': 'long',
    'K': 'unsigned long',
    'M': 'float',
    'N': 'double',
    'O': 'long double',
    'X': 'void',
}
EXTENDED = {
    'D': '__int8',
    'E': 'unsigned __int8',
    'F': '__int16',
    'G': 'unsigned __int16',
    'H': '__int32',
    'I': 'unsigned __int32',
    'J': '__int64',
    'K': 'unsigned __int64',
    'N': 'bool',
    'Q': 'char8_t',
    'S': 'char16_t',
    'U': 'char32_t',
    'W': 'wchar_t',
}
INDIRECTION = {
    'P': '*',
    'Q': '* const',
    'R': '* volatile',
    'S': '* const volatile',
    'A': '&',
    '$$Q': '&&',
}
REFERENT = {
    'A': '',
    'B': 'const',
    'C': 'volatile',
    'D': 'const volatile',
}
TAG = {
    'V': 'class',
    'U': 'struct',
    'T': 'union',
    'W': 'enum',
}
