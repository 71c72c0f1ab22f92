#include "tests/tracer/plugin_heap.h"
#include "tests/tracer/tracer_fixture.h"
#include "tracer/base/heap.h"
#include "tracer/journal/journal_format.h"
#include "tracer/output/text/journal_walk.h"
#include "tracer/output/text/string_format.h"
#include "tracer/state/tracer_state.h"

namespace {

// The chunks that hold `lines` lines wherever they begin, the one past the front being made, and
// a chunk's worth pushed off since the last upkeep.
std::size_t chunks_for(std::size_t lines) { return lines / ObjectJournal::kRecordsPerChunk + 4; }

class Journal : public TracerTest {
 protected:
  void events(int n) {
    for (int i = 0; i < n; ++i) journal_event(next_++);
  }
  int next_ = 1;
};

TEST_F(Journal, TracingOffChangesNothing) {
  set_tracing(true);
  set_limit(2);
  events(3);
  set_tracing(false);
  events(2);
  EXPECT_EQ(journal_lines(), (std::vector<std::string>{alloc_line(1), alloc_line(2), alloc_line(3)}));
}

TEST_F(Journal, DefaultLimitSettlesAtLimitPlusOne) {
  set_tracing(true);
  events(12501);
  ASSERT_EQ(journal_size(), 12501u);
  EXPECT_EQ(journal_front(), alloc_line(1));
  events(1);   // the 12502nd event drops the first line
  EXPECT_EQ(journal_size(), 12501u);
  EXPECT_EQ(journal_front(), alloc_line(2));
  EXPECT_EQ(journal_back(), alloc_line(12502));
}

TEST_F(Journal, LimitOfOneHoldsTwoLines) {
  set_tracing(true);
  set_limit(1);
  events(2);
  EXPECT_EQ(journal_lines(), (std::vector<std::string>{alloc_line(1), alloc_line(2)}));
  events(1);
  EXPECT_EQ(journal_lines(), (std::vector<std::string>{alloc_line(2), alloc_line(3)}));
}

// A lowered limit drops the oldest lines beyond limit + 1 at once (tracing on or off), and the
// journal then stays there; a raised one lets it grow.
TEST_F(Journal, LoweredLimitTrimsAtOnceRaisedLimitGrows) {
  set_tracing(true);
  events(12501);
  set_tracing(false);
  set_limit(10);
  EXPECT_EQ(journal_size(), 11u);
  EXPECT_EQ(journal_front(), alloc_line(12491));
  EXPECT_EQ(journal_back(), alloc_line(12501));
  set_tracing(true);
  for (int i = 0; i < 5; ++i) {
    events(1);
    EXPECT_EQ(journal_size(), 11u);
  }
  EXPECT_EQ(journal_front(), alloc_line(12496));
  set_limit(10000);   // above the count: nothing goes
  EXPECT_EQ(journal_size(), 11u);
  tracer.journal()->clear();
  events(11);
  set_limit(12);
  events(5);
  EXPECT_EQ(journal_size(), 13u);
}

TEST_F(Journal, OrderAcrossToggling) {
  set_tracing(true);
  journal_event(0);
  journal_event(1);
  set_tracing(false);
  journal_event(2);
  set_tracing(true);
  journal_event(3);
  EXPECT_EQ(journal_lines(), (std::vector<std::string>{alloc_line(0), alloc_line(1), alloc_line(3)}));
}

// The storage held follows the count down: at most twice what the records need, plus a
// fixed part (a spare chunk and the chunk table) and the reserve, which goes back to the heap
// too once the logs stop taking chunks.
TEST_F(Journal, StorageShrinksWithItsCount) {
  const std::size_t kFixed = 64 * 1024;
  auto bound = [&](std::size_t lines) {
    return 2 * lines * sizeof(JournalRecord) + kFixed + tracer.journal()->storage().reserve_bytes();
  };
  set_tracing(true);
  set_limit(1000000);
  for (int i = 0; i < 300000; ++i) journal_record({JournalKind::Dealloc, 0, 0, 0, 0x1000u + i, 0});
  EXPECT_LE(tracer.journal()->memory_bytes(), bound(300000));
  struct Step { std::size_t pop; std::size_t left; };
  const Step steps[] = {{150000, 150000}, {149000, 1000}, {999, 1}, {1, 0}};
  for (const Step& s : steps) {
    EXPECT_EQ(tracer.journal()->pop_front(s.pop), s.pop);
    ASSERT_EQ(journal_size(), s.left);
    EXPECT_LE(tracer.journal()->memory_bytes(), bound(s.left)) << s.left << " lines";
  }
  events(5000);
  EXPECT_GT(tracer.journal()->memory_bytes(), 5000 * sizeof(JournalRecord));
  EXPECT_EQ(tracer.journal()->clear(), 5000u);
  EXPECT_LE(tracer.journal()->memory_bytes(), bound(0));
  EXPECT_LE(tracer.journal()->storage().reserved(), JournalStore::kReserveMost);
  for (int cut = 0; cut < 10; ++cut) tracer.journal();
  EXPECT_EQ(tracer.journal()->storage().reserved(), 0u);
  EXPECT_LE(tracer.journal()->memory_bytes(), kFixed);
}

bool collect(const char* line, std::size_t length, void* context) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(line, length);
  return true;
}

