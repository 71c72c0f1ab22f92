// Teardown while host threads are still inside the plug-in. A refused attach tears the tracer
// down (remove_hooks, then the registry and journal are destroyed) while the module stays mapped,
// so a host thread that was inside one of the five detours comes back into it afterwards: it must
// find the tracer gone and touch neither the registry nor the journal. And remove_hooks must not
// return while a detour is still inside the tracer lock.
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "tests/support/fake_type_records.h"
#include "tests/tracer/tracer_fixture.h"
#include "tracer/state/tracer_state.h"

namespace {

// Where a thread waits until the test lets it go on: it signals `arrived` and waits for `resume`.
// Armed for one arrival at a time.
struct Rendezvous {
  HANDLE arrived = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE resume = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  volatile bool armed = false;
  ~Rendezvous() {
    CloseHandle(arrived);
    CloseHandle(resume);
  }
  void wait_here() {
    if (!armed) return;
    armed = false;
    SetEvent(arrived);
    WaitForSingleObject(resume, INFINITE);
  }
};
Rendezvous* parking = nullptr;

// Host functions that park the calling thread inside the call when the rendezvous is armed.
void* __fastcall parking_new(unsigned size, void*) {
  parking->wait_here();
  return std::calloc(1, size);
}
unsigned __fastcall parking_object_call(unsigned*, void*) {
  parking->wait_here();
  return 1;
}
unsigned __fastcall plain_delete(unsigned* block, void*) {
  std::free(block);
  return 0;
}
unsigned __fastcall plain_object_call(unsigned*, void*) { return 0; }

FakeTypeRecords sim_object_type{".?AVSimObject@@"};

// A thread running `work`; joined (and closed) by finish().
class Worker {
 public:
  explicit Worker(std::function<void()> work) : work_(std::move(work)) {
    handle_ = CreateThread(nullptr, 0, &Worker::run, this, 0, nullptr);
  }
  DWORD wait(DWORD ms) { return WaitForSingleObject(handle_, ms); }
  void finish() {
    WaitForSingleObject(handle_, INFINITE);
    CloseHandle(handle_);
  }

 private:
  static DWORD WINAPI run(void* self) {
    static_cast<Worker*>(self)->work_();
    return 0;
  }
  std::function<void()> work_;
  HANDLE handle_;
};

class Teardown : public TracerTest {
 protected:
  void SetUp() override {
    TracerTest::SetUp();
    parking = &rendezvous_;
    op__newOriginal = &parking_new;
    op__deleteOriginal = &plain_delete;
    SimObject__onAddOriginal = &parking_object_call;
    SimObject__registerObjectOriginal = &parking_object_call;
    SimObject__onRemoveOriginal = &plain_object_call;
    set_tracing(true);   // so that every detour that went on would leave a line
  }
  void TearDown() override {
    revive_tracer();
    parking = nullptr;
    TracerTest::TearDown();
  }
  static void revive_tracer() { tracer.set_live(true); }
  // What a refused attach does once the hooks are out: the tracer's teardown marks it gone under
  // the lock, then destroys the registry and the journal (here: empties them).
  static void tear_down_tracer() {
    remove_hooks();
    tracer.set_live(false);
  }
  Rendezvous rendezvous_;
};

TEST_F(Teardown, ThreadComingBackIntoADetourAfterTeardownTouchesNothing) {
  struct Case {
    const char* detour;
    bool parks_in_host;   // the host call comes first: the thread waits inside it during teardown
    void (*call)(unsigned* object);
  };
  const Case cases[] = {
      {"op__new", true, [](unsigned*) { std::free(op__newHook(24, nullptr)); }},
      {"SimObject::onAdd", true, [](unsigned* o) { SimObject__onAddHook(o, nullptr); }},
      {"SimObject::registerObject", true, [](unsigned* o) { SimObject__registerObjectHook(o, nullptr); }},
      // The work comes before the host call: the thread is past its hook when teardown runs and
      // gets into the detour only afterwards.
      {"op__delete", false,
       [](unsigned*) { op__deleteHook(static_cast<unsigned*>(std::calloc(1, 16)), nullptr); }},
      {"SimObject::onRemove", false, [](unsigned* o) { SimObject__onRemoveHook(o, nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detour);
    unsigned object[16] = {sim_object_type.vtable_word()};
    track(object, sizeof object);   // a live record, as the host's block has
    ResetEvent(rendezvous_.arrived);
    ResetEvent(rendezvous_.resume);
    rendezvous_.armed = c.parks_in_host;

    std::unique_ptr<Worker> thread;
    if (c.parks_in_host) {
      thread = std::make_unique<Worker>([&] { c.call(object); });
      ASSERT_EQ(WaitForSingleObject(rendezvous_.arrived, 10000), WAIT_OBJECT_0);
    }
    tear_down_tracer();
    if (!thread) thread = std::make_unique<Worker>([&] { c.call(object); });
    SetEvent(rendezvous_.resume);
    thread->finish();

    revive_tracer();
    EXPECT_EQ(tracked_count(), 1u);   // only the record put there before, as it was
    EXPECT_EQ(tracked(object)->added + tracked(object)->registered + tracked(object)->removed, 0u);
    EXPECT_EQ(journal_size(), 0u) << journal_front();
    tracer.whole_registry()->clear();
  }
}

// remove_hooks is the last step before the registry and journal go: it must wait for a detour
// that is inside the tracer lock (for its registry and journal work) to leave it.
TEST_F(Teardown, RemoveHooksWaitsForTheLockHolder) {
  Worker holder([&] {
    auto held = tracer.shard_of(nullptr);   // as a detour holds it
    SetEvent(rendezvous_.arrived);
    WaitForSingleObject(rendezvous_.resume, INFINITE);
  });
  ASSERT_EQ(WaitForSingleObject(rendezvous_.arrived, 10000), WAIT_OBJECT_0);
  Worker remover([] { remove_hooks(); });
  EXPECT_EQ(remover.wait(300), static_cast<DWORD>(WAIT_TIMEOUT)) << "remove_hooks returned while the lock was held";
  SetEvent(rendezvous_.resume);
  EXPECT_EQ(remover.wait(10000), static_cast<DWORD>(WAIT_OBJECT_0));
  holder.finish();
  remover.finish();
}

}  // namespace
