// The codes of decorated type names the plug-in, the reader and the page share (generated from rules/class_name_codes.tsv by rules/generate.py: edit those, not this).
export const CODES_PRIMITIVE = { "C": "signed char", "D": "char", "E": "unsigned char", "F": "short", "G": "unsigned short", "H": "int", "I": "unsigned int", "J": "long", "K": "unsigned long", "M": "float", "N": "double", "O": "long double", "X": "void" };
export const CODES_EXTENDED = { "D": "__int8", "E": "unsigned __int8", "F": "__int16", "G": "unsigned __int16", "H": "__int32", "I": "unsigned __int32", "J": "__int64", "K": "unsigned __int64", "N": "bool", "Q": "char8_t", "S": "char16_t", "U": "char32_t", "W": "wchar_t" };
export const CODES_INDIRECTION = { "P": "*", "Q": "* const", "R": "* volatile", "S": "* const volatile", "A": "&", "$$Q": "&&" };
export const CODES_REFERENT = { "A": "", "B": "const", "C": "volatile", "D": "const volatile" };
export const CODES_TAG = { "V": "class", "U": "struct", "T": "union", "W": "enum" };
// The journal's event kinds as their lines name them (generated from rules/journal_kinds.tsv by rules/generate.py: edit those, not this).
export const JOURNAL_KINDS = Object.freeze({ ALLOC: "ALLOC", DEALLOC: "DEALLOC", ON_ADD: "SimObject::onAdd", REGISTER: "SimObject::registerObject", ON_REMOVE: "SimObject::onRemove" });
// The block states in the order of their codes, each one's place in the order reports put
// groups of equal size, and STATE_AFTER[event][code], a code being the state with the block's
// standing registered as its third bit (generated from rules/block_states.tsv by rules/generate.py: edit those, not this).
export const STATE_NAMES = Object.freeze(["block", "object", "removed", "refused"]);
export const STATE_RANK = Object.freeze([3, 2, 0, 1]);
export const STATE_AFTER = Object.freeze({ added: Object.freeze([1, 1, 1, 1, 5, 5, 5, 5]), registered: Object.freeze([5, 5, 5, 5, 5, 5, 5, 5]), register_failed: Object.freeze([3, 3, 3, 3, 4, 5, 6, 7]), removed: Object.freeze([2, 2, 2, 2, 2, 2, 2, 2]) });
// The saved registry's column rows by format version (generated from rules/registry_columns.tsv by rules/generate.py: edit those, not this).
export const REGISTRY_COLUMNS = Object.freeze({ 1: Object.freeze(["address", "length", "site", "class", "added", "registered", "register_failed", "removed", "object_id", "generation"]), 2: Object.freeze(["address", "length", "site", "class", "added", "registered", "register_failed", "removed", "object_id", "generation", "state", "time", "stack", "script_name", "script_class"]), 3: Object.freeze(["address", "length", "site", "class", "added", "registered", "register_failed", "removed", "object_id", "generation", "state", "time", "stack", "script_name", "script_class"]), 4: Object.freeze(["address", "length", "site", "class", "added", "registered", "register_failed", "removed", "object_id", "generation", "state", "time", "stack", "script_name", "script_class", "reach", "held_by"]) });
// The reachability scan's findings in the order of their codes (generated from rules/reach_states.tsv by rules/generate.py: edit those, not this).
export const REACHES = Object.freeze(["-", "held", "held (interior)", "lost", "lost, held by lost"]);