// Lines of every size (an onAdd's class name is the one text of any length) are handed over whole
// and in order, and the room a long one takes on the heap is given back.
TEST_F(Journal, WalkHandsOverLinesOfAnySize) {
  set_tracing(true);
  std::vector<std::string> expected, names;
  const std::size_t sizes[] = {0, 1, 5000, 8000, 8191, 8192, 9000, 20000, 3};
  for (std::size_t n : sizes)
    for (int letter = 0; letter < 26; ++letter) names.push_back(std::string(n, static_cast<char>('a' + letter)));
  for (int round = 0; round < 300; ++round) {
    const std::string& name = names[(round % 9) * 26 + round % 26];
    JournalRecord added{JournalKind::OnAdd, 0, 0, 0, 0x20u + round, reinterpret_cast<std::uintptr_t>(name.c_str()), 0};
    journal_record(added);
    expected.push_back(journal_line(added));
    if (name.size() < 2) {
      EXPECT_EQ(expected.back(), string_format("0x%08x\tSimObject::onAdd\t%s\n", 0x20u + round, name.c_str()));
    }
    journal_record({JournalKind::Dealloc, 0, 0, 0, 0x10u + round, 0});
    expected.push_back(journal_line({JournalKind::Dealloc, 0, 0, 0, 0x10u + round, 0}));
  }
  for (std::size_t limit : {std::size_t(0), std::size_t(32 * 1024)}) {
    largest_allocation = limit;
    std::vector<std::string> walked;
    walked.reserve(expected.size());
    bool whole = false;
    std::size_t held_before = tracer_heap_outstanding();
    EXPECT_EQ(journal_walk(collect, &walked, &whole), expected.size()) << limit;
    EXPECT_EQ(tracer_heap_outstanding(), held_before) << limit;
    EXPECT_TRUE(whole);
    EXPECT_EQ(walked, expected) << limit;
  }
  largest_allocation = 0;
}

// A sink that refuses a line stops the walk; the count is of the lines it took.
TEST_F(Journal, WalkStopsWhereTheSinkRefuses) {
  set_tracing(true);
  events(1000);
  int left = 600;
  auto sink = [](const char*, std::size_t, void* context) { return --*static_cast<int*>(context) > 0; };
  EXPECT_EQ(journal_walk(sink, &left), 599u);
  EXPECT_EQ(left, 0);
}

// A walk cut short by teardown is not whole and says so; a save then fails with that reason and
// writes nothing. The walk lets go of its pin all the same: the tracer revived, the journal's
// storage follows its count again.
TEST_F(Journal, WalkCutShortByTeardownIsNotWhole) {
  set_tracing(true);
  events(3000);
  auto tear_down = [](const char*, std::size_t, void*) {
    tracer.set_live(false);
    return true;
  };
  bool whole = true;
  WalkStop why = WalkStop::none;
  std::size_t handed = journal_walk(tear_down, nullptr, &whole, &why);
  tracer.set_live(true);
  EXPECT_LT(handed, 3000u);
  EXPECT_FALSE(whole);
  EXPECT_EQ(why, WalkStop::torn_down);
  EXPECT_STREQ(walk_stop_text(why), "the tracer is shut down");
  EXPECT_EQ(tracer.journal()->clear(), 3000u);
  EXPECT_EQ(tracer.journal()->storage().chunks(), 0u);
}

