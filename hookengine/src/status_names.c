/*
 * Expands the status list into a switch that returns each enumerator's name.
 */
#include "MinHook.h"

const char *WINAPI MH_StatusToString(MH_STATUS status)
{
    switch (status) {
#define MH_STATUS_NAME(name, value) case name: return #name;
        MH_STATUS_LIST(MH_STATUS_NAME)
#undef MH_STATUS_NAME
    }
    return "(unknown)";
}
