"""The reachability scan's findings in the order of their codes (generated from rules/reach_states.tsv by rules/generate.py: edit those, not this)."""

REACHES = ('-', 'held', 'held (interior)', 'lost', 'lost, held by lost')
