"""The summary as text lines."""
from .units import format_bytes

NO_CLASS = '(no class)'


def _table(title, header, rows, cells, numeric):
    """A titled table, nothing when there are no rows. Its first `numeric` columns are right-aligned."""
    if not rows:
        return []
    body = [header] + [cells(row) for row in rows]
    widths = [max(len(line[i]) for line in body) for i in range(len(header))]
    out = [title]
    for line in body:
        padded = [text.rjust(w) if i < numeric else text.ljust(w)
                  for i, (text, w) in enumerate(zip(line, widths))]
        out.append(('  ' + '  '.join(padded)).rstrip())
    return out


def _blocks(n):
    return '%d block%s' % (n, '' if n == 1 else 's')


def _class(name):
    return name or NO_CLASS


def _note(*counts):
    """"  (2 refused, 1 seen=0)" from (count, what) pairs, leaving out the zero counts."""
    text = ', '.join('%d %s' % (n, what) for n, what in counts if n)
    return '  (%s)' % text if text else ''


def _count_row(row):
    return str(row['count']), _class(row['class'])


def summary_lines(journal_path, registry_path, s):
    """The summary `s` (as summarise made it) of the files at the two paths (registry_path may be None)."""
    events = s['events']
    window = s['window']
    leaks = s['leaks']
    out = ['Zelvin journal %s: %d lines' % (journal_path, s['journal_lines'])]
    if registry_path:
        out.append('registry %s: %d live blocks' % (registry_path, s['registry']['blocks']))
    out.append('')

    notes = {
        'ALLOC': _note((s['failed_allocations'], 'failed')),
        'DEALLOC': _note((s['null_deletes'], 'of null')),
        'SimObject::registerObject': _note((s['registrations_refused'], 'refused'),
                                           (s['registrations_unseen'], 'seen=0')),
    }
    out += _table('Events by kind', ('count', 'event'), list(events.items()),
                  lambda kv: (str(kv[1]), kv[0] + notes.get(kv[0], '')), 1)
    out.append('')

    out.append('Blocks inside the window')
    out.append('  allocated %d (%s), freed %d of them (%s)' % (
        window['allocated'], format_bytes(window['allocated_bytes']), window['freed'],
        format_bytes(window['freed_bytes'])))
    if window['freed_allocated_before']:
        out.append('  freed %d allocated before the window' % window['freed_allocated_before'])
    if window['unrecorded_releases']:
        out.append('  %d allocations at a live address: their releases went unrecorded'
                   % window['unrecorded_releases'])
    registry = s['registry']
    if registry:
        out.append('  alive all through the window (registry): %s (%s)' % (
            _blocks(registry['alive_before_window']), format_bytes(registry['alive_before_window_bytes'])))
        if registry['allocated_after_window']:
            out.append('  allocated after the journal ended (registry): %s'
                       % _blocks(registry['allocated_after_window']))
    peak = s['peak']['bytes']
    out.append('Peak of live tracked bytes: %s%s at line %d' % (
        format_bytes(peak), ' (%d bytes)' % peak if peak >= 1024 else '', s['peak']['line']))
    out.append('')

    out.append('Allocated inside the window and not freed: %s, %s' % (
        _blocks(leaks['blocks']), format_bytes(leaks['bytes'])))
    if registry and registry['released_after_window']:
        out.append('  and %s (%s) that the registry shows released after the journal ended' % (
            _blocks(registry['released_after_window']), format_bytes(registry['released_after_window_bytes'])))
    out += _table(' by class', ('blocks', 'bytes', 'class'), leaks['by_class'],
                  lambda r: (str(r['blocks']), str(r['bytes']), _class(r['class'])), 2)
    out += _table(' by size', ('blocks', 'bytes', 'length'), leaks['by_size'],
                  lambda r: (str(r['blocks']), str(r['bytes']), str(r['length'])), 3)
    out += _table(' by state', ('blocks', 'bytes', 'state'), leaks['by_state'],
                  lambda r: (str(r['blocks']), str(r['bytes']), r['state']), 2)
    if leaks['by_site'] is not None:
        out += _table(' by site, class and state', ('blocks', 'bytes', 'site', 'state', 'class'), leaks['by_site'],
                      lambda r: (str(r['blocks']), str(r['bytes']), r['site'], r['state'], _class(r['class'])), 2)
    out.append('')

    objects = s['objects_not_removed']
    out += ['Objects added and never removed: %d' % objects['objects']]
    out += _table(' by class', ('count', 'class'), objects['by_class'], _count_row, 1)
    refused = s['refused']
    out += ['Refused registrations: %d, blocks kept: %d' % (refused['registrations'], refused['kept'])]
    out += _table(' by class', ('count', 'class'), refused['by_class'], _count_row, 1)
    return out
