#pragma once
// The engine's signature-bearing places, by the plug-in's pointer names.
#include "host/engine/signature_record.h"


// Null-terminated; exported so that tests loaded into the engine can check each place.
extern "C" __declspec(dllexport) const HostSignature zelvin_host_signatures[];
const HostSignature* find_signature(const char* name);
