// Teardown while host threads are still inside the plug-in. A refused attach tears the tracer
// down (remove_hooks, then the registry and journal are destroyed) while the module stays mapped,
// so a host thread that was inside one of the five detours comes back into it afterwards: it must
// find the tracer gone and touch neither the registry nor the journal. And remove_hooks must not
// return while a detour is still inside the tracer lock.
#include <windows.h>

#include <cstdlib>

#include "tests/support/fake_type_records.h"
#include "tests/tracer/threads.h"
#include "tests/tracer/tracer_fixture.h"
#include "tracer/state/tracer_state.h"

namespace {

// Where a thread waits until the test lets it go on: it signals `arrived` and waits for `resume`
// (bounded: a test that failed before letting it go does not leave it parked for ever). Armed for
// one arrival at a time.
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
    WaitForSingleObject(resume, kJoinMs);
  }
};

// Lets the parked thread go on when the scope ends, whatever way the test leaves it, and then
// waits (bounded) for the test's threads to end: a failed check never leaves a thread parked
// inside the plug-in, nor a lock held, for the tests that follow.
class LetGo {
 public:
  LetGo(HANDLE resume, TestThreads& threads) : resume_(resume), threads_(threads) {}
  ~LetGo() {
    SetEvent(resume_);
    threads_.join(kJoinMs);
  }

 private:
  HANDLE resume_;
  TestThreads& threads_;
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

    TestThreads thread;
    {
      LetGo let_go(rendezvous_.resume, thread);
      if (c.parks_in_host) {
        thread.start([&] { c.call(object); });
        ASSERT_EQ(WaitForSingleObject(rendezvous_.arrived, kJoinMs), WAIT_OBJECT_0) << "the thread never reached the host";
      }
      tear_down_tracer();
      if (!c.parks_in_host) thread.start([&] { c.call(object); });
    }
    ASSERT_TRUE(thread.join(0)) << "the thread never came back out of the detour";

    revive_tracer();
    EXPECT_EQ(tracked_count(), 1u);   // only the record put there before, as it was
    EXPECT_EQ(tracked(object)->added + tracked(object)->registered + tracked(object)->removed, 0u);
    EXPECT_EQ(journal_size(), 0u) << journal_front();
    clear_registry();
  }
}

// remove_hooks is the last step before the registry and journal go: it must wait for a detour
// that is inside the tracer lock (for its registry and journal work) to leave it.
TEST_F(Teardown, RemoveHooksWaitsForTheLockHolder) {
  TestThreads holder, remover;
  LetGo let_holder_go(rendezvous_.resume, holder);
  holder.start([&] {
    auto held = tracer.shard_of(nullptr);   // as a detour holds it
    SetEvent(rendezvous_.arrived);
    WaitForSingleObject(rendezvous_.resume, kJoinMs);
  });
  ASSERT_EQ(WaitForSingleObject(rendezvous_.arrived, kJoinMs), WAIT_OBJECT_0) << "the holder never took the lock";
  remover.start([] { remove_hooks(); });
  // A wrong remove_hooks returns within this time on an idle machine; a right one never does.
  EXPECT_FALSE(remover.join(300)) << "remove_hooks returned while the lock was held";
  SetEvent(rendezvous_.resume);
  EXPECT_TRUE(remover.join(kJoinMs)) << "remove_hooks never returned after the lock's release";
  EXPECT_TRUE(holder.join(kJoinMs));
}

}  // namespace
