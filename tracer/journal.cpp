#include "tracer/journal.h"

#include <utility>

void journal_event(std::string text) {
  if (!journaling_active) return;
  if (object_journal.size() > LIMIT_LINES) object_journal.pop_front();
  text.push_back('\n');
  object_journal.push_back(std::move(text));
}
