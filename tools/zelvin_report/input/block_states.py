"""The block states and their rule (generated from rules/block_states.tsv by rules/generate.py: edit those, not this)."""

# The states in the order of their codes; a fresh block is the first.
STATES = ('block', 'object', 'removed', 'refused')
# Each state's place in the order reports put groups of equal size.
RANK = (3, 2, 0, 1)
EVENTS = ('added', 'registered', 'register_failed', 'removed')
# AFTER[event][code]: the code after the event, a code being the state with the block's
# standing registered as its third bit.
AFTER = (
    (1, 1, 1, 1, 5, 5, 5, 5),
    (5, 5, 5, 5, 5, 5, 5, 5),
    (3, 3, 3, 3, 4, 5, 6, 7),
    (2, 2, 2, 2, 2, 2, 2, 2),
)
