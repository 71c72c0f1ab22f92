"""The reader's outputs: the text chart, the SVG chart, folded stacks and speedscope."""
