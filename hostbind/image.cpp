#include "hostbind/image.h"

char* ImageBase = nullptr;
unsigned int ImageSize = 0;

void tsh_RecordImage() {}  // placeholder until the scanner lands
