#include "tracer/attribution/identity/class_names.h"

#include <cstring>

#include "rules/class_name_codes.h"   // generated from rules/class_name_codes.tsv

namespace {

// Rendered texts live in one bounded arena; a piece is a span of it. Running out of room, like
// any byte that does not decode, fails the whole decoding.
struct Piece {
  unsigned at = 0, length = 0;
};

// Names seen so far, for the back-references 0-9. A template's own name and arguments count in
// a context of their own.
struct Backrefs {
  Piece names[10];
  unsigned count = 0;
};

constexpr unsigned kArena = 4096;
constexpr unsigned kDeepest = 24;        // nesting of templates, pointers and scopes
constexpr unsigned kMostComponents = 16; // scopes of one qualified name
constexpr unsigned kMostArguments = 16;  // arguments of one template

class Decoder {
 public:
  Decoder(const char* text, std::size_t length) : at_(text), end_(text + length) {}

  // The readable form of a whole type descriptor name, or false.
  bool decode(Piece& result) {
    if (!take(".?A")) return false;
    return type(result) && at_ == end_;
  }
  const char* arena() const { return arena_; }

 private:
  bool more() const { return at_ < end_; }
  char peek(std::size_t ahead = 0) const {
    return static_cast<std::size_t>(end_ - at_) > ahead ? at_[ahead] : '\0';
  }
  bool take(const char* prefix) {
    std::size_t n = std::strlen(prefix);
    if (static_cast<std::size_t>(end_ - at_) < n || std::memcmp(at_, prefix, n) != 0) return false;
    at_ += n;
    return true;
  }

  // Appends to the arena: every piece is built at the arena's end.
  bool put(const char* text, std::size_t n) {
    if (n > kArena - used_) return false;
    std::memcpy(arena_ + used_, text, n);
    used_ += static_cast<unsigned>(n);
    return true;
  }
  bool put(const char* text) { return put(text, std::strlen(text)); }
  bool put(Piece p) {
    if (p.length > kArena - used_) return false;
    std::memmove(arena_ + used_, arena_ + p.at, p.length);
    used_ += p.length;
    return true;
  }
  Piece since(unsigned start) const { return Piece{start, used_ - start}; }

  bool enter() { return ++depth_ <= kDeepest; }
  void leave() { --depth_; }

  static bool name_byte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '<' || c == '>';
  }

  // A plain identifier ending in '@' (consumed), remembered for back-references.
  bool simple_name(Piece& out) {
    unsigned start = used_;
    const char* from = at_;
    while (more() && *at_ != '@') {
      if (!name_byte(*at_)) return false;
      ++at_;
    }
    if (!more() || at_ == from) return false;
    if (!put(from, static_cast<std::size_t>(at_ - from))) return false;
    ++at_;   // '@'
    out = since(start);
    remember(out);
    return true;
  }

  // A name already remembered is not remembered again: "V2" in ?$T@VA@@VA@@VB@@V2@ is B.
  void remember(Piece p) {
    if (backrefs_.count == 10) return;
    for (unsigned i = 0; i < backrefs_.count; ++i) {
      const Piece& q = backrefs_.names[i];
      if (q.length == p.length && std::memcmp(arena_ + q.at, arena_ + p.at, p.length) == 0) return;
    }
    backrefs_.names[backrefs_.count++] = p;
  }

  // ?$Name@arguments@ : "Name<arg,arg>".
  bool template_name(Piece& out) {
    if (!enter()) return false;
    Backrefs outer = backrefs_;
    backrefs_ = Backrefs{};
    Piece name;
    bool ok = simple_name(name);
    Piece args[kMostArguments];
    unsigned count = 0;
    while (ok && more() && peek() != '@') {
      if (count == kMostArguments) { ok = false; break; }
      ok = template_argument(args[count++]);
    }
    ok = ok && take("@");
    backrefs_ = outer;
    if (ok) {
      unsigned start = used_;
      ok = put(name) && put("<");
      for (unsigned i = 0; ok && i < count; ++i) ok = (i == 0 || put(",")) && put(args[i]);
      ok = ok && put(">");
      out = since(start);
    }
    leave();
    return ok;
  }

  bool template_argument(Piece& out) {
    if (take("$0")) return integer(out);
    return type(out);
  }

