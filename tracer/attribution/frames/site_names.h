#pragma once
#include <map>
#include <string>

#include "tracer/attribution/frames/export_names.h"

// Names allocation sites and the frames of stacks, innermost first: the module's base name as the
// loader knows it and either the nearest export of the module's code at or below the address,
// "module!export+0xDELTA" ("module!export" at the export itself; tracer/attribution/frames/export_names.h),
// or, where the module exports none there, "module+0xOFFSET" (offsets in lowercase hex without
// padding); "0x" + eight hex digits for an address outside every module. A return address in one of
// the plug-in's detours is named as the host function it diverts (detour_frames.h).
//
// The module is looked up when a site is named, never when it is recorded; each site is looked up
// once per SiteNames, and each module's exports read once, so one report or save asks the loader
// once per site and reads each module's export table once. A module unloaded since the allocation
// leaves its sites as plain addresses.
class SiteNames {
 public:
  const std::string& name(const void* site);

 private:
  std::string text(const void* site);

  std::map<const void*, std::string> names_;
  std::map<const void*, ExportNames> exports_;   // by module base
};
