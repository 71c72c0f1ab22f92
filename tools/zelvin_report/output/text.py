"""The summary as text lines. Names from the game (classes, scripts, frames, labels) are shown
by the rule of names (input/lines.py), their characters kept; class names readable."""
from ..input.lines import printable
from .units import format_bytes

NO_CLASS = '(no class)'
NO_SCRIPT = '-'   # no script class, or no name, as the console's report shows it


def table(title, header, rows, cells, numeric, limit=0, more=None, sub=None):
    """A titled table, nothing when there are no rows. Its first `numeric` columns are right-aligned.
    With a `limit`, the rows past it are summed up in one line by `more(rows left)`. `sub(row)`, if
    given, is the lines beneath a row: each its first `numeric` cells aligned with the table's, then
    one text that runs on past the columns."""
    if not rows:
        return []
    shown = rows[:limit] if limit else rows
    body = [header] + [[printable(text) for text in cells(row)] for row in shown]
    subs = [[[printable(text) for text in line] for line in sub(row)] if sub else [] for row in shown]
    below = [line for lines in subs for line in lines]
    widths = [max(len(line[i]) for line in body + (below if i < numeric else [])) for i in range(len(header))]
    out = [title]
    for n, line in enumerate(body):
        padded = [text.rjust(w) if i < numeric else text.ljust(w)
                  for i, (text, w) in enumerate(zip(line, widths))]
        out.append(('  ' + '  '.join(padded)).rstrip())
        for cells_below in subs[n - 1] if n else ():
            out.append(('  ' + '  '.join([text.rjust(w) for text, w in zip(cells_below[:numeric], widths)] +
                                        ['  ' + cells_below[numeric]])).rstrip())
    if len(shown) < len(rows) and more:
        out.append('  ' + more(rows[len(shown):]))
    return out


def blocks_text(n):
    return '%d block%s' % (n, '' if n == 1 else 's')


def class_text(row):
    return row['readable'] or NO_CLASS


