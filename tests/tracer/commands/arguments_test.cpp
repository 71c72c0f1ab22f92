// Number arguments of the console commands: atoi's reading, saturated at the int range.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "tests/tracer/tracer_fixture.h"
#include "tracer/commands/arguments.h"
#include "tracer/commands/commands.h"

namespace {

TEST(ArgumentInt, InRangeTextsReadAsTheRuntimesAtoi) {
  const char* const texts[] = {"0", "7", "-7", "+7", " 7", "\t\n\v\f\r-12", "5abc", "12 34", "abc", "",
                               "-", "+", "- 5", "+-5", "007", "-0", "2147483647", "-2147483648",
                               "0x10", "1e3", "3.9", " +2147483647x"};
  for (const char* t : texts) EXPECT_EQ(argument_int(t), std::atoi(t)) << '"' << t << '"';
}

TEST(ArgumentInt, OutOfRangeSaturates) {
  struct Case { const char* text; int value; };
  const Case cases[] = {{"2147483648", INT_MAX},          {"4294967296", INT_MAX},
                        {"4294967297", INT_MAX},          {"-2147483649", INT_MIN},
                        {"-4294967297", INT_MIN},         {"99999999999999999999999999", INT_MAX},
                        {"-99999999999999999999999999", INT_MIN}, {"  +00002147483648z", INT_MAX}};
  for (const Case& c : cases) EXPECT_EQ(argument_int(c.text), c.value) << '"' << c.text << '"';
  EXPECT_EQ(argument_int(nullptr), 0);
}

class NumberArguments : public TracerTest {
 protected:
  void lines(int n) {
    set_tracing(true);
    for (int i = 0; i < n; ++i) journal_event(i);
    set_tracing(false);
  }
};

// Texts that the runtime's atoi wrapped into a value of the other sign or into zero.
TEST_F(NumberArguments, HugeTextsNoLongerWrap) {
  const char* limit_args[] = {"objectJournalSetLineLimit", "-2147483649"};
  TS_setLineLimit(0, 2, limit_args);
  EXPECT_EQ(printed, std::vector<std::string>{"objectJournalSetLineLimit() - can't have limit less than 1"});
  EXPECT_EQ(tracer.journal()->limit(), 12500u);

  limit_args[1] = "4294967297";
  TS_setLineLimit(0, 2, limit_args);
  EXPECT_EQ(tracer.journal()->limit(), static_cast<unsigned>(INT_MAX));

  lines(5);
  printed.clear();
  const char* pop_args[] = {"objectJournalPopLines", "-2147483649"};
  EXPECT_EQ(TS_popLines(0, 2, pop_args), 0);
  EXPECT_EQ(printed, std::vector<std::string>{"objectJournalPopLines() - can't remove less than one line"});
  EXPECT_EQ(journal_size(), 5u);

  const char* trace_args[] = {"objectJournal", "4294967296"};
  TS_trace(0, 2, trace_args);
  EXPECT_TRUE(tracer.tracing());
}

}  // namespace