// A walk hands over the journal as it was when it began, whole, whatever happens to the journal
// while the sink runs: lines pushed off a full journal by new ones, pops, a clear, a lowered
// limit. Meanwhile the journal's own lines are what they would be without the walk,
// and once it is done its storage follows them again. Chunks given back while the walk still
// needed them would come back as spares under the new lines.
TEST_F(Journal, WalkShowsTheJournalAsItBegan) {
  struct Case {
    const char* what;
    void (*meanwhile)();
    std::vector<std::string> (*after)(const std::vector<std::string>& before);
  };
  const Case cases[] = {
      {"full, new lines push old ones off",
       [] { for (int i = 0; i < 5000; ++i) journal_event(100000 + i); },
       [](const std::vector<std::string>&) {
         std::vector<std::string> v;
         for (int i = 5000 - 3000; i < 5000; ++i) v.push_back(alloc_line(100000 + i));
         return v;
       }},
      {"popped", [] { tracer.journal()->pop_front(1000); },
       [](const std::vector<std::string>& b) { return std::vector<std::string>(b.begin() + 1000, b.end()); }},
      {"cleared, then new lines", [] {
         tracer.journal()->clear();
         journal_event(200000);
       },
       [](const std::vector<std::string>&) { return std::vector<std::string>{alloc_line(200000)}; }},
      {"limit lowered", [] { set_limit(99); },
       [](const std::vector<std::string>& b) { return std::vector<std::string>(b.end() - 100, b.end()); }},
  };
  for (const Case& c : cases) {
    set_tracing(true);
    set_limit(2999);
    for (int i = 0; i < 3000; ++i) journal_event(i);
    std::vector<std::string> before = journal_lines();
    ASSERT_EQ(before.size(), 3000u);
    struct Walk {
      const Case* c;
      std::vector<std::string> walked, during;
      std::size_t chunks_at_last = 0;
    } walk{&c, {}, {}};
    auto sink = [](const char* line, std::size_t length, void* context) {
      auto* w = static_cast<Walk*>(context);
      if (w->walked.empty()) {
        w->c->meanwhile();
        w->during = journal_lines();   // the journal's own lines, the walk still on
      }
      w->walked.emplace_back(line, length);
      if (w->walked.size() == 3000) w->chunks_at_last = tracer.journal()->storage().chunks();
      return true;
    };
    bool whole = false;
    WalkStop why = WalkStop::no_memory;
    EXPECT_EQ(journal_walk(sink, &walk, &whole, &why), 3000u) << c.what;
    EXPECT_TRUE(whole) << c.what;
    EXPECT_EQ(why, WalkStop::none) << c.what;
    EXPECT_TRUE(walk.walked == before) << c.what;
    std::vector<std::string> after = c.after(before);
    EXPECT_TRUE(walk.during == after) << c.what;
    // Near its end the walk holds no more than its last slice beyond the journal's own lines:
    // it let go of the rest as it went.
    EXPECT_LE(walk.chunks_at_last, chunks_for(after.size() + kWalkSliceRecords)) << c.what;
    EXPECT_EQ(journal_size(), after.size()) << c.what;
    EXPECT_TRUE(journal_lines() == after) << c.what;
    // The pin gone, what fell off the front went too: the chunks of the lines held only.
    EXPECT_LE(tracer.journal()->storage().chunks(), chunks_for(after.size())) << c.what;
    EXPECT_EQ(tracer.journal()->clear(), after.size()) << c.what;
    EXPECT_EQ(tracer.journal()->storage().chunks(), 0u) << c.what;
  }
}

// A walk keeps its own lines alone: lines added after it began go as they fall off a full
// journal, chunks and all, however many come and go while it runs (here twenty for each line
// it hands over, 60,000 in all, twenty times the journal).
TEST_F(Journal, AWalkKeepsItsOwnLinesAloneHoweverLongItTakes) {
  set_tracing(true);
  set_limit(2999);
  for (int i = 0; i < 3000; ++i) journal_event(i);
  struct Most {
    std::size_t chunks = 0, handed = 0;
  } most;
  auto sink = [](const char*, std::size_t, void* context) {
    auto* m = static_cast<Most*>(context);
    for (int i = 0; i < 20; ++i) journal_event(7);
    auto journal = tracer.journal();
    // The journal's own 3000 lines, what the walk has left of its own, and a chunk's worth of
    // lines pushed off since the last upkeep; in chunks, those of twice the journal and slack.
    std::size_t left = 3000 - m->handed++;
    EXPECT_LE(journal->storage().chunks(), chunks_for(3000 + left + kWalkSliceRecords));
    if (journal->storage().chunks() > m->chunks) m->chunks = journal->storage().chunks();
    return true;
  };
  bool whole = false;
  EXPECT_EQ(journal_walk(sink, &most, &whole), 3000u);
  EXPECT_TRUE(whole);
  EXPECT_LE(most.chunks, 2 * 3000 / ObjectJournal::kRecordsPerChunk + 4);
  EXPECT_EQ(journal_size(), 3000u);
  EXPECT_EQ(tracer.journal()->clear(), 3000u);
  EXPECT_EQ(tracer.journal()->storage().chunks(), 0u);
}

