#pragma once
// The tracer's core: what each host event means. The detours (tracer/hooks/detours.cpp) are shims
// that call the host function and then one of these; tests and benchmarks call them directly.
// Each keeps the registry, journals the event while tracing is on and prints its debug line.
//
// The caller keeps the thread marked inside the tracer (TracerWork) and the host's last error
// saved around the call; a failure of the plug-in's heap costs only the event's registry update
// or journal record (the journal counts it dropped), and std::bad_alloc thrown by a debug line
// reaches the caller.

// An allocation the host's operator new returned (null when it failed). `site` is the host's
// return address, `frame` the frame the stack walk starts from (null: no walk).
void on_alloc(unsigned int* block, unsigned int size, const void* site, const void* frame);
// A release the host's operator delete is about to make.
void on_release(unsigned int* block);
// SimObject::onAdd has run for the object.
void on_add(unsigned int* object);
// SimObject::registerObject returned `result` (its low byte says whether it succeeded).
void on_register(unsigned int* object, unsigned int result);
// SimObject::onRemove is about to run for the object.
void on_remove(unsigned int* object);
