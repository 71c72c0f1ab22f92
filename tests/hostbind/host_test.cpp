// The binding layer inside the stand-in host, through the probe plug-in (probe/probe.cpp): symbol
// resolution against the host's real entries, registration and dispatch, variables, script helpers
// and type queries on the host's own records.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/host/host_run.h"
#include "tests/support/paths.h"
#include "tests/support/host/plugin_signatures.h"
#include "tests/support/scratch_files.h"

namespace {

// The tests put their checks into script snippets, hand them to a host run and compare the exit
// code and captured output with exact text. The probe reports its symbol slots on standard output
// while the host's echo lines arrive on the error stream, and the resolution tests rely on that
// split. Ids and addresses vary between runs, so where one is printed the test compares two texts
// from the same run. The row constants must agree in count and order with the probe's own slot
// list.
const std::string kProbe = bin_path("zelvin_probe.dll");

// The probe loaded, then each snippet as its own -e.
HostRun run_probe(const std::vector<std::string>& snippets) {
  // The plug-in goes first so that its functions and variables are registered by the time a
  // snippet uses them. Snippets a and b become --plugin, kProbe, -e, a, -e, b.
  std::vector<std::string> args = {"--plugin", kProbe};
  for (const std::string& s : snippets) {
    args.push_back("-e");
    args.push_back(s);
  }
  return run_host_args(args);
}

// The symbol table in resolution order: the rows before the hooks.
constexpr int kRowCount = kFirstHookRow;
constexpr int kFirstLocation = kFirstLocationRow;
const PluginSignature* const kRows = kPluginSignatures;

TEST(HostResolution, EveryRowHoldsTheHostsPlace) {
  HostRun r = run_probe({"echo(\"ready\");"});
  EXPECT_EQ(r.exit_code, 0);
  // One letter is printed per probe slot, so this also fails when the symbol table and the probe's
  // list differ in length.
  EXPECT_EQ(r.out, "probe symbols: " + std::string(kRowCount, 'S') + "\n");
  EXPECT_EQ(r.err, "ready\n");
}

TEST(HostResolution, EachBrokenRowPrintsOnlyItsMessage) {
  for (int broken = 0; broken < kRowCount; ++broken) {
    SCOPED_TRACE(kRows[broken].name);
    HostRun r = run_host_args({"--break", kRows[broken].name, "--plugin", kProbe, "-e", "echo(\"after\");"});
    // A refused plug-in does not end the host: it still runs the snippet and exits normally.
    EXPECT_EQ(r.exit_code, 0);
    // The plug-in's one message, then only the host's own lines: the refused load and the script.
    std::string expected = kRows[broken].message ? std::string(kRows[broken].message) + "\n" : "";
    expected += "Plugin failed to load: " + kProbe + "\nafter\n";
    EXPECT_EQ(r.err, expected);

    // Rows before the miss hold the host's places; the missed row and those after it stay null,
    // and no location is stored unless all four matched.
    std::string state;
    // With row 3 broken the text is SSS followed by zeros. With the third location broken, the
    // rows before kFirstLocation give S and all four locations give 0, even the two that had
    // matched.
    for (int i = 0; i < kRowCount; ++i)
      state += i < broken && !(broken >= kFirstLocation && i >= kFirstLocation) ? 'S' : '0';
    EXPECT_EQ(r.out, "probe symbols: " + state + "\n");
  }
}

TEST(HostRegistration, DispatchByTypeCodeWithArgumentBounds) {
  // The function's name counts as the first argument, so probeInt(40) arrives with argc 2 and
  // probeInt() with 1, below its minimum of 2. Eleven snippets give twelve lines because the
  // late-registration one prints twice: the unknown command, then 7.
  HostRun r = run_probe({
      "echo(probeText(\"hello\"));",
      "echo(probeInt(40), \" \", probeInt(40, 2));",
      "probeInt();",
      "probeInt(1, 2, 3);",
      "echo(probeFloat(1), \" \", probeFloat(-10));",
      "echo(\"[\", probeVoid(), \"]\", probeVoidCalls());",
      "probeVoid(1);",
      "echo(probeBool(3), probeBool(0));",
      "probeBool();",
      // A function added after the host has cached the namespace's lookups is found at once.
      "probeLate(); probeRegisterLate(); echo(probeLate());",
      // A method registered in a class namespace receives the object.
      "echo(HostSettings.probeThis(), \"=\", getId(HostSettings));",
  });
  EXPECT_EQ(r.exit_code, 0);
  std::vector<std::string> got = r.lines;
  // Stops the test on a short result, before pop_back() and back() are used on what may be an
  // empty list.
  ASSERT_EQ(got.size(), 12u) << r.err;
  std::vector<std::string> expected = {
      "probeText|hello|2",
      "40 42",
      "probeInt: wrong number of arguments. Usage: probeInt (a [, b])",
      "probeInt: wrong number of arguments. Usage: probeInt (a [, b])",
      "0.25 -2.5",
      "[]1",
      "probeVoid: wrong number of arguments. Usage: probeVoid ()",
      "10",
      "probeBool: wrong number of arguments. Usage: probeBool (x)",
      "Unknown command: probeLate",
      "7",
  };
  // The last line holds an object id that is not known beforehand, so it is taken off here and
  // checked by itself below.
  got.pop_back();
  EXPECT_EQ(got, expected);
  std::string method = r.lines.back();
  size_t eq = method.find('=');
  // Without a '=' both substr calls would return the whole line (npos + 1 wraps to 0), and the
  // equality check would pass for nothing.
  ASSERT_NE(eq, std::string::npos);
  EXPECT_EQ(method.substr(0, eq), method.substr(eq + 1));
  // Two zeros would also be equal, so a missing object has to be ruled out separately.
  EXPECT_NE(method.substr(0, eq), "0");
}

TEST(HostRegistration, VariablesChangeInPlaceBothWays) {
  const std::string echoAll =
      "echo($probeText, \"|\", $probeInt, \"|\", $probeFloat, \"|\", $probeBool, \"|\", $probeInts, \"|\", "
      "$probeFloats);";
  // probeVars() prints the native storage and echoAll reads the same values through script. The
  // order covers native start values, then script writes seen natively, then native writes seen by
  // script. $PROBEINT must reach $probeInt, since variable names ignore case. Assigning "5 6"
  // lowers the count from 4 to 2 and leaves the capacity at 16.
  HostRun r = run_probe({
      "echo(probeVars());",
      echoAll,
      "$probeText = \"fromScript\"; $PROBEINT = 77; $probeFloat = 0.125; $probeBool = 0; $probeInts = \"5 6\";"
      " $probeFloats = \"3.5 4.5 5.5\";",
      "echo(probeVars());",
      "probeBumpVars();",
      echoAll,
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.lines, (std::vector<std::string>{
                              "text=start int=5 float=0.25 bool=1 ints=1 2 3 4 (4/16) floats=0.5 1.5 (2/16)",
                              "start|5|0.25|1|1 2 3 4|0.5 1.5",
                              "text=fromScript int=77 float=0.125 bool=0 ints=5 6 (2/16) floats=3.5 4.5 5.5 (3/16)",
                              "native|-12|1.5|0|7 8 9 10 11|2.5",
                          }));
}

TEST(HostScript, NumberTextsEvaluationFieldsAndVariables) {
  HostRun r = run_probe({
      "echo(probeIntArg(-2147483648));",
      "echo(probeFloatArg(0.1), \" \", probeFloatArg(1000000), \" \", probeFloatArg(123456789));",
      "echo(probeEval(\"echo(\\\"inner\\\"); 5;\"));",
      // 34 + n characters: 4094 and 4095 are evaluated whole; at 4110 the tail lies past 4095.
      "$evalfHead = 0; $evalfTail = 0; probeEvalfCut(4060); echo(\"4060:\", $evalfHead, $evalfTail);",
      "$evalfHead = 0; $evalfTail = 0; probeEvalfCut(4061); echo(\"4061:\", $evalfHead, $evalfTail);",
      "$evalfHead = 0; $evalfTail = 0; probeEvalfCut(4076); echo(\"4076:\", $evalfHead, $evalfTail);",
      "probeSetField(HostSettings, \"color\", \"\", \"red\"); probeSetField(HostSettings, \"COLOR\", \"2\", \"blue\");",
      "echo(probeGetField(HostSettings, \"color\", \"\"), \"|\", probeGetField(HostSettings, \"Color\", \"2\"), \"|\","
      " probeGetField(HostSettings, \"missing\", \"\"), \"|\");",
      "$someVar = \"abc\"; echo(probeGetVar(\"$someVar\"), \"|\", probeGetVar(\"$noSuchVar\"), \"|\");",
      "echo(probeFindName(\"HostSettings\") , \"=\", addressOf(HostSettings), \" \", probeFindName(\"NoSuchObject\"));",
  });
  EXPECT_EQ(r.exit_code, 0);
  std::vector<std::string> got = r.lines;
  ASSERT_EQ(got.size(), 10u) << r.err;
  std::string findLine = got.back();
  got.pop_back();
  // The float texts keep six significant digits. In the cut cases, 18 characters stand before the
  // filler and 16 after it, newline included. With 4076 fillers the newline is character 4095, so
  // the cut removes exactly the tail assignment and leaves valid script: head 1, tail 0. Both
  // variables are reset before each case so that an earlier 1 can't carry over.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "-2147483648",
                     "0.1 1e+06 1.23457e+08",
                     "inner",
                     "5",
                     "4060:11",
                     "4061:11",
                     "4076:10",
                     "red|blue||",
                     "abc||",
                 }));
  // Two 10-character addresses, '=', a third address after a space: 10 + 1 + 10 + 1 + 10 = 32. The
  // substr offsets 0, 11 and 22 depend on this width.
  ASSERT_EQ(findLine.size(), 32u) << findLine;
  EXPECT_EQ(findLine.substr(0, 10), findLine.substr(11, 10));
  EXPECT_NE(findLine.substr(0, 10), "0x00000000");
  EXPECT_EQ(findLine.substr(22), "0x00000000");
}

