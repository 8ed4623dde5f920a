#include "support/png_picture.h"

#include <png.h>

Picture ReadPng(const std::string& path)
{
    Picture picture;
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        picture.error = path + ": " + image.message;
        return picture;
    }
    image.format = PNG_FORMAT_RGB;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr))
        picture.error = path + ": " + image.message;
    return picture;
}

size_t CountDifferingPixels(const Picture& a, const Picture& b, size_t* first)
{
    size_t differing = 0;
    *first = 0;
    const size_t size = a.rgb.size() < b.rgb.size() ? a.rgb.size() : b.rgb.size();
    for (size_t i = 0; i + 2 < size; i += 3) {
        if (a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2]) {
            if (differing++ == 0)
                *first = i / 3;
        }
    }
    return differing;
}
