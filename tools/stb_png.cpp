// Compiles the header-only PNG encoder once. It is plain C with integer
// arithmetic only, so the native and the Windows build write the same bytes.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "tools/stb_config.h"
