// The console: its print channel, the string stack's argument buffers, dispatch of console functions
// through their namespace entries, and the evaluation entries.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "host/engine/engine.h"

// Prints console lines, lends out argument buffers and calls console functions by name. Every call
// by name ends in con_call, which finds the namespace entry, checks the argument count and turns
// the callback's typed return into text. The entries that hand back a const char* copy that text
// into an argument buffer, since the std::string holding it ends with the function. Prints from
// all threads share one mutex and an optional log, while the argument buffers are separate for
// each thread and need no lock.
extern "C" const char host_empty_text[] = "";

namespace {

std::mutex& print_mutex() {
  static std::mutex m;
  return m;
}
FILE* g_log = nullptr;

// con_call casts an entry's callback to one of these by its type code: 1 text, 2 int, 3 float, 4
// void, 5 bool. The code and the function's real signature must agree, as nothing checks the cast.
typedef const char* (*TextCallback)(unsigned, int, const char**);
typedef int (*IntCallback)(unsigned, int, const char**);
typedef float (*FloatCallback)(unsigned, int, const char**);
typedef void (*VoidCallback)(unsigned, int, const char**);
typedef unsigned (*BoolCallback)(unsigned, int, const char**);   // the bool is the low byte

// Argument buffers are handed out round-robin per thread; one stays valid for the next 31 requests.
const int kArgBuffers = 32;
struct ArgBuffers {
  char* data[kArgBuffers] = {};
  unsigned size[kArgBuffers] = {};
  int next = 0;
};
thread_local ArgBuffers t_args;

std::string format_float(float v) {
  char b[64];
  snprintf(b, sizeof b, "%g", static_cast<double>(v));
  return b;
}

}  // namespace

void con_set_log(FILE* log) { g_log = log; }

// Every print is one console line: a line feed is added unless the text ends in one.
extern "C" void host_vprint(const char* format, va_list args) {
  if (!format) return;
  va_list copy;
  // The first vsnprintf uses up the list it is given, so it gets a copy and args stays fresh for
  // the second pass.
  va_copy(copy, args);
  char small[1024];
  int n = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  std::string text;
  if (n < 0) {
    text = format;
  } else if (static_cast<size_t>(n) < sizeof small) {
    text.assign(small, n);
  } else {
    // n leaves out the terminator. A text of 1024 characters or more is formatted again into n + 1
    // bytes, and the extra one is dropped afterwards.
    text.resize(n + 1);
    vsnprintf(&text[0], n + 1, format, args);
    text.resize(n);
  }
  if (text.empty() || text.back() != '\n') text += '\n';
  // Taken after the formatting, so that only the writes wait for each other and a line reaches
  // both outputs in one piece.
  std::lock_guard<std::mutex> hold(print_mutex());
  fwrite(text.data(), 1, text.size(), stderr);
  fflush(stderr);
  if (g_log) {
    fwrite(text.data(), 1, text.size(), g_log);
    fflush(g_log);
  }
}

// The line is passed as an argument, not as the format, so a % in it is printed as it stands.
void con_print(const std::string& line) { con_printf_entry()("%s", line.c_str()); }

extern "C" char* StringStack_getArgBuffer(unsigned size) {
  ArgBuffers& a = t_args;
  int i = a.next;
  a.next = (a.next + 1) % kArgBuffers;
  // A slot only ever grows: a request for 10 on a fresh slot allocates 256 bytes, one for 300
  // allocates 301, and later requests that fit reuse the block.
  if (a.size[i] < size + 1 || !a.data[i]) {
    unsigned want = size + 1 < 256 ? 256 : size + 1;
    char* grown = static_cast<char*>(realloc(a.data[i], want));
    // A failed realloc leaves the old block alone, so the slot keeps its data and size.
    if (!grown) return nullptr;
    a.data[i] = grown;
    a.size[i] = want;
  }
  a.data[i][0] = '\0';
  return a.data[i];
}

const char* arg_buffer_copy(const std::string& text) {
  char* b = StringStack_getArgBuffer(static_cast<unsigned>(text.size() + 1));
  if (!b) return "";
  memcpy(b, text.c_str(), text.size() + 1);
  return b;
}