def _power(n):
    for unit, size in (('GiB', 1 << 30), ('MiB', 1 << 20), ('KiB', 1 << 10)):
        if n >= size:
            return '%d %s' % (n // size, unit)
    return '%d B' % n


def size_text(row):
    """A size bucket, [2^k, 2^(k+1)) bytes, as "[64 B, 128 B)"."""
    if row['below'] == 1:
        return '0 B'
    return '[%s, %s)' % (_power(row['from']), _power(row['below']))


SCRIPT_COLUMNS = ('script class', 'script name')


def script_cells(row):
    """The script class and the object's name, as the columns SCRIPT_COLUMNS show them."""
    return [row['script_class'] or NO_SCRIPT, row['script_name'] or NO_SCRIPT]


def _note(*counts):
    """"  (2 refused, 1 seen=0)" from (count, what) pairs, leaving out the zero counts."""
    text = ', '.join('%d %s' % (n, what) for n, what in counts if n)
    return '  (%s)' % text if text else ''


def _count_row(row):
    return str(row['count']), class_text(row)


def _more(rows):
    return '... %d more (%s, %s)' % (len(rows), blocks_text(sum(r['blocks'] for r in rows)),
                                     format_bytes(sum(r['bytes'] for r in rows)))


def _sums(r):
    return [str(r['blocks']), format_bytes(r['bytes'])]


_SAME_AS = ('by_class', 'by_size', 'by_state', 'by_site')


def group_tables(tables, limit, shown=None):
    """The by-class, size, state, site (and stack and script identity, when known) tables; those
    equal to the ones of `shown`, printed already, are named instead of printed again."""
    same = [name for name in _SAME_AS if shown and tables.get(name) is not None and tables[name] == shown.get(name)]
    out = []
    if same:
        out.append(' by %s: as above' % _and([name[3:] for name in same]))
    if 'by_class' not in same:
        out += table(' by class', ('blocks', 'bytes', 'class'), tables['by_class'],
                     lambda r: _sums(r) + [class_text(r)], 2, limit, _more)
    if 'by_size' not in same:
        out += table(' by size', ('blocks', 'bytes', 'length'), tables['by_size'],
                     lambda r: _sums(r) + [size_text(r)], 2)
    if 'by_state' not in same:
        out += table(' by state', ('blocks', 'bytes', 'state'), tables['by_state'],
                     lambda r: _sums(r) + [r['state']], 2)
    if tables.get('by_site') is not None and 'by_site' not in same:
        out += site_table(' by site, class and state', tables['by_site'], limit)
    if tables.get('by_script') and any(r.get('script_name') or r.get('script_class') for r in tables['by_script']):
        out += table(' by script identity, class and state', ('blocks', 'bytes') + SCRIPT_COLUMNS + ('state', 'class'),
                     tables['by_script'], lambda r: _sums(r) + script_cells(r) + [r['state'], class_text(r)],
                     2, limit, _more)
    if tables.get('by_stack') and any(len(r.get('stack', ())) > 1 for r in tables['by_stack']):
        out += stack_table(' by stack, class and state', tables['by_stack'], limit)
    return out


def _and(words):
    return words[0] if len(words) == 1 else '%s and %s' % (', '.join(words[:-1]), words[-1])


PATHS_SHOWN = 5   # the call paths listed beneath a site row; the rest summed in one line


def _site_paths(row):
    """The lines beneath a site row: its call paths when it has two or more, each its callers
    outermost last, largest first."""
    paths = row.get('paths') or []
    if len(paths) < 2:
        return []
    out = [[str(p['blocks']), format_bytes(p['bytes']), _callers(p['stack'])] for p in paths[:PATHS_SHOWN]]
    rest = paths[PATHS_SHOWN:]
    if rest:
        out.append([str(sum(p['blocks'] for p in rest)), format_bytes(sum(p['bytes'] for p in rest)),
                    '... %d more paths' % len(rest)])
    return out


def _callers(stack):
    if stack == ['?']:
        return '(stack not stored)'
    return 'via ' + ' <- '.join(stack[1:]) if len(stack) > 1 else '(called from the shared frames alone)'


def site_table(title, rows, limit):
    """One row per site, class and state; beneath one whose blocks came by two or more call paths,
    each path."""
    return table(title, ('blocks', 'bytes', 'site', 'state', 'class'), rows,
                 lambda r: _sums(r) + [r['site'] or '?', r['state'], class_text(r)], 2, limit, _more, _site_paths)


def stack_table(title, rows, limit):
    """One row per stack, its frames innermost first."""
    return table(title, ('blocks', 'bytes', 'state', 'class', 'stack'), rows,
                 lambda r: _sums(r) + [r['state'], class_text(r), ' <- '.join(r['stack']) or '?'], 2, limit, _more)


def summary_lines(s, limit):
    """The summary `s` (as summarise made it)."""
    out = []
    files = s['files']
    if files['journal']:
        out.append('Zelvin journal %s: %d lines' % (printable(files['journal']['path']), s['journal_lines']))
    if files['registry']:
        out.append('%s %s: %s' % ('registry' if files['journal'] else 'Zelvin registry',
                                  printable(files['registry']['path']), _live(s['live']['blocks'])))
    if s['session']:
        out.append('session %s' % s['session'])
    for m in s['marks']:
        out.append('mark %d at %s%s%s' % (m['number'], _seconds(m['time']),
                                          ', before line %d' % m['line'] if m['line'] else '',
                                          ': %s' % printable(m['label']) if m['label'] else ''))
    if s.get('suppressed'):
        out.append(suppressed_line(s['suppressed']))
    out.append('')
    if s.get('verdict'):
        from .verdict_text import verdict_lines   # here: verdict_text builds on this module's tables
        out += verdict_lines(s['verdict'], limit)
    if files['journal']:
        out += _journal_lines(s, limit)
    if s.get('temporaries'):
        out += temporary_lines(s['temporaries'], limit) + ['']
    if files['registry']:
        out += _registry_lines(s, limit)
    return out


def _live(n):
    return '%d live block%s' % (n, '' if n == 1 else 's')


def _seconds(ms):
    return '%.3f s' % (ms / 1000.0)


def _journal_lines(s, limit):
    events = s['events']
    window = s['window']
    leaks = s['leaks']
    out = []
    notes = {
        'ALLOC': _note((s['failed_allocations'], 'failed')),
        'DEALLOC': _note((s['null_deletes'], 'of null')),
        'SimObject::registerObject': _note((s['registrations_refused'], 'refused'),
                                           (s['registrations_unseen'], 'seen=0')),
    }
    out += table('Events by kind', ('count', 'event'), list(events.items()),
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
            blocks_text(registry['alive_before_window']), format_bytes(registry['alive_before_window_bytes'])))
        if registry['allocated_after_window']:
            out.append('  allocated after the journal ended (registry): %s'
                       % blocks_text(registry['allocated_after_window']))
    if s['peak']['line'] is None:
        out.append('The journal holds no lines')
    else:
        peak = s['peak']['bytes']
        out.append('Peak of live tracked bytes: %s%s at line %d' % (
            format_bytes(peak), ' (%d bytes)' % peak if peak >= 1024 else '', s['peak']['line']))
    out.append('')

    out.append('Allocated inside the window and not freed: %s, %s' % (
        blocks_text(leaks['blocks']), format_bytes(leaks['bytes'])))
    if registry and registry['released_after_window']:
        out.append('  and %s (%s) that the registry shows released after the journal ended' % (
            blocks_text(registry['released_after_window']), format_bytes(registry['released_after_window_bytes'])))
    out += group_tables(leaks, limit)
    before = s['before_window']
    if before and before['blocks']:
        out.append('')
        out.append('Alive all through the window (registry): %s, %s' % (
            blocks_text(before['blocks']), format_bytes(before['bytes'])))
        out += site_table(' by site, class and state', before['by_site'], limit)
        if before['by_stack'] and any(len(r.get('stack', ())) > 1 for r in before['by_stack']):
            out += stack_table(' by stack, class and state', before['by_stack'], limit)
    out.append('')

    objects = s['objects_not_removed']
    out += ['Objects added and never removed: %d' % objects['objects']]
    out += table(' by class', ('count', 'class'), objects['by_class'], _count_row, 1)
    refused = s['refused']
    out += ['Refused registrations: %d, blocks kept: %d' % (refused['registrations'], refused['kept'])]
    out += table(' by class', ('count', 'class'), refused['by_class'], _count_row, 1)
    if s['live'] is not None:
        out.append('')
    return out


