// The script language: statements end with ';', "//" starts a comment.
//   statement  := expression [ '=' expression ] ';'       (only a $variable can be assigned)
//   expression := primary { '.' word '(' arguments ')' }   (a method call on an object)
//   primary    := "text" | number | $variable | word | word '(' arguments ')'
//               | 'new' word '(' [ expression ] ')' [ '{' { word '=' expression ';' } '}' ]
//               | '(' expression ')'
// Every value is a text. A statement with an error prints one console line and the script goes
// on after the next ';'.
#include <cctype>
#include <cstring>
#include <memory>

#include "host/engine/engine.h"

namespace {

// Runs script text in three stages: lex cuts the whole source into tokens, Parser turns one
// statement at a time into ScriptNode trees, and script_eval reduces a tree to a text. script_run
// drives them and executes each statement before parsing the next, so whatever stands ahead of a
// syntax error has already taken effect. Lexical errors travel as kBad tokens and are reported
// only if the parser stops at one. Each run has its own tokens and parser; the evaluation depth is
// shared by the runs nested on a thread.
enum TokenKind { kEnd, kWord, kVar, kString, kNumber, kPunct, kBad };

struct Token {
  TokenKind kind;
  // For kVar this is the name without its '$', for kString the unquoted text with escapes
  // resolved, and for kBad the error message itself.
  std::string text;
  int line;
};

// The colon makes a name such as Host::version one word. The cast matters because isalnum is
// undefined for negative char values.
bool word_char(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':'; }

std::vector<Token> lex(const std::string& s) {
  std::vector<Token> out;
  int line = 1;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '\n') { ++line; ++i; continue; }
    if (isspace(static_cast<unsigned char>(c))) { ++i; continue; }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      while (i < s.size() && s[i] != '\n') ++i;
      continue;
    }
    if (c == '"') {
      std::string t;
      size_t j = i + 1;
      bool closed = false;
      while (j < s.size()) {
        char d = s[j];
        if (d == '"') { closed = true; ++j; break; }
        // The line feed is left unread, so that the main loop still counts the line.
        if (d == '\n') break;
        if (d == '\\' && j + 1 < s.size()) {
          char e = s[j + 1];
          // Only \n and \t are translated; any other escaped character stands for itself, which is
          // how \" puts a quote into a text.
          t += e == 'n' ? '\n' : e == 't' ? '\t' : e;
          j += 2;
          continue;
        }
        t += d;
        ++j;
      }
      if (!closed) {
        out.push_back({kBad, "unterminated string", line});
        i = j;
        continue;
      }
      out.push_back({kString, t, line});
      i = j;
      continue;
    }
    if (isdigit(static_cast<unsigned char>(c)) ||
        (c == '-' && i + 1 < s.size() && (isdigit(static_cast<unsigned char>(s[i + 1])) || s[i + 1] == '.')) ||
        (c == '.' && i + 1 < s.size() && isdigit(static_cast<unsigned char>(s[i + 1])))) {
      // Letters and dots are swept in too, so 0x1F and 1e5 each stay one token, kept as text and
      // not checked here. A sign ends the token: 1e-5 becomes 1e and -5.
      size_t j = i + 1;
      while (j < s.size() && (isalnum(static_cast<unsigned char>(s[j])) || s[j] == '.')) ++j;
      out.push_back({kNumber, s.substr(i, j - i), line});
      i = j;
      continue;
    }
    if (c == '$') {
      size_t j = i + 1;
      while (j < s.size() && word_char(s[j])) ++j;
      if (j == i + 1) {
        out.push_back({kBad, "'$' without a variable name", line});
        i = j;
        continue;
      }
      out.push_back({kVar, s.substr(i + 1, j - i - 1), line});
      i = j;
      continue;
    }
    if (isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t j = i + 1;
      while (j < s.size() && word_char(s[j])) ++j;
      out.push_back({kWord, s.substr(i, j - i), line});
      i = j;
      continue;
    }
    if (strchr("();,.={}", c)) {
      out.push_back({kPunct, std::string(1, c), line});
      ++i;
      continue;
    }
    out.push_back({kBad, std::string("unexpected character '") + c + "'", line});
    ++i;
  }
  // The closing kEnd lets the parser read its current token without a bounds check, as it never
  // steps past this one.
  out.push_back({kEnd, "", line});
  return out;
}

}  // namespace

// Outside the unnamed namespace, so that script_eval, which takes one, keeps its C name.
enum NodeKind { kLiteral, kVariable, kCall, kNew, kMethod };
// A node owns its children, so dropping the root frees the whole tree of a statement.
struct ScriptNode {
  NodeKind kind;
  std::string text;                               // literal, variable name, function, class or method name
  std::vector<std::unique_ptr<ScriptNode>> args;  // for kMethod, args[0] is the object
  std::vector<std::pair<std::string, std::unique_ptr<ScriptNode>>> fields;   // kNew: { field = value; }
};
typedef ScriptNode Node;

