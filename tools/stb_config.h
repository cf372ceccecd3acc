// The one configuration of the PNG encoder, shared by the file that compiles
// it and the file that calls it. Only memory.
#pragma once

#define STBI_WRITE_NO_STDIO

#include <stb_image_write.h>
