/*
 * Writes RGBA pixels through stb_image_write, flipping the rows because a PNG file starts with the
 * top one.
 */
#include "examples/gles1_scene/png.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

bool WritePNG(const char* path, int width, int height, const std::vector<uint8_t>& pixels)
{
    constexpr int kChannels = 4;
    stbi_flip_vertically_on_write(1);
    return stbi_write_png(path, width, height, kChannels, pixels.data(), width * kChannels) != 0;
}
