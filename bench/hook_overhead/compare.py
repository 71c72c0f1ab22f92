#!/usr/bin/env python3
"""Compares the enable + disable cost of two builds of hook_overhead (say, before and after a
change to the engine). Runs them alternately, ROUNDS times each, under the Wine runner; each round
runs both, in an order that alternates, and gives one ratio B/A. Prints each build's figure and the
ratio as min / median / max over the rounds.

usage: compare.py WINE_RUN HOOK_OVERHEAD_A HOOK_OVERHEAD_B [ROUNDS]
"""
import re
import statistics
import subprocess
import sys

FIGURE = re.compile(r"enable \+ disable:\s+([0-9.]+) us per pair")


def switch_us(wine_run, exe):
    out = subprocess.run([wine_run, exe], check=True, capture_output=True, text=True, stdin=subprocess.DEVNULL).stdout
    m = FIGURE.search(out)
    if not m:
        sys.exit(f"compare.py: no enable + disable figure in the output of {exe}:\n{out}")
    return float(m.group(1))


def spread(values, unit, decimals):
    return ", ".join(f"{name} {f(values):.{decimals}f}{unit}"
                     for name, f in (("min", min), ("median", statistics.median), ("max", max)))


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    wine_run, a, b = sys.argv[1:4]
    rounds = int(sys.argv[4]) if len(sys.argv) == 5 else 5
    figures_a, figures_b, ratios = [], [], []
    for r in range(rounds):
        if r % 2 == 0:
            fa = switch_us(wine_run, a)
            fb = switch_us(wine_run, b)
        else:
            fb = switch_us(wine_run, b)
            fa = switch_us(wine_run, a)
        figures_a.append(fa)
        figures_b.append(fb)
        ratios.append(fb / fa)
    print(f"enable + disable, {rounds} rounds, each build's median of its own rounds:")
    print(f"  A {a}: {spread(figures_a, ' us', 0)}")
    print(f"  B {b}: {spread(figures_b, ' us', 0)}")
    print(f"  B / A within each round: {spread(ratios, 'x', 2)}")


if __name__ == "__main__":
    main()
