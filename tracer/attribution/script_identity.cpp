/*
 * Fills an identity by walking from a script object up its namespace chain, asking one
 * ReadableMemory about each stretch of host memory before reading it and keeping pointers to the
 * host's names, not copies.
 */
#include "tracer/attribution/script_identity.h"

#include "hostbind/host_access.h"
#include "tracer/output/mapped_text.h"

namespace {

constexpr std::size_t kNamespaceWords = kNamespaceClass + 4;   // name, parent and class link

const char* readable_name(host_addr ns, ReadableMemory& memory) {
  auto name = reinterpret_cast<const char*>(host_word(ns, kNamespaceName));
  return name && memory.text(name) ? name : nullptr;
}

}  // namespace

bool read_script_identity(const void* object, ScriptIdentity& out) {
  out = ScriptIdentity{};
  ReadableMemory memory;
  if (!object || !memory.range(static_cast<const char*>(object) + kObjectId, kObjectNamespace + 4 - kObjectId))
    return false;
  host_addr at = host_address(object);
  out.object_id = host_word(at, kObjectId);
  host_addr ns = host_word(at, kObjectNamespace);
  for (unsigned links = 0; ns && links < kMaxNamespaceChain; ++links) {
    if (!memory.range(reinterpret_cast<const void*>(ns), kNamespaceWords)) break;
    if (links == 0) out.script_name = readable_name(ns, memory);
    // When the first namespace already has a class link, script_name and script_class both come
    // from its name.
    if (host_word(ns, kNamespaceClass)) {
      out.script_class = readable_name(ns, memory);
      break;
    }
    ns = host_word(ns, kNamespaceParent);
  }
  // True even when the chain gave no name.
  return true;
}
