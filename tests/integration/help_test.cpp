// zelvinHelp() in the host: every command it lists exists with the usage it shows (the host's
// own message for a wrong argument count repeats the usage it was registered with), and every
// command of the plug-in is listed.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "tests/integration/host_run.h"

namespace {

TEST(Help, ListsEveryCommandWithTheUsageItIsRegisteredWith) {
  HostRun first = run_host("zelvinHelp();");
  ASSERT_EQ(first.exit_code, 0) << first.err;
  static const std::regex command(R"(^  (\w+) (\([^)]*\)) - .+$)");
  std::vector<std::pair<std::string, std::string>> listed;
  std::set<std::string> variables;
  bool in_variables = false;
  for (const std::string& line : first.lines) {
    std::smatch m;
    if (line == "Zelvin variables:") in_variables = true;
    else if (!in_variables && std::regex_match(line, m, command)) listed.emplace_back(m[1], m[2]);
    else if (in_variables && line.rfind("  $", 0) == 0) variables.insert(line.substr(2, line.find(' ', 2) - 2));
  }
  std::set<std::string> names;
  for (const auto& entry : listed) names.insert(entry.first);
  for (const char* expected : {"objectJournal", "objectJournalGetLineCount", "objectJournalGetLineLimit",
                               "objectJournalSetLineLimit", "objectJournalPopLines", "objectJournalClear",
                               "objectJournalPrintJournal", "objectJournalGetDropCount", "objectRegistryMark",
                               "objectRegistryCount", "objectRegistryReport", "objectRegistrySave",
                               "objectJournalSave", "objectViewerSave", "zelvinHelp"})
    EXPECT_EQ(names.count(expected), 1u) << expected;
  EXPECT_EQ(variables, (std::set<std::string>{"$Zelvin_debug_objects", "$Zelvin_debug_memory", "$Zelvin_stack_depth"}));

  // Each command called with more arguments than any usage takes: the host answers with the
  // usage it holds for the command.
  std::string script;
  for (const auto& [name, usage] : listed) script += name + "(1,2,3,4,5,6,7,8);";
  HostRun second = run_host(script);
  ASSERT_EQ(second.exit_code, 0) << second.err;
  std::vector<std::string> expected;
  for (const auto& [name, usage] : listed)
    expected.push_back(name + ": wrong number of arguments. Usage: " + name + " " + usage);
  std::vector<std::string> answers;
  for (const std::string& line : second.lines)
    if (line.find(": wrong number of arguments.") != std::string::npos) answers.push_back(line);
  EXPECT_EQ(answers, expected);
}

}  // namespace
