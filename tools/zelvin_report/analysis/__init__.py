"""What the records mean: replaying the journal, grouping blocks, summaries and diffs, on the rules of rules/."""
