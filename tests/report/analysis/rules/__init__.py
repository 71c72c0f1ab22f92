"""The rules the reader shares with the page: call paths, what holds a block, the verdict."""