TEST(HostScript, FindObjectByIdFollowsASharedBucket) {
  // Two named objects 4096 ids apart share a bucket of the host's id dictionary.
  ScratchDir scratch("zelvin_hostbind_bucket");
  std::string path = scratch.file("bucket.cs");
  {
    // The inner scope closes and flushes the script before the host opens it.
    std::ofstream script(path, std::ios::binary);
    script << "$a = new ScriptObject(BucketFirst);\n";
    // Ids are handed out in sequence, so 4095 unnamed objects between the two named ones put the
    // second at $a + 4096.
    for (int i = 0; i < 4095; ++i) script << "new ScriptObject();\n";
    script << "$b = new ScriptObject(BucketSecond);\n";
  }
  HostRun r = run_host_args({"--plugin", kProbe, path, "-e",
                              "echo($a, \" \", $b);"
                              "echo(probeFindId($a), \" \", addressOf(BucketFirst));"
                              "echo(probeFindId($b), \" \", addressOf(BucketSecond));"
                              "echo(probeFindId(4000000000));"});
  EXPECT_EQ(r.exit_code, 0);
  std::vector<std::string> got = r.lines;
  ASSERT_GE(got.size(), 4u) << r.err;
  // Only the final four echo lines matter; anything printed earlier, while the script file ran, is
  // dropped.
  got.erase(got.begin(), got.end() - 4);
  unsigned a = 0, b = 0;
  ASSERT_EQ(sscanf(got[0].c_str(), "%u %u", &a, &b), 2) << got[0];
  // Guards the premise: if ids were not consecutive, the two objects would sit in different
  // buckets and the lookups would prove nothing about following a link.
  ASSERT_EQ(b, a + 4096) << "the two objects must share bucket " << (a & 0xFFF);
  for (int i : {1, 2}) {
    SCOPED_TRACE(got[i]);
    ASSERT_EQ(got[i].size(), 21u);
    EXPECT_EQ(got[i].substr(0, 10), got[i].substr(11));
    EXPECT_NE(got[i].substr(0, 10), "0x00000000");
  }
  // Whichever object heads the bucket, one of the lookups has to go past it; stopping at the head
  // would give the same address twice.
  EXPECT_NE(got[1], got[2]);
  // 4000000000 & 0xFFF is 0x800, a bucket that the 4097 consecutive ids have filled. The lookup
  // must compare ids along the chain and end in null, not return whatever is there.
  EXPECT_EQ(got[3], "0x00000000");
}

