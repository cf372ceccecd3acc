// Compiles the header-only PNG decoder and encoder once. Both are plain C with
// integer arithmetic only, so the native and the Windows build write the same
// bytes.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "tools/stb_config.h"
