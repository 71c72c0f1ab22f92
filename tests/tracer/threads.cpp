#include "tests/tracer/threads.h"

DWORD WINAPI TestThreads::run(void* entry) {
  static_cast<Entry*>(entry)->work();
  return 0;
}

void TestThreads::start(std::function<void()> work) {
  auto* e = new Entry{std::move(work), nullptr};
  e->handle = CreateThread(nullptr, 0, &TestThreads::run, e, 0, nullptr);
  entries_.push_back(e);
}

bool TestThreads::join(DWORD ms) {
  DWORD start = GetTickCount();
  for (Entry* e : entries_) {
    DWORD spent = GetTickCount() - start;
    if (WaitForSingleObject(e->handle, spent < ms ? ms - spent : 0) != WAIT_OBJECT_0) return false;
  }
  joined_ = true;
  return true;
}

TestThreads::~TestThreads() {
  if (!joined_) return;   // a thread still running keeps its entry
  for (Entry* e : entries_) {
    CloseHandle(e->handle);
    delete e;
  }
}
