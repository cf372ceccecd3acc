// The one configuration of the PNG decoder and encoder, shared by the file
// that compiles them and the file that calls them. Only PNG, only memory.
#pragma once

#include "tools/image_file.h"

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_FAILURE_USERMSG
#define STBI_MAX_DIMENSIONS MaxImageSide
#define STBI_WRITE_NO_STDIO

#include <stb_image.h>
#include <stb_image_write.h>