def _registry_lines(s, limit):
    live = s['live']
    out = ['Live blocks in the registry: %s, %s' % (blocks_text(live['blocks']), format_bytes(live['bytes']))]
    if s.get('folded_frames'):
        out.append('  (call paths shown without the threads\' start frames and the frames every stack shares: %s;'
                   ' --all-frames keeps them)' % ' <- '.join(s['folded_frames']))
    out += table(' by generation', ('blocks', 'bytes', 'generation', 'since'), s['generations'],
                 lambda r: _sums(r) + [str(r['generation']), _since(r)], 3)
    out += group_tables(live, limit, s.get('leaks'))
    return out


def _since(row):
    if row['generation'] == 0:
        return 'load'
    if row['time'] is None:
        return 'mark %d' % row['generation']
    return 'mark %d at %s%s' % (row['generation'], _seconds(row['time']),
                                ': %s' % row['label'] if row['label'] else '')


def _signed(n, bytes_unit):
    text = format_bytes(abs(n)) if bytes_unit else str(abs(n))
    return ('+' if n > 0 else '-' if n < 0 else '') + text


_GROUP_CELLS = {
    'site': lambda r: [r['site'] or '?'],
    'stack': lambda r: [' <- '.join(r['stack']) or '?'],
    'script': script_cells,
    'class': lambda r: [class_text(r)],
    'state': lambda r: [r['state']],
}
_GROUP_COLUMNS = {'script': SCRIPT_COLUMNS}