// found tells whether a callable entry exists, not whether it ran: a wrong argument count sets it,
// prints the usage and returns an empty text. Callers print "Unknown command" only when it is
// false.
std::string con_call(Namespace* ns, const std::string& name, SimObject* object, const std::vector<std::string>& args,
                     bool* found) {
  *found = false;
  NamespaceEntry* e = namespace_lookup(ns, intern(name));
  if (!e || !e->callback || e->type < 1 || e->type > 5) return "";
  *found = true;
  // argc counts the name in argv[0], and so do minArgs and maxArgs: allocDeep, registered with 2
  // and 2, takes exactly one argument.
  int argc = static_cast<int>(args.size()) + 1;
  if (argc < e->minArgs || argc > e->maxArgs) {
    con_print(std::string(e->name) + ": wrong number of arguments. Usage: " + e->name + " " +
              (e->usage ? e->usage : ""));
    return "";
  }
  // The pointers borrow from args, which outlives the call. The closing null is not counted in
  // argc.
  std::vector<const char*> argv;
  argv.push_back(e->name);
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  unsigned self = static_cast<unsigned>(reinterpret_cast<uintptr_t>(object));
  switch (e->type) {
    case 1: {
      const char* r = reinterpret_cast<TextCallback>(e->callback)(self, argc, argv.data());
      return r ? r : "";
    }
    case 2: return std::to_string(reinterpret_cast<IntCallback>(e->callback)(self, argc, argv.data()));
    case 3: return format_float(reinterpret_cast<FloatCallback>(e->callback)(self, argc, argv.data()));
    case 4: reinterpret_cast<VoidCallback>(e->callback)(self, argc, argv.data()); return "";
    // Only the low byte carries the bool, so a return of 0x1200 gives "0".
    default: return (reinterpret_cast<BoolCallback>(e->callback)(self, argc, argv.data()) & 0xFF) ? "1" : "0";
  }
}

// Con::evaluate in the console-callback form: argv[1] is the source; returns the result text of the
// last statement.
extern "C" const char* Con_evaluate(unsigned, int argc, const char** argv) {
  if (argc < 2 || !argv || !argv[1]) return host_empty_text;
  return arg_buffer_copy(script_run(argv[1], "<eval>"));
}

// The callback sees the method name in argv[0], the id in argv[1] and an argc two higher than the
// one given here. An object without a namespace has its method looked up among the global
// functions.
extern "C" std::string call_method(SimObject* o, const char* method, int argc, const char** args) {
  std::vector<std::string> a;
  a.push_back(std::to_string(o->id));
  for (int i = 0; i < argc; ++i) a.push_back(args[i] ? args[i] : "");
  bool found = false;
  std::string r = con_call(o->ns ? o->ns : global_namespace(), method, o, a, &found);
  if (!found) con_print(std::string("Unknown command: ") + method);
  return r;
}

// argv[0] names the function, argc counts it.
extern "C" const char* Con_executef(int argc, const char** argv) {
  if (argc < 1 || !argv[0]) return host_empty_text;
  std::vector<std::string> a;
  for (int i = 1; i < argc; ++i) a.push_back(argv[i] ? argv[i] : "");
  bool found = false;
  std::string r = con_call(global_namespace(), argv[0], nullptr, a, &found);
  if (!found) con_print(std::string("Unknown command: ") + argv[0]);
  return arg_buffer_copy(r);
}

// argv[0] names the method; the method receives the object's id as its first argument.
extern "C" const char* Con_executefSimObj(SimObject* o, int argc, const char** argv) {
  if (!o || argc < 1 || !argv[0]) return host_empty_text;
  return arg_buffer_copy(call_method(o, argv[0], argc - 1, argv + 1));
}

std::string con_call_method(SimObject* o, const std::string& method, const std::vector<std::string>& args) {
  std::vector<const char*> p;
  for (const std::string& s : args) p.push_back(s.c_str());
  return call_method(o, method.c_str(), static_cast<int>(p.size()), p.data());
}
