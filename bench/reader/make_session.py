"""make_session.py FOLDER [LINES] [ROWS]: writes FOLDER/big.journal and FOLDER/big.registry, a
version 2 session the size of a long hunt (by default a 3M-line journal and a 1M-row registry).

Half of the allocations inside the journal are freed soon after; a third of the survivors become
script objects (onAdd, a registration, some of them removed); the registry holds the survivors
and as many blocks again from before the window. Sites, stacks (4 frames), classes and script
names repeat as in a game: a few thousand of each, a class's objects made on a few code paths
and named by a few script names.
"""
import os
import random
import sys

SESSION = '5e55a1b2c3d4e5f6'
SITES, STACKS, CLASSES, SCRIPTS = 2000, 5000, 50, 1000


def main(folder, lines=3000000, rows=1000000):
    rnd = random.Random(7)
    # lines = allocs + allocs/2 frees + 2/3 survivors' object events + before-window frees
    allocs = int(lines / 2.5)
    survivors = allocs - allocs // 2
    before = max(rows - survivors, 0)
    classes = ['.?AV%s%d@game@@' % (rnd.choice(('Player', 'Item', 'Trigger', 'Group')), c) for c in range(CLASSES)]
    sites = ['zelvin_host.exe+0x%x' % (0x1000 + 16 * s) for s in range(SITES)]
    stacks = []
    # A class's objects come from a few code paths and carry a few script names, as in a game.
    class_stacks = [[rnd.randrange(STACKS) for _ in range(4)] for _ in range(CLASSES)]
    class_scripts = [[rnd.randrange(SCRIPTS) for _ in range(8)] for _ in range(CLASSES)]
    for k in range(STACKS):
        site = rnd.randrange(SITES)
        stacks.append((site, ' '.join([sites[site]] + ['zelvin_host.exe+0x%x' % rnd.randrange(0x1000, 0x90000)
                                                       for _ in range(3)])))
    scripts = ['Obj%d\tScriptObject' % n for n in range(SCRIPTS)]

    live = {}       # address -> [length, stack, class or None, state, generation, time]
    out = []
    t = 1000.0
    seq = 0
    marks = []

    def emit(text):
        nonlocal t, seq
        t += 0.001
        out.append('%.3f\t%s\n' % (t, text))
        seq += 1

    # Addresses of before-window blocks sit below the window's, freed ones above both.
    base_before, base_window = 0x01000000, 0x20000000
    for i in range(allocs):
        if i == allocs // 3 or i == 2 * allocs // 3:
            marks.append((len(marks) + 1, seq, t, 'round %d' % (len(marks) + 1)))
        a = base_window + 16 * i
        n = rnd.choice((16, 24, 32, 48, 72, 96, 128, 256, 1024))
        emit('0x%08x\tALLOC\tlength=%d' % (a, n))
        if i % 2:
            emit('0x%08x\tDEALLOC' % (base_window + 16 * (i - 1)))
            del live[base_window + 16 * (i - 1)]
        live[a] = [n, rnd.randrange(STACKS), None, 'block', len(marks), t]
        if i % 2 == 1 and i % 3 == 0:
            c = rnd.randrange(CLASSES)
            emit('0x%08x\tSimObject::onAdd\t%s' % (a, classes[c]))
            emit('0x%08x\tSimObject::registerObject\tresult=1\tseen=1' % a)
            live[a][1:4] = [rnd.choice(class_stacks[c]), c, 'object']
            live[a].append(rnd.choice(class_scripts[c]))
            if i % 9 == 0:
                emit('0x%08x\tSimObject::onRemove' % a)
                live[a][3] = 'removed'
    while seq < lines:
        emit('0x%08x\tDEALLOC' % (0x60000000 + 16 * seq))
    header = 'session=%s\tlimit=%d\tfirst=0\ttime=%.3f\tmarks=%s' % (
        SESSION, lines, t, ','.join('%d:%d:%.3f:round%%20%d' % (m, s, when, m) for m, s, when, _ in marks))
    with open(os.path.join(folder, 'big.journal'), 'w', newline='\n') as f:
        f.write('#zelvin-journal 2\t%s\n' % header)
        f.writelines(out[:lines])
    del out
    rows_out = []
    for k in range(before):
        stack = rnd.randrange(STACKS)
        rows_out.append('0x%08x\t%d\t%s\t\t0\t0\t0\t0\t0\t0\tblock\t%.3f\t%s\t\t\n' % (
            base_before + 16 * k, 64, sites[stacks[stack][0]], 10.0 + k / 1000, stacks[stack][1]))
    for a in sorted(live):
        n, stack, c, state, generation, when = live[a][:6]
        obj = c is not None
        rows_out.append('0x%08x\t%d\t%s\t%s\t%d\t%d\t0\t%d\t%d\t%d\t%s\t%.3f\t%s\t%s\n' % (
            a, n, sites[stacks[stack][0]], classes[c] if obj else '', obj, obj, state == 'removed',
            a & 0xffff if obj else 0, generation, state, when, stacks[stack][1],
            scripts[live[a][6]] if obj else '\t'))
    with open(os.path.join(folder, 'big.registry'), 'w', newline='\n') as f:
        f.write('#zelvin-registry 2\t%s\n' % header)
        f.write('address\tlength\tsite\tclass\tadded\tregistered\tregister_failed\tremoved\tobject_id\tgeneration'
                '\tstate\ttime\tstack\tscript_name\tscript_class\n')
        f.writelines(rows_out)


if __name__ == '__main__':
    main(sys.argv[1], *map(int, sys.argv[2:]))
