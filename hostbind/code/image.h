#pragma once
// Bounds of the host executable's image, recorded once at attach; every scan reads them.
extern char* ImageBase;
extern unsigned int ImageSize;

// Records ImageBase/ImageSize from the process's executable module. Without a module
// (or its information) both stay zero, so every later scan finds nothing.
void tsh_RecordImage();
