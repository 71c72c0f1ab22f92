#pragma once
// A copied record's reach as reports and the saved registry show it (tracer/attribution/identity/reach.h):
// a held block's "held (interior)" comes from the latest scan's snapshot.
#include "tracer/registry/records.h"

const char* reach_text(const alloc_struct& record);
