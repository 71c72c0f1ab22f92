#include "tracer/attribution/script_identity.h"

#include "hostbind/memory/host_access.h"
#include "tracer/base/mapped_text.h"

namespace {

// A namespace's words up to its class link: name (+0), parent (+8), class link (+16).
struct NamespaceWords {
  unsigned char bytes[kNamespaceClass + 4];
  host_addr word(int offset) const { return host_word(host_address(bytes), offset); }
};

const char* interned_text(host_addr text) {
  return host_text_ends(text, kLongestText) ? reinterpret_cast<const char*>(text) : nullptr;
}

bool read_namespace(host_addr ns, NamespaceWords& out) { return ns && host_read(ns, out.bytes, sizeof out.bytes); }

}  // namespace

bool read_script_identity(const void* object, ScriptIdentity& out) {
  out = ScriptIdentity{};
  // The object's words from its name (+4) through its namespace (+36), read at once.
  unsigned char words[kObjectNamespace + 4 - kObjectName];
  if (!object || !host_read(host_address(object) + kObjectName, words, sizeof words)) return false;
  auto word = [&words](int offset) { return host_word(host_address(words), offset - kObjectName); };
  out.object_id = word(kObjectId);
  host_addr name = word(kObjectName);
  out.script_name = interned_text(name);
  NamespaceWords ns;
  if (!read_namespace(word(kObjectNamespace), ns)) return true;
  // Names are interned, so the name's namespace carries the very text the object holds. The
  // object's name leads the chain unless it stands for an engine class.
  if (name && ns.word(kNamespaceName) == name && !ns.word(kNamespaceClass)) {
    if (!read_namespace(ns.word(kNamespaceParent), ns)) return true;
  }
  if (!name || !ns.word(kNamespaceClass)) out.script_class = interned_text(ns.word(kNamespaceName));
  return true;
}
