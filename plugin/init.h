#pragma once
// The attach and detach sequences run by DllMain.
bool init();
bool deinit(bool processTerminating);
