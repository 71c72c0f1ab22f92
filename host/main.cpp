// zelvin_host: the stand-in engine's command line and start-up.
//   --break NAME, --decoy NAME, --plugin PATH, --log FILE, --heap MODE, then script files and
//   -e SNIPPET in order; without scripts an interactive console reads standard input.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "host/engine/engine.h"
#include "host/signatures/signatures.h"

namespace {

struct Options {
  std::vector<std::string> breaks, decoys, plugins;
  std::string log;
  bool leanHeap = false;
  std::vector<std::pair<bool, std::string>> scripts;   // (is a snippet, text or path)
};

// Before the console exists, errors go straight to the console channel.
int fail(const std::string& message) {
  fprintf(stderr, "%s\n", message.c_str());
  fflush(stderr);
  return 2;
}

int parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool takesValue = a == "--break" || a == "--decoy" || a == "--plugin" || a == "--log" || a == "--heap" ||
                     a == "-e";
    if (takesValue && i + 1 >= argc) return fail("Missing value for " + a);
    if (a == "--break") {
      if (!find_signature(argv[i + 1])) return fail(std::string("Unknown signature name: ") + argv[i + 1]);
      o->breaks.push_back(argv[++i]);
    } else if (a == "--decoy") {
      const HostSignature* s = find_signature(argv[i + 1]);
      if (!s || !s->decoyLength) return fail(std::string("Unknown decoy name: ") + argv[i + 1]);
      o->decoys.push_back(argv[++i]);
    } else if (a == "--plugin") {
      o->plugins.push_back(argv[++i]);
    } else if (a == "--log") {
      o->log = argv[++i];
    } else if (a == "--heap") {
      std::string mode = argv[++i];
      if (mode != "lean" && mode != "bookkeeping") return fail("Unknown heap mode: " + mode);
      o->leanHeap = mode == "lean";
    } else if (a == "-e") {
      o->scripts.push_back({true, argv[++i]});
    } else if (a.size() > 1 && a[0] == '-') {
      return fail("Unknown option: " + a);
    } else {
      o->scripts.push_back({false, a});
    }
  }
  return 0;
}

bool read_file(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  *text = ss.str();
  return true;
}

}  // namespace

// Each line of standard input is a script of its own; a bare call's result is shown.
extern "C" void host_interactive() {
  bool prompt = _isatty(_fileno(stdin)) != 0;
  std::string line;
  for (;;) {
    if (prompt) {
      fputs("% ", stderr);
      fflush(stderr);
    }
    if (!std::getline(std::cin, line)) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    script_run(line, "<stdin>", true);
  }
}

int main(int argc, char** argv) {
  // Console lines end in a bare line feed, as written.
  _setmode(_fileno(stderr), _O_BINARY);
  Options o;
  if (int rc = parse(argc, argv, &o)) return rc;
  // Nothing has allocated from the engine's heap yet, so this cannot be refused.
  if (o.leanHeap && !heap_select_lean()) return fail("The engine's heap is already in use; --heap lean refused");
  if (!o.log.empty()) {
    FILE* log = fopen(o.log.c_str(), "ab");
    if (!log) return fail("Cannot open log file: " + o.log);
    con_set_log(log);
  }

  // Decoys copy the entries' original bytes, so they are made before any break.
  for (const std::string& n : o.decoys) apply_decoy(n);
  for (const std::string& n : o.breaks) apply_break(n);

  host_init_cache_allocator();
  reinterpret_cast<void (*)()>(entry_conInit)();
  heap_bench_register();
  host_init_sim();

  for (const std::string& p : o.plugins) plugin_load(p);

  if (o.scripts.empty()) {
    host_interactive();
    return 0;
  }
  for (const auto& s : o.scripts) {
    if (s.first) {
      script_run(s.second, "-e");
      continue;
    }
    std::string text;
    if (!read_file(s.second, &text)) {
      con_print("Cannot read script file: " + s.second);
      return 1;
    }
    script_run(text, s.second);
  }
  return 0;
}
