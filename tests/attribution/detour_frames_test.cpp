// Return addresses inside the plug-in's detours, shown as the host functions they divert: each by
// the detour that starts nearest below it within the span, nothing outside the span, and named as
// the diverted function's entry is.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/support/paths.h"
#include "tracer/attribution/frames/detour_frames.h"
#include "tracer/attribution/frames/site_names.h"

namespace {

TEST(DetourFrames, AFrameInADetourIsTheEntryOfTheFunctionItDiverts) {
  // A span of three detours, laid out out of the order in which they are noted.
  static char span[0x300];
  static char target_a, target_b;
  set_detour_span(span, span + sizeof span);
  note_detour(span + 0x200, &target_b);
  note_detour(span + 0x100, nullptr);   // noted before its target is known
  note_detour(span, &target_a);
  note_detour(span + 0x100, &target_b);
  note_detour(span + 0x200, nullptr);   // made again, its target not yet found anew

  const struct {
    const void* frame;
    const void* shown;
  } cases[] = {
      {span, &target_a},
      {span + 0x57, &target_a},
      {span + 0xff, &target_a},
      {span + 0x100, &target_b},
      {span + 0x1ff, &target_b},
      {span + 0x2ff, span + 0x2ff},         // a detour whose target is not known shows itself
      {span + sizeof span, span + sizeof span},   // past the span
      {span - 1, span - 1},
      {&target_a, &target_a},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_frame(c.frame), c.shown) << (static_cast<const char*>(c.frame) - span);
  set_detour_span(nullptr, nullptr);
}

TEST(DetourFrames, SiteNamesNameADetourFrameAsTheDivertedFunction) {
  HMODULE fixture = LoadLibraryA(bin_path("export_fixture.dll").c_str());
  ASSERT_NE(fixture, nullptr);
  const char* diverted = reinterpret_cast<const char*>(GetProcAddress(fixture, "fixture_second"));
  ASSERT_NE(diverted, nullptr);
  static char span[0x40];
  set_detour_span(span, span + sizeof span);
  note_detour(span, diverted);
  {
    SiteNames sites;
    EXPECT_EQ(sites.name(span + 0x21), "export_fixture.dll!fixture_second");
    EXPECT_EQ(sites.name(diverted + 4), "export_fixture.dll!fixture_second+0x4");
  }
  set_detour_span(nullptr, nullptr);
  FreeLibrary(fixture);
}

}  // namespace
