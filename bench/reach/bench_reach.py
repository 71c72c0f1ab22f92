"""The reachability scan's pause in the stand-in host under Wine: --blocks tracked blocks of
--size bytes (1M of 100 bytes: 100 MB), all held, scanned --rounds times in one host; prints the
pause (min/median/max), how long the registry was locked, the blocks and bytes read, the roots
read, and the pause per MB of roots and of everything read, then key=value lines (ms, bytes)."""
import argparse
import os
import re
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, '..', '..')
BUILD = os.environ.get('ZELVIN_BUILD_DIR') or os.path.join(ROOT, 'build')
PLUGIN = os.environ.get('ZELVIN_BENCH_PLUGIN') or os.path.join(BUILD, 'bin', 'Zelvin.dll')

LINE = re.compile(r'Zelvin scan: the game was paused ([0-9.]+) ms \((\d+) threads; the registry locked ([0-9.]+) ms\); '
                  r'read (\d+) tracked blocks \((\d+) of their (\d+) bytes\) and (\d+) bytes of roots in (\d+) regions')


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('--rounds', type=int, default=7)
    ap.add_argument('--blocks', type=int, default=1000000)
    ap.add_argument('--size', type=int, default=100)
    a = ap.parse_args(argv)
    script = 'echo("made=", allocMany(%d, %d));' % (a.blocks, a.size) + 'objectRegistryScan(0);' * a.rounds
    done = subprocess.run(
        [os.path.join(ROOT, 'cmake', 'wine-run.sh'), os.path.join(BUILD, 'bin', 'zelvin_host.exe'), '--heap', 'lean',
         '--plugin', PLUGIN, '-e', script],
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=1800)
    console = done.stderr.decode('utf-8', 'replace')
    scans = [m.groups() for m in LINE.finditer(console)]
    if done.returncode != 0 or len(scans) != a.rounds:
        sys.exit('the host failed (%d, %d scans):\n%s' % (done.returncode, len(scans), console[-2000:]))
    pauses = sorted(float(s[0]) for s in scans)
    locked = sorted(float(s[2]) for s in scans)
    threads, blocks, marked, block_bytes, roots, regions = map(int, scans[-1][1:2] + scans[-1][3:])
    mb_roots = roots / 1e6
    mb_all = (roots + marked) / 1e6
    low, mid, high = pauses[0], statistics.median(pauses), pauses[-1]
    print('scan of %d tracked blocks (%d bytes), %d rounds (load average %.1f)' % (
        blocks, block_bytes, a.rounds, os.getloadavg()[0]))
    print('  the game paused   %8.1f / %8.1f / %8.1f ms (min / median / max), %d threads' % (low, mid, high, threads))
    print('  registry locked   %8.1f / %8.1f / %8.1f ms' % (locked[0], statistics.median(locked), locked[-1]))
    print('  read              %d bytes of blocks, %d bytes of roots in %d regions' % (marked, roots, regions))
    print('  per MB of roots   %8.2f ms (median pause over the roots\' MB); per MB read %.2f ms' % (
        mid / mb_roots, mid / mb_all))
    for key, value in (('pause_ms_min', low), ('pause_ms_median', mid), ('pause_ms_max', high),
                       ('locked_ms_median', statistics.median(locked)), ('blocks', blocks),
                       ('block_bytes', block_bytes), ('bytes_scanned', marked), ('roots_scanned', roots),
                       ('root_regions', regions), ('threads', threads),
                       ('pause_ms_per_mb_roots', mid / mb_roots), ('pause_ms_per_mb_read', mid / mb_all)):
        print('%s=%s' % (key, ('%.3f' % value) if isinstance(value, float) else value))


if __name__ == '__main__':
    main(sys.argv[1:])
