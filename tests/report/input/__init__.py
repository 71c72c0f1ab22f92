"""The reader on its input: the saved files, their headers and states, linker maps, bad input."""
