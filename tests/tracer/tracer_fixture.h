#pragma once
// Shared set-up for tests that link the tracer's library: a capturing stand-in for the host's
// print function and a reset of the tracer's process-global state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostbind/symbols.h"
#include "tracer/hooks.h"
#include "tracer/journal.h"
#include "tracer/registry.h"

#include "tests/support/print_capture.h"

class TracerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

std::vector<std::string> journal_lines();
