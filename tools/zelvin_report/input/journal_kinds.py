"""The journal's event kinds as their lines name them (generated from rules/journal_kinds.tsv by rules/generate.py: edit those, not this)."""

ALLOC = 'ALLOC'
DEALLOC = 'DEALLOC'
ON_ADD = 'SimObject::onAdd'
REGISTER = 'SimObject::registerObject'
ON_REMOVE = 'SimObject::onRemove'
KINDS = (ALLOC, DEALLOC, ON_ADD, REGISTER, ON_REMOVE)
