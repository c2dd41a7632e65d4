// PNG encoding into memory with stb_image_write, which is header-only and so
// the same encoder, and the same bytes, wherever the tool is built.
#include "output.h"

// Its functions are private to this file, and it writes to memory only.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include <climits>

namespace output {

namespace {

void append_bytes(void *context, void *data, int size)
{
    static_cast<std::string *>(context)->append(static_cast<const char *>(data), static_cast<size_t>(size));
}

} // namespace

std::string png_file(const Image &image, std::string *error)
{
    constexpr int CHANNELS = 3;
    if (image.width <= 0 || image.height <= 0 || image.width > INT_MAX / CHANNELS ||
        image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * CHANNELS) {
        *error = "PNG encoding failed: the picture's size does not match its pixels";
        return std::string();
    }
    std::string bytes;
    if (stbi_write_png_to_func(append_bytes, &bytes, image.width, image.height, CHANNELS, image.pixels.data(),
                               image.width * CHANNELS) == 0) {
        *error = "PNG encoding failed: out of memory";
        return std::string();
    }
    return bytes;
}

} // namespace output
