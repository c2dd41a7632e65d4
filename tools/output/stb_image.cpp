// The image reader's implementation, compiled once for the texture
// conversion (its own warnings are not this project's).
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#include <stb_image.h>
