// The state of the first keyboard among the input devices of a folder. Its owner serialises the calls.
#pragma once

#include <bitset>
#include <cstdint>

class Keyboard {
public:
    // The folder's name ends in a slash.
    explicit constexpr Keyboard(const char* pszFolder) : m_pszFolder(pszFolder) {}

    // Opens the device if need be and takes in its pending events.
    void Poll();

    // With a latch, a held key is reported once.
    bool IsPressed(uint32_t uKeyId, uint8_t* puLatch) const;

private:
    bool IsHeld(uint32_t uKeyId) const;

    const char* m_pszFolder;
    int m_iFd = -1;
    std::bitset<128> m_held;
};
