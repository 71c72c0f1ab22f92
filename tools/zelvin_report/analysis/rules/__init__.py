"""The rules the page holds too (viewer/src/analysis/): class names decoded, the call paths shown, what holds a block, the verdict."""
