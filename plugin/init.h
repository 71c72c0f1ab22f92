#pragma once
// The attach and detach sequences run by DllMain.
bool init();
// processTerminating: the detach comes from process exit (DllMain's reserved argument non-null).
bool deinit(bool processTerminating);
