#pragma once

#include <cstdint>
#include <vector>

// The pixels are RGBA bytes with the bottom row first, as glReadPixels gives them.
bool WritePNG(const char* path, int width, int height, const std::vector<uint8_t>& pixels);