  // $0 then: an optional '?' (negative), a digit d (d + 1) or hex nibbles A-P ended by '@'.
  bool integer(Piece& out) {
    bool negative = take("?");
    unsigned long long value = 0;
    char c = peek();
    if (c >= '0' && c <= '9') {
      value = static_cast<unsigned long long>(c - '0') + 1;
      ++at_;
    } else {
      unsigned nibbles = 0;
      while (more() && peek() >= 'A' && peek() <= 'P') {
        if (++nibbles > 16) return false;
        value = value << 4 | static_cast<unsigned>(peek() - 'A');
        ++at_;
      }
      if (!take("@")) return false;
    }
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value);
    unsigned start = used_;
    if (negative && !put("-")) return false;
    while (n) if (!put(&digits[--n], 1)) return false;
    out = since(start);
    return true;
  }

  // One component of a qualified name: a back-reference, a template or a plain name.
  bool component(Piece& out) {
    char c = peek();
    if (c >= '0' && c <= '9') {
      unsigned i = static_cast<unsigned>(c - '0');
      if (i >= backrefs_.count) return false;
      ++at_;
      out = backrefs_.names[i];
      return true;
    }
    if (take("?$")) {
      if (!template_name(out)) return false;
      remember(out);
      return true;
    }
    return simple_name(out);
  }

  // Components innermost first, ended by '@': "Outer::Inner".
  bool qualified_name(Piece& out) {
    Piece parts[kMostComponents];
    unsigned count = 0;
    while (true) {
      if (!more()) return false;
      if (peek() == '@') break;
      if (count == kMostComponents) return false;
      if (!component(parts[count++])) return false;
    }
    ++at_;   // '@'
    if (count == 0) return false;
    unsigned start = used_;
    for (unsigned i = count; i-- > 0;)
      if (!put(parts[i]) || (i && !put("::"))) return false;
    out = since(start);
    return true;
  }

  // The entry of `table` whose code the text continues with (consumed), or null.
  template <std::size_t N>
  const char* take_code(const ClassNameCode (&table)[N]) {
    for (const ClassNameCode& entry : table)
      if (take(entry.code)) return entry.text;
    return nullptr;
  }

  // A pointer or reference ("mark" is written after the referent), then the referent's cv code
  // and its type.
  bool indirection(const char* mark, Piece& out) {
    take("E");   // __ptr64, in 64-bit names
    const char* cv = take_code(kClassName_referent);
    if (!cv) return false;
    Piece referent;
    if (!type(referent)) return false;
    unsigned start = used_;
    if (!put(cv) || (*cv && !put(" ")) || !put(referent) || !put(mark)) return false;
    out = since(start);
    return true;
  }

  bool put_text(const char* text, Piece& out) {
    unsigned start = used_;
    if (!put(text)) return false;
    out = since(start);
    return true;
  }

  bool type(Piece& out) {
    if (!enter()) return false;
    bool ok = false;
    const char* text;
    if (peek() == 'W' && take_code(kClassName_tag)) {   // an enum: its underlying type's digit first
      ok = peek() >= '0' && peek() <= '7';
      if (ok) ++at_;
      ok = ok && qualified_name(out);
    } else if (take_code(kClassName_tag)) {
      ok = qualified_name(out);
    } else if (peek() == '_') {
      ++at_;
      ok = (text = take_code(kClassName_extended)) && put_text(text, out);
    } else if ((text = take_code(kClassName_indirection))) {
      ok = indirection(text, out);
    } else if ((text = take_code(kClassName_primitive))) {
      ok = put_text(text, out);
    }
    leave();
    return ok;
  }

  const char* at_;
  const char* end_;
  char arena_[kArena];
  unsigned used_ = 0;
  unsigned depth_ = 0;
  Backrefs backrefs_;
};

std::size_t copy_out(const char* text, std::size_t n, char* out, std::size_t out_size) {
  if (!out || out_size == 0) return 0;
  if (n > out_size - 1) n = out_size - 1;
  std::memcpy(out, text, n);
  out[n] = '\0';
  return n;
}

}  // namespace

std::size_t readable_class_name(const char* decorated, std::size_t length, char* out, std::size_t out_size) {
  if (!decorated) return copy_out("", 0, out, out_size);
  const void* nul = std::memchr(decorated, 0, length);
  if (nul) length = static_cast<std::size_t>(static_cast<const char*>(nul) - decorated);
  Decoder decoder(decorated, length);
  Piece readable;
  if (decoder.decode(readable) && readable.length < out_size)
    return copy_out(decoder.arena() + readable.at, readable.length, out, out_size);
  return copy_out(decorated, length, out, out_size);
}

std::string readable_class_name(const char* decorated) {
  if (!decorated) return std::string();
  std::size_t length = std::strlen(decorated);
  Decoder decoder(decorated, length);
  Piece readable;
  if (decoder.decode(readable)) return std::string(decoder.arena() + readable.at, readable.length);
  return std::string(decorated, length);
}
