// The host-access module against the stand-in host's own record layouts, and its word access.
#include "hostbind/host_access.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "host/engine/engine.h"

namespace {

// The offsets the plug-in reads and writes are the ones the host's records have.
static_assert(offsetof(SimObject, nextInIdBucket) == kObjectNextInIdBucket, "object: id bucket link");
static_assert(offsetof(SimObject, id) == kObjectId, "object: id");
static_assert(offsetof(SimObject, objectName) == kObjectName, "object: name");
static_assert(offsetof(SimObject, ns) == kObjectNamespace, "object: namespace");
static_assert(offsetof(Namespace, name) == kNamespaceName, "namespace: name");
static_assert(offsetof(Namespace, parent) == kNamespaceParent, "namespace: parent");
static_assert(offsetof(Namespace, classRep) == kNamespaceClass, "namespace: class link");
static_assert(offsetof(NamespaceEntry, type) == kEntryType, "entry: type");
static_assert(offsetof(NamespaceEntry, minArgs) == kEntryMinArgs, "entry: minArgs");
static_assert(offsetof(NamespaceEntry, maxArgs) == kEntryMaxArgs, "entry: maxArgs");
static_assert(offsetof(NamespaceEntry, usage) == kEntryUsage, "entry: usage");
static_assert(offsetof(NamespaceEntry, callback) == kEntryCallback, "entry: callback");

TEST(HostAccess, WordsAtAnyAlignmentLittleEndian) {
  unsigned char bytes[12] = {};
  for (int offset = 0; offset < 4; ++offset) {
    SCOPED_TRACE(offset);
    const host_addr base = host_address(bytes + offset);
    put_host_word(base, 3, 0x11223344u);
    EXPECT_EQ(bytes[offset + 3], 0x44);
    EXPECT_EQ(bytes[offset + 6], 0x11);
    EXPECT_EQ(host_word(base, 3), 0x11223344u);
    EXPECT_EQ(host_word(base + 3), 0x11223344u);
    put_host_word(base, 3, static_cast<const void*>(bytes));   // a pointer is one host word
    EXPECT_EQ(host_word(base, 3), host_address(bytes));
  }
}

}  // namespace
