"""Reading the saved files: the journal, the registry, their headers and a linker map."""