def diff_lines(d, fields, limit):
    """The diff `d` (as diff.py made it), grouped by `fields`."""
    old, new = d['old'], d['new']
    out = ['Zelvin diff by %s: %s -> %s' % (d['by'], printable(old['what']), printable(new['what']))]
    for side in (old, new):
        out.append('  %s: %s, %s' % (printable(side['what']), blocks_text(side['blocks']),
                                     format_bytes(side['bytes'])))
    if old['session'] != new['session']:
        out.append('  (different sessions: %s, %s)' % (old['session'] or 'no session', new['session'] or 'no session'))
    growth = new['bytes'] - old['bytes']
    out.append('  growth: %s, %s blocks' % (_signed(growth, True), _signed(new['blocks'] - old['blocks'], False)))
    out.append('')
    changed = [r for r in d['groups'] if r['change'] != 'same']
    same = [r for r in d['groups'] if r['change'] == 'same']
    header = ('bytes', 'blocks', 'now', 'blocks', 'change') + sum((_GROUP_COLUMNS.get(f, (f,)) for f in fields), ())
    cells = lambda r: [_signed(r['growth_bytes'], True), _signed(r['growth_blocks'], False),
                       format_bytes(r['new_bytes']), str(r['new_blocks']),
                       '' if r['change'] in ('grown', 'shrunk') else r['change']] + \
        [cell for f in fields for cell in _GROUP_CELLS[f](r)]
    more = lambda rows: '... %d more groups changed (%s)' % (
        len(rows), _signed(sum(r['growth_bytes'] for r in rows), True))
    below = lambda r: [[_signed(p['growth_bytes'], True), _signed(p['growth_blocks'], False),
                        format_bytes(p['new_bytes']), str(p['new_blocks']), _callers(p['stack'])]
                       for p in r.get('paths', ())]
    if changed:
        out += table('Groups ranked by growth', header, changed, cells, 4, limit, more, below)
    else:
        out.append('No group changed')
    if same:
        out.append('unchanged: %d group%s (%s, %s)' % (
            len(same), '' if len(same) == 1 else 's', blocks_text(sum(r['new_blocks'] for r in same)),
            format_bytes(sum(r['new_bytes'] for r in same))))
    return out


def suppressed_line(h):
    """What a suppression list hid, as one line of the summary."""
    return 'suppressed: %d group%s (site, stack, class and script identity), %s, %s, by the %d pattern%s of %s' % (
        h['groups'], '' if h['groups'] == 1 else 's', blocks_text(h['blocks']), format_bytes(h['bytes']),
        h['lines'], '' if h['lines'] == 1 else 's', printable(h['file']))


def _share(part, whole):
    return '%.1f%%' % (100.0 * part / whole) if whole else '-'


def temporary_lines(t, limit):
    """The temporary allocations by class and size."""
    when = 'within %d ms' % t['within_ms'] if t['within_ms'] is not None else 'before the next mark'
    out = ['Temporary allocations (freed %s): %s of %d allocations (%s), %s' % (
        when, blocks_text(t['temporary']), t['allocated'], _share(t['temporary'], t['allocated']),
        format_bytes(t['temporary_bytes']))]
    more = lambda rows: '... %d more (%s, %s)' % (len(rows), blocks_text(sum(r['temporary'] for r in rows)),
                                                 format_bytes(sum(r['temporary_bytes'] for r in rows)))
    out += table(' by class and size', ('temporary', 'bytes', 'allocated', 'share', 'length', 'class'),
                 t['by_class_and_size'],
                 lambda r: [str(r['temporary']), format_bytes(r['temporary_bytes']), str(r['allocated']),
                            _share(r['temporary'], r['allocated']), size_text(r), class_text(r)], 4, limit, more)
    return out