namespace {

struct SyntaxError {
  std::string what;
  int line;
};

// A recursive descent parser over a token list that it only borrows, so the list must outlive it.
// p_ moves forward and never back: each choice is made from the current token or the one just
// after a word. Errors are thrown as SyntaxError from any depth and caught in statement.
class Parser {
 public:
  explicit Parser(const std::vector<Token>& t) : t_(t) {}

  bool at_end() const { return t_[p_].kind == kEnd; }

  // Parses one statement; on an error skips past the next ';' outside the braces that the statement
  // opened, so that an error among an object's fields is reported once.
  bool statement(std::unique_ptr<Node>* lhs, std::unique_ptr<Node>* rhs, SyntaxError* err) {
    size_t start = p_;
    try {
      lhs->reset();
      rhs->reset();
      // An empty statement succeeds with both trees null, which script_run takes as nothing to do.
      if (punct(";")) return true;
      *lhs = expression();
      if (punct("=")) {
        if ((*lhs)->kind != kVariable) fail("only a $variable can be assigned");
        *rhs = expression();
      }
      expect(";");
      return true;
    } catch (const SyntaxError& e) {
      *err = e;
      // An unterminated string swallowed the rest of its line, the ';' included: the statement
      // ends with it.
      int braces = 0;
      // Counts the braces consumed before the error. In new A() { x = ; y = 1; }; parsing fails at
      // the first ';' with a count of 1, so the skip passes the ';' after y = 1, drops to 0 at '}'
      // and stops at the last ';'.
      for (size_t i = start; i < p_; ++i) braces += brace(t_[i]);
      while (!at_end() && !(braces <= 0 && t_[p_].kind == kPunct && t_[p_].text == ";")) {
        braces += brace(t_[p_]);
        if (t_[p_++].kind == kBad && t_[p_ - 1].text == "unterminated string") return false;
      }
      if (!at_end()) ++p_;
      return false;
    }
  }

 private:
  const Token& cur() const { return t_[p_]; }
  static int brace(const Token& t) { return t.kind != kPunct ? 0 : t.text == "{" ? 1 : t.text == "}" ? -1 : 0; }

  [[noreturn]] void fail(const std::string& what) {
    const Token& t = cur();
    // The lexer's own message wins over what the parser expected here, since the bad token is the
    // real cause.
    if (t.kind == kBad) throw SyntaxError{t.text, t.line};
    std::string found = t.kind == kEnd ? "end of input" : t.kind == kString ? "\"" + t.text + "\"" : "'" + t.text + "'";
    throw SyntaxError{what + ", found " + found, t.line};
  }

  // Steps forward only on a match, so callers can try one alternative after another.
  bool punct(const char* p) {
    if (cur().kind == kPunct && cur().text == p) {
      ++p_;
      return true;
    }
    return false;
  }

  void expect(const char* p) {
    if (!punct(p)) fail(std::string("expected '") + p + "'");
  }

  void arguments(Node* n) {
    expect("(");
    if (punct(")")) return;
    for (;;) {
      n->args.push_back(expression());
      if (punct(")")) return;
      if (!punct(",")) fail("expected ',' or ')'");
    }
  }

  std::unique_ptr<Node> expression() {
    // Nesting is bounded so that no input can exhaust the stack.
    if (++depth_ > kMaxNesting) fail("expressions nested too deeply");
    struct Leave {
      int& d;
      ~Leave() { --d; }
    } leave{depth_};
    std::unique_ptr<Node> n = primary();
    // A chain grows from the left: in $a.b().c() the node for c holds the node for b in args[0],
    // which in turn holds $a.
    while (punct(".")) {
      if (cur().kind != kWord) fail("expected a method name after '.'");
      auto m = std::make_unique<Node>();
      m->kind = kMethod;
      m->text = cur().text;
      ++p_;
      m->args.push_back(std::move(n));
      arguments(m.get());
      n = std::move(m);
    }
    return n;
  }

  std::unique_ptr<Node> primary() {
    // t refers to the token itself, not to the cursor, so it still names the first token after p_
    // has moved on.
    const Token& t = cur();
    auto n = std::make_unique<Node>();
    switch (t.kind) {
      case kString:
      case kNumber:
        n->kind = kLiteral;
        n->text = t.text;
        ++p_;
        return n;
      case kVar:
        n->kind = kVariable;
        n->text = t.text;
        ++p_;
        return n;
      case kWord:
        ++p_;
        // "new" is not reserved: with no word after it, it is treated like any other word, so
        // new(1) is a call of a function by that name.
        if (_stricmp(t.text.c_str(), "new") == 0 && cur().kind == kWord) {
          n->kind = kNew;
          n->text = cur().text;
          ++p_;
          arguments(n.get());
          if (n->args.size() > 1) fail("'new' takes at most one argument, the name");
          if (punct("{")) {
            while (!punct("}")) {
              // End of input also fails this test, so a missing '}' cannot keep the loop running.
              if (cur().kind != kWord) fail("expected a field name or '}'");
              std::string field = cur().text;
              ++p_;
              expect("=");
              std::unique_ptr<Node> value = expression();
              expect(";");
              n->fields.emplace_back(field, std::move(value));
            }
          }
          return n;
        }
        if (cur().kind == kPunct && cur().text == "(") {
          n->kind = kCall;
          n->text = t.text;
          arguments(n.get());
          return n;
        }
        n->kind = kLiteral;   // a bare word is a text
        n->text = t.text;
        return n;
      case kPunct:
        if (t.text == "(") {
          ++p_;
          std::unique_ptr<Node> inner = expression();
          expect(")");
          return inner;
        }
        break;
      default:
        break;
    }
    // Reached for the end, a bad token and any punctuation but '('. fail never returns, so the
    // function needs no return here.
    fail("expected a value");
  }

