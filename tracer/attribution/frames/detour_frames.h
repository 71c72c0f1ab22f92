#pragma once
// A stack walked through a diverted host function passes through the plug-in's detour of it: the
// host calls the function, its first bytes jump to the detour, and the detour calls the rest of the
// function through its trampoline. The return address into the detour sits between the host's
// caller and the function; it is the plug-in's, not the game's, and a modder cannot act on it. A
// frame there is shown as the host function the detour diverts, at its entry, so that it reads
// (and a symbol map names it) like any frame of the host's.
//
// The detours lie together in one span of the plug-in's code (tracer/hooks/detours.cpp puts them
// there), each from its own start to the next one's. They are noted as the hooks are made, before
// any is enabled, and read when frames are named (a save, a report); the walk itself is untouched.

// The span [begin, end) that holds every detour and nothing else.
void set_detour_span(const void* begin, const void* end);

// The detour that starts at `detour` diverts the host function at `target`.
void note_detour(const void* detour, const void* target);

// The frame to name for the return address `frame`: the diverted function's entry when `frame`
// lies in a detour, else `frame` itself.
const void* shown_frame(const void* frame);
