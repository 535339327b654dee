// How the pixels of a surface lie in memory. Drawables, EGL images and transfer surfaces are all described by these.
#pragma once

#include <cstdint>

enum class MemoryLayout : uint32_t {
    Linear = 0,
    Twiddled = 1,     // Morton order with the x bit lowest, over the size rounded up to powers of two
    Twiddled3D = 2,   // volumes, and EGL images with layers
    Tiled = 4,        // described to the texture unit by its compression class alone
    BlocksYFirst = 5, // Morton order with the y bit lowest, in which zoltc blocks arrive
};

// Where the GL origin of a colour buffer is stored, and along which axis its rows run.
enum class SurfaceOrientation : uint32_t {
    TopDown = 0, // an ordinary window
    Rotated90 = 1,
    Rotated180 = 2,
    Rotated270 = 3,
    BottomUp = 4, // framebuffer objects: memory order is GL order
};

constexpr bool SwapsAxes(SurfaceOrientation eOrientation)
{
    return eOrientation == SurfaceOrientation::Rotated90 || eOrientation == SurfaceOrientation::Rotated270;
}
