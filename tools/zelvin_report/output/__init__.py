"""What the reader prints and writes: text tables, charts, SVG, folded stacks and speedscope."""
