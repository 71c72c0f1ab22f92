#!/usr/bin/env python3
"""bench_reader.py [--rounds N] [--lines N] [--rows N]: time and peak memory of tools/zelvin-report
on a long session (by default a 3M-line journal and a 1M-row registry, made by make_session.py in a
scratch directory of this run's own, removed however the run ends).

Each round runs, interleaved, the bare baseline (a Python process that reads both files in the
reader's chunks and counts their lines: the least any reader must do), the text report and the
--json report, each a process of its own whose CPU time and peak resident memory the kernel
reports (wait4). The ratio to the baseline is taken inside each round. Prints min / median / max,
then key=value lines (seconds, MiB).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, '..', '..', 'tools', 'zelvin-report')

BASELINE = r'''
import sys
lines = 0
for path in sys.argv[1:]:
    with open(path, 'rb') as f:
        while True:
            data = f.read(1 << 20)
            if not data:
                break
            lines += data.count(b'\n')
print(lines)
'''


def _tree(pid):
    """The process and its descendants (Linux)."""
    out = [pid]
    try:
        for task in os.listdir('/proc/%d/task' % pid):
            with open('/proc/%d/task/%s/children' % (pid, task)) as f:
                for child in f.read().split():
                    out += _tree(int(child))
    except OSError:
        pass
    return out


def _resident_kib(pid):
    try:
        with open('/proc/%d/status' % pid) as f:
            for line in f:
                if line.startswith('VmRSS:'):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def measure(argv):
    """(seconds, CPU seconds, peak resident MiB) of one process run to its end, its output thrown
    away. The CPU time shows what a busy machine's wall time hides. The peak is the larger of the
    kernel's figure for the process and the highest sum over the process and its children seen
    while it ran (sampled every 10 ms): the reader may read the registry in a second process."""
    peak_tree = 0
    with open(os.devnull, 'wb') as devnull, tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        process = subprocess.Popen(argv, stdout=devnull, stderr=err)
        while True:
            pid, status, usage = os.wait4(process.pid, os.WNOHANG)
            if pid:
                break
            peak_tree = max(peak_tree, sum(map(_resident_kib, _tree(process.pid))))
            time.sleep(0.01)
        seconds = time.perf_counter() - start
        process.returncode = code = os.waitstatus_to_exitcode(status)
        if code != 0:
            err.seek(0)
            raise SystemExit('bench_reader: %s failed (%d): %s' % (
                ' '.join(argv), code, err.read().decode('ascii', 'replace')))
    # ru_maxrss is in KiB on Linux; CPU time includes the children the process waited for
    return seconds, usage.ru_utime + usage.ru_stime, max(usage.ru_maxrss, peak_tree) / 1024.0


def spread(values):
    return min(values), statistics.median(values), max(values)


def main():
    p = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    p.add_argument('--rounds', type=int, default=3)
    p.add_argument('--lines', type=int, default=3000000)
    p.add_argument('--rows', type=int, default=1000000)
    args = p.parse_args()
    scratch = tempfile.mkdtemp(prefix='zelvin-bench-reader-')
    try:
        subprocess.run([sys.executable, os.path.join(HERE, 'make_session.py'), scratch, str(args.lines),
                        str(args.rows)], check=True)
        journal, registry = os.path.join(scratch, 'big.journal'), os.path.join(scratch, 'big.registry')
        modes = {
            'baseline': [sys.executable, '-c', BASELINE, journal, registry],
            'text': [sys.executable, TOOL, journal, '--registry', registry],
            'json': [sys.executable, TOOL, journal, '--registry', registry, '--json'],
        }
        figures = {mode: {'s': [], 'cpu': [], 'mib': []} for mode in modes}
        ratios = {mode: [] for mode in modes if mode != 'baseline'}
        for _ in range(args.rounds):
            this_round = {}
            for mode, argv in modes.items():
                seconds, cpu, mib = measure(argv)
                figures[mode]['s'].append(seconds)
                figures[mode]['cpu'].append(cpu)
                figures[mode]['mib'].append(mib)
                this_round[mode] = seconds
            for mode in ratios:
                ratios[mode].append(this_round[mode] / this_round['baseline'])
        print('zelvin-report on %d journal lines and %d registry rows, %d rounds (load average %.1f)' % (
            args.lines, args.rows, args.rounds, os.getloadavg()[0]))
        print('%-9s %24s %24s %24s %18s' % ('mode', 'seconds min/median/max', 'CPU s min/median/max',
                                            'peak MiB min/median/max', 'x baseline'))
        for mode in modes:
            s, cpu, mib = (spread(figures[mode][k]) for k in ('s', 'cpu', 'mib'))
            ratio = '%.1f/%.1f/%.1f' % spread(ratios[mode]) if mode in ratios else '-'
            print('%-9s %24s %24s %24s %18s' % (mode, '%.2f/%.2f/%.2f' % s, '%.2f/%.2f/%.2f' % cpu,
                                                '%.0f/%.0f/%.0f' % mib, ratio))
        for mode in modes:
            for what, unit in (('s', 'seconds'), ('cpu', 'cpu_seconds'), ('mib', 'peak_mib')):
                low, mid, high = spread(figures[mode][what])
                print('%s_%s_min=%.3f' % (mode, unit, low))
                print('%s_%s_median=%.3f' % (mode, unit, mid))
                print('%s_%s_max=%.3f' % (mode, unit, high))
            if mode in ratios:
                low, mid, high = spread(ratios[mode])
                print('%s_vs_baseline_min=%.2f\n%s_vs_baseline_median=%.2f\n%s_vs_baseline_max=%.2f' % (
                    mode, low, mode, mid, mode, high))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == '__main__':
    main()