// An emptied journal gives back every chunk, the one its front lies in too, wherever in it the
// front stands; a walk's pin keeps them until it goes.
TEST_F(Journal, AnEmptiedJournalKeepsNoChunk) {
  set_tracing(true);
  set_limit(1000000);
  for (std::size_t held : {std::size_t(1), std::size_t(700), ObjectJournal::kRecordsPerChunk + 300}) {
    events(static_cast<int>(held));
    {
      auto journal = tracer.journal();
      JournalStore::Pin pin;
      journal->pin(pin);
      EXPECT_EQ(journal->clear(), held);
      EXPECT_GT(journal->storage().chunks(), 0u) << held << " lines, pinned";
      journal->unpin(pin);
      EXPECT_EQ(journal->storage().chunks(), 0u) << held << " lines, unpinned";
    }
    events(static_cast<int>(held));
    EXPECT_EQ(tracer.journal()->clear(), held);
    EXPECT_EQ(tracer.journal()->storage().chunks(), 0u) << held << " lines";
  }
}

// A full journal whose next record finds no storage loses that record alone, and counts it: the
// oldest line stays.
TEST_F(Journal, AFailedStoreLosesOnlyTheNewLine) {
  set_tracing(true);
  set_limit(1000000);
  // Past the spare chunks, to the end of a chunk: the next record needs a new one.
  auto at_chunk_end = [] { return tracer.journal()->storage().next_append_needs_chunk(); };
  while (journal_size() < 3 * ObjectJournal::kRecordsPerChunk || !at_chunk_end()) events(1);
  std::size_t held = journal_size();
  set_limit(static_cast<unsigned>(held - 1));   // full: each line now takes the oldest's place
  std::string front = journal_front(), back = journal_back();
  std::uint64_t dropped = tracer.journal()->dropped();
  fail_allocations = true;
  journal_record({JournalKind::Dealloc, 0, 0, 0, 0x1234, 0});
  fail_allocations = false;
  EXPECT_EQ(journal_size(), held);
  EXPECT_EQ(journal_front(), front);
  EXPECT_EQ(journal_back(), back);
  EXPECT_EQ(tracer.journal()->dropped(), dropped + 1);
  journal_record({JournalKind::Dealloc, 0, 0, 0, 0x1234, 0});   // and the next one is stored
  EXPECT_EQ(journal_size(), held);
  EXPECT_EQ(journal_back(), "0x00001234\tDEALLOC\n");
}

// A long steady run (a million lines) takes the front across many chunks of the storage: the lines
// held are the newest, in order, and storage stays bounded (and the reserve, which the journal's
// limit bounds: 4 chunks here).
TEST_F(Journal, SteadyRunAcrossStoragePages) {
  set_tracing(true);
  set_limit(3000);
  const std::uint64_t kRun = (std::uint64_t(1) << 20) + 5000;
  {
    auto journal = tracer.journal();
    for (std::uint64_t i = 0; i < kRun; ++i)
      journal->append({JournalKind::Dealloc, 0, 0, 0, static_cast<std::uint32_t>(i), 0, 0});
  }
  std::vector<std::string> lines = journal_lines();
  ASSERT_EQ(lines.size(), 3001u);
  for (std::size_t i = 0; i < lines.size(); ++i)
    ASSERT_EQ(lines[i], journal_line({JournalKind::Dealloc, 0, 0, 0, static_cast<std::uint32_t>(kRun - 3001 + i), 0, 0}));
  const std::size_t reserve = tracer.journal()->storage().reserve_bytes();
  EXPECT_LE(reserve, 4 * ObjectJournal::kRecordsPerChunk * (sizeof(JournalRecord) + 8) + 64);
  EXPECT_LE(tracer.journal()->memory_bytes(), 8 * ObjectJournal::kRecordsPerChunk * sizeof(JournalRecord) + 8192 + reserve);
  EXPECT_EQ(tracer.journal()->clear(), 3001u);
}

}  // namespace
