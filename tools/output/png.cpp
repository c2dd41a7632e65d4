// PNG encoding into memory with stb_image_write, which is header-only and so
// the same encoder, and the same bytes, wherever the tool is built.
#include "output.h"

// Its functions are private to this file, and it writes to memory only.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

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
    const size_t CHANNELS = image.channels == 4 ? 4 : 3;
    size_t width = image.width > 0 ? static_cast<size_t>(image.width) : 0;
    size_t height = image.height > 0 ? static_cast<size_t>(image.height) : 0;
    if (width == 0 || height == 0 || image.pixels.size() / CHANNELS / width != height ||
        image.pixels.size() % (CHANNELS * width) != 0) {
        *error = "PNG encoding failed: the picture's size does not match its pixels";
        return std::string();
    }
    // The encoder counts its filtered rows, and the compressed stream that
    // may be a little longer, in int.
    if ((width * CHANNELS + 1) > static_cast<size_t>(INT_MAX / 2) / height) {
        *error = "PNG encoding failed: the picture is too large";
        return std::string();
    }
    std::string bytes;
    if (stbi_write_png_to_func(append_bytes, &bytes, image.width, image.height, static_cast<int>(CHANNELS),
                               image.pixels.data(), static_cast<int>(width * CHANNELS)) == 0) {
        *error = "PNG encoding failed: out of memory";
        return std::string();
    }
    return bytes;
}

} // namespace output