TEST(HostTypes, QueriesReadTheHostsOwnRecords) {
  HostRun r = run_probe({
      "new SimSet(MySet);",
      "echo(probeClassName(HostSettings), \" \", probeClassName(DataBlockGroup), \" \", probeClassName(MySet));",
      "echo(probeInstanceOf(DataBlockGroup, \".?AVSimGroup@@\"), probeInstanceOf(DataBlockGroup, \".?AVSimSet@@\"),"
      " probeInstanceOf(DataBlockGroup, \".?AVSimObject@@\"), probeInstanceOf(DataBlockGroup, \"SimGroup\"),"
      " probeInstanceOf(HostSettings, \".?AVSimSet@@\"), probeInstanceOf(MySet, \".?AVSimGroup@@\"));",
      "echo(probeClassName(NoSuchObject), probeInstanceOf(NoSuchObject, \".?AVSimObject@@\"));",
      "echo(probeNsClassName(HostSettings), \"|\", probeNsInstanceOf(HostSettings, \"SimObject\"),"
      " probeNsInstanceOf(HostSettings, \"SimGroup\"), probeNsInstanceOf(NoSuchObject, \"SimObject\"));",
  });
  EXPECT_EQ(r.exit_code, 0);
  // DataBlockGroup matches its own class and both bases, but not the undecorated "SimGroup";
  // HostSettings is no set and MySet is no group, hence 111000. A missing object gives -1 from
  // both query families, while an ordinary mismatch gives 0. The namespace queries use plain
  // names.
  EXPECT_EQ(r.lines, (std::vector<std::string>{
                              ".?AVScriptObject@@ .?AVSimGroup@@ .?AVSimSet@@",
                              "111000",
                              "-1-1",
                              "ScriptObject|10-1",
                          }));
}

// The probe has already started the hooking library when it was attached, so the call from script
// is the second start. It must report failure by returning false, echoed as 0, and leave the host
// running.
TEST(HostStartup, SecondHookingLibraryStartFailsWithItsMessage) {
  HostRun r = run_probe({"echo(probeInitAgain());"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.lines, (std::vector<std::string>{
                              "VIDizor | Failed to initialize MinHook: MH_ERROR_ALREADY_INITIALIZED",
                              "0",
                          }));
}

}  // namespace
