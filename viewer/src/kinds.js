// The journal's event kinds and the block states, as the parsed files and the replay hold them.
import { JOURNAL_KINDS } from "./rules_generated.js";

// Each kind's name in a journal line (rules/journal_kinds.tsv): ALLOC, DEALLOC, ON_ADD, REGISTER,
// ON_REMOVE.
export const KIND_TEXT = JOURNAL_KINDS;

// What a journal line records (parseJournal's kind array); NONE for a line of no known event.
export const EVENT = Object.freeze({ NONE: 0, ALLOC: 1, DEALLOC: 2, ON_ADD: 3, REGISTERED: 4, REGISTER_FAILED: 5, ON_REMOVE: 6 });

// A block's state, by the rule the plug-in applies (the registry's state column); STATES[state] is
// its word in the files and on the page.
export const STATE = Object.freeze({ OBJECT: 0, REMOVED: 1, REFUSED: 2, BLOCK: 3 });
export const STATES = ["object", "removed", "refused", "block"];
