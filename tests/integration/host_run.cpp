/*
 * Runs the host with the plug-in and checks what it printed. run_host builds the argument list and
 * hands it to run_host_args, whose HostRun the other helpers read: echoed picks one value out of
 * its lines, and match_lines compares lines with templates that hold addresses. script_text
 * prepares paths for the script, and split cuts up text such as saved files.
 */
#include "tests/integration/host_run.h"

#include <cctype>
#include <sstream>

#include "tests/support/paths.h"

const char* const kDetachLines = "Zelvin: deinit'd\n    - Zelvin was disabled\n";

std::string plugin_path() { return bin_path("Zelvin.dll"); }

HostRun run_host(const std::string& script, const std::vector<std::string>& options, bool load) {
  std::vector<std::string> args = options;
  if (load) args.insert(args.end(), {"--plugin", plugin_path()});
  args.insert(args.end(), {"-e", script});
  return run_host_args(args);
}

// The "=" is part of the compared prefix, so key "covered" skips a line "covered2=3". The first
// matching line wins.
std::string echoed(const HostRun& run, const std::string& key) {
  for (const std::string& line : run.lines)
    if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
  // A missing line gives text that names the key, so a test's comparison fails with a readable
  // message.
  return "<no " + key + "= line>";
}

namespace {
bool is_address(const std::string& s, std::size_t at) {
  // The caller's position may equal the length but not pass it, since compare throws beyond the
  // end.
  if (s.compare(at, 2, "0x") != 0 || s.size() < at + 10) return false;
  for (std::size_t i = at + 2; i < at + 10; ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i])) && (s[i] < 'a' || s[i] > 'f')) return false;
  return true;
}
}  // namespace

std::string match_lines(const std::vector<std::string>& actual, const std::vector<std::string>& templates,
                        std::map<std::string, std::string> bound) {
  std::ostringstream why;
  if (actual.size() != templates.size()) {
    why << "expected " << templates.size() << " lines, got " << actual.size() << ":\n";
    for (const std::string& l : actual) why << "  [" << l << "]\n";
    return why.str();
  }
  for (std::size_t n = 0; n < actual.size(); ++n) {
    const std::string& t = templates[n];
    const std::string& a = actual[n];
    std::size_t ti = 0, ai = 0;
    bool ok = true;
    while (ok && ti < t.size()) {
      if (t[ti] == '{') {
        std::size_t close = t.find('}', ti);
        std::string name = t.substr(ti + 1, close - ti - 1);
        ti = close + 1;
        if (!is_address(a, ai)) { ok = false; break; }
        std::string value = a.substr(ai, 10);
        ai += 10;
        auto it = bound.find(name);
        if (it == bound.end()) bound[name] = value;
        else if (it->second != value) ok = false;
      } else {
        ok = ai < a.size() && a[ai] == t[ti];
        ++ai;
        ++ti;
      }
    }
    // The template is used up here, so text left over in the actual line is a mismatch too.
    if (!ok || ai != a.size()) {
      why << "line " << n << ": [" << a << "] does not match [" << t << "]";
      for (auto& kv : bound) why << " " << kv.first << "=" << kv.second;
      return why.str();
    }
  }
  return "";
}

std::string script_text(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return quoted + "\"";
}

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(sep, start)) != std::string::npos; start = end + 1)
    parts.push_back(text.substr(start, end - start));
  // The tail is added even when empty: "a\n" cut at "\n" gives "a" and "".
  parts.push_back(text.substr(start));
  return parts;
}
