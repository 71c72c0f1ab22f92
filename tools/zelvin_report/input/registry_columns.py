"""The saved registry's columns by format version (generated from rules/registry_columns.tsv by rules/generate.py: edit those, not this)."""

COLUMNS = {
    1: ('address', 'length', 'site', 'class', 'added', 'registered', 'register_failed', 'removed', 'object_id', 'generation'),
    2: ('address', 'length', 'site', 'class', 'added', 'registered', 'register_failed', 'removed', 'object_id', 'generation', 'state', 'time', 'stack', 'script_name', 'script_class'),
    3: ('address', 'length', 'site', 'class', 'added', 'registered', 'register_failed', 'removed', 'object_id', 'generation', 'state', 'time', 'stack', 'script_name', 'script_class'),
    4: ('address', 'length', 'site', 'class', 'added', 'registered', 'register_failed', 'removed', 'object_id', 'generation', 'state', 'time', 'stack', 'script_name', 'script_class', 'reach', 'held_by'),
}
# The version the plug-in writes.
LATEST = 4