  static const int kMaxNesting = 200;
  const std::vector<Token>& t_;
  size_t p_ = 0;
  int depth_ = 0;
};

// Scripts that evaluate scripts (eval, or a plug-in's evaluate inside a callback) nest this deep at most.
const int kMaxEvaluationDepth = 64;
// Counts the script_run calls active on this thread; scripts on other threads do not use up its
// allowance.
thread_local int t_evaluation_depth = 0;

}  // namespace

// Evaluates depth first, with arguments from left to right. A failed lookup prints a line and
// yields an empty text, or "0" for new, and the enclosing expression carries on with that value.
extern "C" std::string script_eval(const Node& n) {
  switch (n.kind) {
    case kLiteral: return n.text;
    case kVariable: {
      std::string v;
      // var_get leaves v untouched for an unknown variable, so reading one gives an empty text and
      // prints nothing.
      var_get(n.text, &v);
      return v;
    }
    case kCall: {
      std::vector<std::string> args;
      for (const auto& a : n.args) args.push_back(script_eval(*a));
      bool found = false;
      std::string r = con_call(global_namespace(), n.text, nullptr, args, &found);
      if (!found) con_print("Unknown command: " + n.text);
      return r;
    }
    case kNew: {
      std::string name = n.args.empty() ? "" : script_eval(*n.args[0]);
      ObjectFields fields;
      // The name and the field values are evaluated before create_object runs, so their side
      // effects come before the object exists.
      for (const auto& f : n.fields) fields.fields.emplace_back(f.first, script_eval(*f.second));
      bool unknown = false;
      SimObject* o = create_object(n.text, name, &unknown, false, &fields);
      if (unknown) con_print("Unknown class: " + n.text);
      return o ? std::to_string(o->id) : "0";
    }
    case kMethod: {
      std::string target = script_eval(*n.args[0]);
      std::vector<std::string> args;
      for (size_t i = 1; i < n.args.size(); ++i) args.push_back(script_eval(*n.args[i]));
      // Looked up only now, after the arguments have run, because one of them may have created or
      // deleted the object.
      SimObject* o = resolve_object(target);
      if (!o) {
        con_print("Unknown object: " + target);
        return "";
      }
      // Handled ahead of the namespace lookup, so a console method named delete is not reached
      // from a script. Arguments have been evaluated by now but are ignored.
      if (_stricmp(n.text.c_str(), "delete") == 0) {
        delete_object(o);
        return "";
      }
      return con_call_method(o, n.text, args);
    }
  }
  return "";
}

// Returns the text of the last statement that was not empty, an assignment counting as the value
// assigned. A syntax error clears the result until a later statement sets it again.
std::string script_run(const std::string& source, const std::string&, bool showResults) {
  if (t_evaluation_depth >= kMaxEvaluationDepth) {
    con_print("Evaluation nested too deeply");
    return "";
  }
  // Declared after the depth check, so a refused run is not counted; the destructor lowers the
  // count when the run ends.
  struct Nest {
    Nest() { ++t_evaluation_depth; }
    ~Nest() { --t_evaluation_depth; }
  } nest;
  std::vector<Token> tokens = lex(source);
  Parser parser(tokens);
  std::string result;
  while (!parser.at_end()) {
    std::unique_ptr<Node> lhs, rhs;
    SyntaxError err;
    // On failure statement has already moved past the faulty text, so going on with the loop
    // always makes progress.
    if (!parser.statement(&lhs, &rhs, &err)) {
      con_print("Syntax error: line " + std::to_string(err.line) + ": " + err.what);
      result.clear();
      continue;
    }
    if (!lhs) continue;
    if (rhs) {
      result = script_eval(*rhs);
      var_set(lhs->text, result);
    } else {
      result = script_eval(*lhs);
      // As a game's console shows what a command typed at it returned.
      bool call = lhs->kind == kCall || lhs->kind == kMethod;
      if (showResults && call && !result.empty()) con_print("==> " + result);
    }
  }
  return result;
}
