"""How the replay reads event orders that the session fixture does not show, one small journal each."""
import unittest

from support import Scratch, summary

HEADER = 'address\tlength\tsite\tclass\tadded\tregistered\tregister_failed\tremoved\tobject_id\tgeneration'
A, B, C, D = '0x00c00000', '0x00d00000', '0x00e00000', '0x00f00000'


def alloc(address, length):
    return '%s\tALLOC\tlength=%s' % (address, length)


def add(address, cls='.?AVScriptObject@@'):
    return '%s\tSimObject::onAdd\t%s' % (address, cls)


def register(address, result, seen=1):
    return '%s\tSimObject::registerObject\tresult=%d\tseen=%d' % (address, result, seen)


def remove(address):
    return '%s\tSimObject::onRemove' % address


def dealloc(address):
    return '%s\tDEALLOC' % address


def row(address, length, site='zelvin_host.exe+0x10'):
    return '%s\t%d\t%s\t\t0\t0\t0\t0\t0\t0' % (address, length, site)


def field(s, path):
    for key in path.split('.'):
        s = s[key]
    return s


# (what, journal lines, registry rows or None, {summary field: value})
CASES = [
    ('an object taken out and registered again is an object again',
     [alloc(A, 72), add(A), register(A, 1), remove(A), add(A), register(A, 1)], None,
     {'leaks.by_state': [{'state': 'object', 'blocks': 1, 'bytes': 72}], 'objects_not_removed.objects': 1}),
    ('an object registered again without an onAdd of its own is an object again',
     [alloc(A, 72), add(A), register(A, 1), remove(A), register(A, 1)], None,
     {'leaks.by_state': [{'state': 'object', 'blocks': 1, 'bytes': 72}], 'objects_not_removed.objects': 1}),
    ('a refused registration that later succeeds leaves an object, not a kept refusal',
     [alloc(A, 72), add(A), register(A, 0), register(A, 1)], None,
     {'leaks.by_state': [{'state': 'object', 'blocks': 1, 'bytes': 72}], 'objects_not_removed.objects': 1,
      'refused.registrations': 1, 'refused.kept': 0}),
    ('an onAdd followed by a refused registration did not add the object',
     [alloc(A, 64), add(A, '.?AVRefused@@'), register(A, 0)], None,
     {'leaks.by_state': [{'state': 'refused', 'blocks': 1, 'bytes': 64}], 'objects_not_removed.objects': 0,
      'refused': {'registrations': 1, 'kept': 1,
                  'by_class': [{'class': '.?AVRefused@@', 'readable': 'Refused', 'count': 1}]}}),
    ('an object removed, then its block freed, is neither a leak nor a live object',
     [alloc(A, 72), add(A), register(A, 1), remove(A), dealloc(A)], None,
     {'leaks.blocks': 0, 'objects_not_removed.objects': 0, 'peak': {'bytes': 72, 'line': 1}}),
    ('an allocation at a live address replaces the block whose release went unrecorded',
     [alloc(A, 100), alloc(A, 50)], None,
     {'window.unrecorded_releases': 1, 'leaks.bytes': 50, 'peak': {'bytes': 100, 'line': 1}}),
    ('a request of 2 GiB or more, printed negative, counts as its unsigned length',
     [alloc(A, -2147483648)], None,
     {'window.allocated_bytes': 2147483648, 'peak.bytes': 2147483648}),
    ('a registry block at an address the window frees was allocated after it, not before',
     [alloc(A, 150), dealloc(B), alloc(C, 100)], [row(A, 150), row(B, 200), row(C, 100), row(D, 1000)],
     {'peak': {'bytes': 1250, 'line': 3}, 'window.freed_allocated_before': 1, 'leaks.blocks': 2,
      'registry': {'blocks': 4, 'alive_before_window': 1, 'alive_before_window_bytes': 1000,
                   'allocated_after_window': 1, 'released_after_window': 0, 'released_after_window_bytes': 0}}),
    ('a survivor the registry holds with another length was released after the journal ended',
     [alloc(A, 10)], [row(A, 20)],
     {'leaks.blocks': 0, 'registry': {'blocks': 1, 'alive_before_window': 0, 'alive_before_window_bytes': 0,
                                      'allocated_after_window': 1, 'released_after_window': 1,
                                      'released_after_window_bytes': 10}}),
    ('a survivor the window saw no onAdd for has the class the registry gives it',
     [alloc(A, 72), alloc(B, 40)], [row(A, 72).replace('\t\t0\t', '\t.?AVScriptObject@@\t1\t'), row(B, 40)],
     {'leaks.by_class': [{'class': '.?AVScriptObject@@', 'readable': 'ScriptObject', 'blocks': 1, 'bytes': 72},
                         {'class': '', 'readable': '', 'blocks': 1, 'bytes': 40}]}),
    ('a site outside any module is the plain address',
     [alloc(A, 8)], [row(A, 8, '0x00401000')],
     {'leaks.by_site': [{'site': '0x00401000', 'class': '', 'readable': '', 'state': 'block', 'blocks': 1, 'bytes': 8}]}),
]


class Replay(unittest.TestCase):
    def setUp(self):
        self.scratch = Scratch()
        self.addCleanup(self.scratch.remove)

    def test_cases(self):
        for what, lines, rows, expected in CASES:
            with self.subTest(what):
                args = [self.scratch.file('case.journal', lines)]
                if rows is not None:
                    args += ['--registry', self.scratch.file('case.registry', [HEADER] + rows)]
                s = summary(*args)
                for path, value in expected.items():
                    self.assertEqual(field(s, path), value, path)


if __name__ == '__main__':
    unittest.main()
