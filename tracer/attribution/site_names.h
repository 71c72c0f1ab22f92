#pragma once
#include <map>
#include <string>

// Names allocation sites as "module+0xOFFSET" (the module's base name as the loader knows it,
// offset in lowercase hex without padding), or as "0x" + eight hex digits for an address outside
// every module. The module is looked up when a site is named, never when it is recorded; each
// site is looked up once per SiteNames, so one report or save asks the loader once per site.
// A module unloaded since the allocation leaves its sites as plain addresses.
class SiteNames {
 public:
  const std::string& name(const void* site);

 private:
  std::map<const void*, std::string> names_;
};
