#include "tracer/attribution/script_identity.h"

#include "hostbind/host_access.h"
#include "tracer/base/mapped_text.h"

namespace {

constexpr std::size_t kNamespaceWords = kNamespaceClass + 4;   // name, parent and class link

const char* interned_text(host_addr text, ReadableMemory& memory) {
  auto name = reinterpret_cast<const char*>(text);
  return name && memory.text(name) ? name : nullptr;
}

bool readable_namespace(host_addr ns, ReadableMemory& memory) {
  return ns && memory.range(reinterpret_cast<const void*>(ns), kNamespaceWords);
}

}  // namespace

bool read_script_identity(const void* object, ScriptIdentity& out) {
  out = ScriptIdentity{};
  ReadableMemory memory;
  if (!object || !memory.range(static_cast<const char*>(object) + kObjectName, kObjectNamespace + 4 - kObjectName))
    return false;
  host_addr at = host_address(object);
  out.object_id = host_word(at, kObjectId);
  host_addr name = host_word(at, kObjectName);
  out.script_name = interned_text(name, memory);
  host_addr ns = host_word(at, kObjectNamespace);
  if (!readable_namespace(ns, memory)) return true;
  // Names are interned, so the name's namespace carries the very text the object holds. The
  // object's name leads the chain unless it stands for an engine class.
  if (name && host_word(ns, kNamespaceName) == name && !host_word(ns, kNamespaceClass)) {
    ns = host_word(ns, kNamespaceParent);
    if (!readable_namespace(ns, memory)) return true;
  }
  if (!name || !host_word(ns, kNamespaceClass)) out.script_class = interned_text(host_word(ns, kNamespaceName), memory);
  return true;
}
