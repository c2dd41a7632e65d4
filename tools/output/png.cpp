// PNG encoding through libpng, into memory.
#include "output.h"

#include <png.h>

#include <csetjmp>

namespace output {

namespace {

struct Sink {
    std::string bytes;
    std::string error;
};

void write_bytes(png_structp png, png_bytep data, png_size_t length)
{
    auto *sink = static_cast<Sink *>(png_get_io_ptr(png));
    sink->bytes.append(reinterpret_cast<const char *>(data), length);
}

void flush_nothing(png_structp) {}

void on_error(png_structp png, png_const_charp message)
{
    auto *sink = static_cast<Sink *>(png_get_error_ptr(png));
    sink->error = message;
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Kept apart from png_file so that nothing with a destructor lives in the
// frame that longjmp leaves.
bool encode(const Image &image, Sink *sink, std::vector<png_bytep> *rows)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, on_error, on_warning);
    if (png == nullptr) {
        sink->error = "cannot start the PNG encoder";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        if (sink->error.empty()) sink->error = "cannot start the PNG encoder";
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, sink, write_bytes, flush_nothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 image.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows->data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::string png_file(const Image &image, std::string *error)
{
    Sink sink;
    std::vector<png_bytep> rows(static_cast<size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        rows[static_cast<size_t>(y)] =
            const_cast<png_bytep>(&image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) *
                                                static_cast<size_t>(image.channels)]);
    }
    if (!encode(image, &sink, &rows)) {
        *error = "PNG encoding failed: " + sink.error;
        return std::string();
    }
    return std::move(sink.bytes);
}

} // namespace output
