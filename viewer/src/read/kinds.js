// The journal's event kinds and the block states, as the parsed files and the replay hold them.
import { JOURNAL_KINDS, STATE_AFTER, STATE_NAMES, STATE_RANK } from "./rules_generated.js";

// Each kind's name in a journal line (rules/journal_kinds.tsv): ALLOC, DEALLOC, ON_ADD, REGISTER,
// ON_REMOVE.
export const KIND_TEXT = JOURNAL_KINDS;

// What a journal line records (parseJournal's kind array); NONE for a line of no known event.
export const EVENT = Object.freeze({ NONE: 0, ALLOC: 1, DEALLOC: 2, ON_ADD: 3, REGISTERED: 4, REGISTER_FAILED: 5, ON_REMOVE: 6 });

// A block's state, by the rule the plug-in applies (rules/block_states.tsv; the registry's state
// column): a state is held as its code, STATES[code] is its word in the files and on the page, and
// BY_RANK lists the codes in the order groups of equal size are shown (as the console's report).
export const STATES = STATE_NAMES;
export const STATE = Object.freeze({ BLOCK: STATES.indexOf("block"), OBJECT: STATES.indexOf("object"),
  REMOVED: STATES.indexOf("removed"), REFUSED: STATES.indexOf("refused") });
export const BY_RANK = Object.freeze(STATES.map(function (_, code) { return code; })
  .sort(function (a, b) { return STATE_RANK[a] - STATE_RANK[b]; }));

// What each object event leaves of a block, by EVENT: AFTER[event][code] is the code after it, a
// code being the state with the block's standing registered as its third bit.
export const AFTER = Object.freeze({ [EVENT.ON_ADD]: STATE_AFTER.added, [EVENT.REGISTERED]: STATE_AFTER.registered,
  [EVENT.REGISTER_FAILED]: STATE_AFTER.register_failed, [EVENT.ON_REMOVE]: STATE_AFTER.removed });
