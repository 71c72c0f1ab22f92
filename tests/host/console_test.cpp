// The host's script console: the language, its errors, the command line and the channels.
// Console text goes to standard error only; standard output stays the plug-in's.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <regex>

#include "tests/support/host/host_run.h"
#include "tests/support/paths.h"
#include "tests/support/scratch_files.h"

namespace {

// One script run: the text handed to the host and everything the host must write to standard error
// for it.
struct Case {
  const char* what;
  // A std::string, not a literal pointer, because the deep nesting row builds its 300 parentheses
  // by concatenation.
  std::string script;
  std::string console;
};

// Object ids in these rows count on a fresh host, where the first object a script makes gets id 4
// and the next 5. A syntax error drops its whole statement before any of it runs: in the line
// numbers row echo(2) echo(3); prints neither 2 nor 3, while echo(4) still runs. An unterminated
// string ends with its line, so the next line runs. The allocator row asks for 268435457 bytes,
// one more than 256 MiB, and gets null.
const Case kLanguage[] = {
    {"echo joins its arguments", "echo(\"a\", 1, b, $unset, \"c\");", "a1bc\n"},
    {"echo with no arguments prints an empty line", "echo();", "\n"},
    {"variables ignore case", "$x = \"v\"; echo($x); $X = w; echo($x);", "v\nw\n"},
    {"comments", "// nothing here\necho(1); // trailing\n//echo(2);", "1\n"},
    {"nested calls", "echo(getId(RootGroup), \"-\", addressOf(nobody));", "1-0x00000000\n"},
    {"escapes in strings", "echo(\"say \\\"hi\\\"\\tnow\");", "say \"hi\"\tnow\n"},
    {"numbers and bare words", "echo(-12, \" \", 0.5, \" \", true);", "-12 0.5 true\n"},
    {"a bare expression prints nothing", "getId(RootGroup); \"text\"; 5; $q = 1;", ""},
    {"unknown command", "nope(1); echo(2);", "Unknown command: nope\n2\n"},
    {"names ignore case", "ECHO(\"up\");", "up\n"},
    {"too few arguments", "alloc();", "alloc: wrong number of arguments. Usage: alloc (size)\n"},
    {"too many arguments", "getId(a, b);", "getId: wrong number of arguments. Usage: getId (nameOrId)\n"},
    {"syntax error, script goes on", "echo(1; echo(2);", "Syntax error: line 1: expected ',' or ')', found ';'\n2\n"},
    {"missing semicolon at the end", "echo(1)", "Syntax error: line 1: expected ';', found end of input\n"},
    {"line numbers", "echo(1);\n\necho(2) echo(3);\necho(4);",
     "1\nSyntax error: line 3: expected ';', found 'echo'\n4\n"},
    {"unterminated string", "echo(\"abc);\necho(5);", "Syntax error: line 1: unterminated string\n5\n"},
    {"only variables can be assigned", "foo = 1; echo(6);",
     "Syntax error: line 1: only a $variable can be assigned, found '1'\n6\n"},
    {"new gives the id, delete removes",
     "echo(new ScriptObject(alpha)); echo(getId(alpha)); alpha.delete(); echo(getId(alpha));", "4\n4\n0\n"},
    {"new without a name", "$o = new SimObject(); echo($o); echo(delete($o)); echo(addressOf($o));",
     "4\n1\n0x00000000\n"},
    {"a refused registration gives 0", "echo(new RefusedObject(r)); echo(addressOf(r));", "0\n0x00000000\n"},
    {"unknown class", "echo(new Foo(x));", "Unknown class: Foo\n0\n"},
    {"unknown object", "ghost.delete(); echo(delete(ghost));", "Unknown object: ghost\nUnknown object: ghost\n0\n"},
    {"objects by id", "$id = new ScriptObject(); echo(getId($id), \" \", getId(4), \" \", delete(4), \" \", getId($id));",
     "4 4 1 0\n"},
    {"there are no operators", "echo(getId(4) == 4);", "Syntax error: line 1: expected ',' or ')', found '='\n"},
    {"methods on an id", "$id = new ScriptObject(); $id.delete(); echo(addressOf($id));", "0x00000000\n"},
    {"allocator limit", "echo(alloc(268435457)); free(0);", "0x00000000\n"},
    {"last error after operator new", "echo(allocLastError(32));", "23130\n"},
    {"eval returns the last value", "echo(eval(\"$e = 4; echo(in);\"), $e);", "in\n4\n"},
    {"an evaluation that evaluates itself stops", "$self = \"eval($self);\"; eval($self); echo(done);",
     "Evaluation nested too deeply\ndone\n"},
    {"deep nesting is a syntax error", "echo(" + std::string(300, '(') + "1" + std::string(300, ')') + "); echo(2);",
     "Syntax error: line 1: expressions nested too deeply, found '('\n2\n"},
    {"host threads leave no blocks", "echo(stressThreads(4, 300));", "0\n"},
    {"fields in braces become data fields", "new ScriptObject(a) { class = Ship; color = red; size = 3; };"
     "echo(getDataField(a, color, \"\"), getDataField(a, size, \"\"));", "red3\n"},
    {"a script class keeps the superClass it was linked to",
     "new ScriptObject() { class = Ship; superClass = Boat; }; echo(new ScriptObject() { class = Ship; });"
     "echo(new ScriptObject() { class = Ship; superClass = Plane; });",
     "5\nCannot link namespace Ship to Plane: its parent is Boat\n0\n"},
    {"an error among the fields is reported once", "new ScriptObject(a) { 5 = 1; b = 2; }; echo(2);",
     "Syntax error: line 1: expected a field name or '}', found '5'\n2\n"},
};

// Each row starts a host of its own, so variables, ids and script classes left by one row can't
// reach the next.
TEST(HostConsole, Language) {
  for (const Case& c : kLanguage) {
    HostRun r = run_host_args({"-e", c.script});
    EXPECT_EQ(r.err, c.console) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    // Script errors are console text only; even a row made of nothing but a syntax error ends with
    // 0.
    EXPECT_EQ(r.exit_code, 0) << c.what;
  }
}

TEST(HostConsole, FilesAndSnippetsRunInOrder) {
  // The last snippet reads a variable the script file sets, so all three pieces must share one
  // engine as well as keep their order.
  HostRun r =
      run_host_args({"-e", "echo(1);", source_path("tests/host/scripts/order.zs"), "-e", "echo($fromFile);"});
  EXPECT_EQ(r.err, "1\nfrom file\n2\n");
  EXPECT_EQ(r.exit_code, 0);
}

TEST(HostConsole, InteractiveConsoleReadsStandardInput) {
  // With no arguments the host takes its script from standard input. The first line ends in a
  // carriage return and line feed, the others in a line feed alone, and both must work.
  HostRun r = run_host_args({}, "echo(1);\r\n$y = 2;\necho($y);\nbad(\necho(3);\n");
  EXPECT_EQ(r.err, "1\n2\nSyntax error: line 1: expected a value, found end of input\n3\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exit_code, 0);
}

// At the interactive console a bare call shows its result; assignments, values and calls that
// return nothing show nothing.
TEST(HostConsole, InteractiveConsoleShowsResults) {
  // Seven statements, of which only the getId and alloc calls show a result. echo prints its text
  // but returns nothing, and new is not treated as a bare call even though it yields an id.
  HostRun r = run_host_args({}, "getId(RootGroup);\n$x = getId(RootGroup);\n\"text\";\necho(shown);\n"
                                "alloc(268435457);\nnew ScriptObject(q);\nq.delete();\n");
  EXPECT_EQ(r.err, "==> 1\nshown\n==> 0x00000000\n");
  EXPECT_EQ(r.exit_code, 0);
}

TEST(HostConsole, LogFileGetsTheConsoleToo) {
  ScratchDir scratch("zelvin_host_log");
  std::string log = scratch.file("log.txt");
  HostRun r = run_host_args({"--log", log, "-e", "echo(\"logged\"); nope();"});
  EXPECT_EQ(r.err, "logged\nUnknown command: nope\n");
  // The exact text was pinned just above, so two empty outputs can't pass as equal.
  EXPECT_EQ(read_file(log), r.err);
}

TEST(HostConsole, CommandLineErrors) {
  // Exit code 2 means a bad command line, 1 a script file that can't be read. Options are checked
  // before any script runs, so the row with heap mode fast prints no 1. A script file is read only
  // when its turn comes: the last row prints 1, fails on the file and never reaches echo(2).
  struct {
    std::vector<std::string> args;
    int exit_code;
    std::string console;
  } cases[] = {
      {{"--frobnicate"}, 2, "Unknown option: --frobnicate\n"},
      {{"-e"}, 2, "Missing value for -e\n"},
      {{"--heap"}, 2, "Missing value for --heap\n"},
      {{"--heap", "fast", "-e", "echo(1);"}, 2, "Unknown heap mode: fast\n"},
      {{"-e", "echo(1);", "Z:/no/such/script.zs", "-e", "echo(2);"}, 1, "1\nCannot read script file: Z:/no/such/script.zs\n"},
  };
  for (const auto& c : cases) {
    HostRun r = run_host_args(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.console;
    EXPECT_EQ(r.err, c.console);
  }
}

TEST(HostConsole, PluginsLoadAndUnload) {
  std::string missing = "Z:/no/such/plugin.dll";
  HostRun r = run_host_args({"--plugin", missing, "-e",
                             "echo(loadPlugin(\"" + missing + "\")); echo(unloadPlugin(\"" + missing + "\"));"});
  // The first message comes from the --plugin option and the second from loadPlugin. Both script
  // calls then return 0, and the exit code is still 0, so a plug-in that fails to load doesn't
  // stop the host.
  EXPECT_EQ(r.err, "Plugin failed to load: " + missing + "\nPlugin failed to load: " + missing + "\n0\n0\n");
  EXPECT_EQ(r.exit_code, 0);

  // Any DLL will do for loading; the probe reports on standard output.
  std::string probe = bin_path("../tests/host_probe.dll");
  r = run_host_args({"-e", "echo(loadPlugin(\"" + probe + "\")); echo(unloadPlugin(\"" + probe + "\"));"});
  // A search, not an equality, because the probe makes the host print lines of its own on standard
  // error while it loads.
  EXPECT_NE(r.err.find("1\n1\n"), std::string::npos) << r.err;
  // The probe prints DONE last, after all its checks, so its presence shows they ran to the end
  // inside the host.
  EXPECT_NE(r.out.find("DONE"), std::string::npos);
}

TEST(HostConsole, BenchAllocPairsPrintsItsFigure) {
  HostRun r = run_host_args({"-e", "$ns = benchAllocPairs(100, 2000, 7); echo(\"value \", $ns);"});
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.err, m,
                                std::regex("^benchAllocPairs: 100 live, 2000 pairs, ([0-9.]+) ns/pair\nvalue ([0-9.]+)\n$")))
      << r.err;
  // The two groups are compared as text, so the value returned must have the same digits as the
  // one printed.
  EXPECT_EQ(m[1], m[2]);
}

// Both heap modes carry the engine: objects, fields, blocks and the allocator's limit. Only the
// bookkeeping heap leaves 0x5A5A as the last error; the lean one is a bare system-heap pair. The
// bare pair beside the entries' pair takes the same arguments and prints the same line.
TEST(HostConsole, HeapModes) {
  const std::string script =
      "new ScriptObject(Alpha); setDataField(Alpha, f, \"\", v); echo(getDataField(Alpha, f, \"\"));"
      "echo(delete(Alpha)); $b = alloc(64); free($b); echo(alloc(268435457)); free(0);"
      "echo(allocLastError(32)); echo(stressThreads(2, 200));"
      "benchAllocPairs(100, 2000, 7); benchHeapPairs(100, 2000, 7);";
  struct {
    std::vector<std::string> options;
    // A regular expression, not plain text: 23130 is 0x5A5A, and the lean pattern uses a lookahead
    // to accept a number only when it isn't 23130.
    const char* last_error;
  } modes[] = {{{}, "23130"}, {{"--heap", "bookkeeping"}, "23130"}, {{"--heap", "lean"}, "(?!23130\n)[0-9]+"}};
  // The first mode passes no option at all and expects 23130, so it pins the default to the
  // bookkeeping behaviour.
  for (const auto& m : modes) {
    std::vector<std::string> args = m.options;
    args.insert(args.end(), {"-e", script});
    HostRun r = run_host_args(args);
    std::smatch match;
    EXPECT_TRUE(std::regex_search(
        r.err, match,
        std::regex(std::string("^v\n1\n0x00000000\n") + m.last_error +
                   "\n0\n"
                   "benchAllocPairs: 100 live, 2000 pairs, [0-9.]+ ns/pair\n"
                   "benchHeapPairs: 100 live, 2000 pairs, [0-9.]+ ns/pair\n$")))
        << (m.options.empty() ? "default" : m.options[1]) << ":\n" << r.err;
    EXPECT_EQ(r.exit_code, 0);
  }
}

// The benchmarks' multi-threaded commands, in both heap modes: each thread on a heap of its own
// or all on the engine's, through the entries or their copies; the lines the benchmark programs
// read, a refusal of an unknown heap or path, and an engine that still works afterwards.
TEST(HostConsole, ThreadBenchCommandsPrintTheirFigures) {
  const std::string script =
      "benchCopyPairs(100, 2000, 7);"
      "benchThreads(2, 100, 2000, 7, own, entries); benchThreads(3, 100, 2000, 7, shared, copies);"
      "benchConsoleStall(2, 100, 200, 7, own, entries, 1, \"echo(5);\");"
      "echo(benchThreads(2, 100, 2000, 7, mine, entries)); echo(benchThreads(2, 100, 2000, 7, own, other));"
      "$b = alloc(64); free($b); echo(stressThreads(2, 200));";
  const std::string latency = "[0-9.]+ Mpairs/s, worst [0-9.]+ us, [0-9]+ over 1 ms\n";
  const std::string window = "[0-9.]+ ms, [0-9]+ events, worst [0-9.]+ us, [0-9]+ over 1 ms\n";
  for (const char* heap : {"lean", "bookkeeping"}) {
    HostRun r = run_host_args({"--heap", heap, "-e", script});
    // Parentheses in the echoed console text are escaped because the whole expectation is a
    // regular expression. The lone 5 comes ahead of both stall lines, so the command is run before
    // the figures are printed, the idle window first.
    EXPECT_TRUE(std::regex_search(
        r.err, std::regex("^benchCopyPairs: 100 live, 2000 pairs, [0-9.]+ ns/pair\n"
                          "benchThreads: 2 threads, own heap, entries, 100 live, 2000 pairs, " + latency +
                          "benchThreads: 3 threads, shared heap, copies, 100 live, 2000 pairs, " + latency +
                          "5\n"
                          "benchConsoleStall: idle: " + window + "benchConsoleStall: echo\\(5\\);: " + window +
                          "benchThreads: the heap is own or shared, not mine\n0\n"
                          "benchThreads: the path is entries or copies, not other\n0\n"
                          "0\n$")))
        << heap << ":\n" << r.err;
    EXPECT_EQ(r.exit_code, 0);
  }
}

}  // namespace
