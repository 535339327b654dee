/*
 * Turns the evdev events of one keyboard into held or released bits, indexed by the position of a
 * key's code in kCodeOfKeyId, which is also the caller's key id. Poll opens the device when there
 * is none and drains its queue; the queries read only the bits, so they are as fresh as the last
 * Poll. Shift with F10 or F11 has ids past the table and is worked out from the single keys.
 */
#include "common/services/keyboard.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>
#include <utility>

namespace {

// Stands for either side of a modifier; the two ids that follow are its left and right key.
constexpr uint16_t kEitherSide = KEY_RESERVED;

// clang-format off
constexpr uint16_t kCodeOfKeyId[] = {
    KEY_ESC, KEY_F1, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6, KEY_F7, KEY_F8, KEY_F9, KEY_F10, KEY_F11, KEY_F12,
    KEY_GRAVE, KEY_MINUS, KEY_EQUAL, KEY_LEFTBRACE, KEY_RIGHTBRACE, KEY_BACKSLASH, KEY_SEMICOLON, KEY_APOSTROPHE,
    KEY_COMMA, KEY_DOT, KEY_SLASH,
    KEY_ENTER, KEY_SPACE, KEY_BACKSPACE, KEY_TAB, KEY_CAPSLOCK,
    kEitherSide, KEY_LEFTSHIFT, KEY_RIGHTSHIFT,
    kEitherSide, KEY_LEFTCTRL, KEY_RIGHTCTRL,
    kEitherSide, KEY_LEFTALT, KEY_RIGHTALT,
    KEY_SCROLLLOCK,
    KEY_INSERT, KEY_DELETE, KEY_HOME, KEY_END, KEY_PAGEUP, KEY_PAGEDOWN, KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT,
    KEY_NUMLOCK, KEY_KPSLASH, KEY_KPASTERISK, KEY_KPMINUS, KEY_KPPLUS, KEY_KPDOT, KEY_KPENTER,
    KEY_KP0, KEY_KP1, KEY_KP2, KEY_KP3, KEY_KP4, KEY_KP5, KEY_KP6, KEY_KP7, KEY_KP8, KEY_KP9,
    KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9,
    KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
    KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z,
};
// clang-format on

enum KeyId : uint32_t { F10 = 10, F11 = 11, Shift = 29, ShiftF10 = 102, ShiftF11 = 103 };
static_assert(std::size(kCodeOfKeyId) == ShiftF10 && kCodeOfKeyId[Shift] == kEitherSide);

// The kernel also sends 2 for autorepeat; Poll skips it, as the key is held already.
enum KeyValue : int32_t { Released = 0, Pressed = 1 };

constexpr size_t kPathSize = 128;
constexpr size_t kLinkTargetSize = 64;

bool JoinPath(char (&szPath)[kPathSize], const char* pszFolder, const char* pszName)
{
    // snprintf returns the length it needed, so a cut path gives 128 or more, and a negative error
    // becomes a huge size_t; both fail.
    return static_cast<size_t>(std::snprintf(szPath, kPathSize, "%s%s", pszFolder, pszName)) < kPathSize;
}

int OpenLinkTarget(const char* pszFolder, const char* pszEntry)
{
    char szPath[kPathSize];
    // readlink adds no terminator; the spare zeroed byte supplies it.
    char szTarget[kLinkTargetSize + 1] = {};
    if (!JoinPath(szPath, pszFolder, pszEntry) || readlink(szPath, szTarget, kLinkTargetSize) < 0 ||
        !JoinPath(szPath, pszFolder, szTarget))
        return -1;
    // Without O_NONBLOCK the last read in Poll would block in place of failing with EAGAIN.
    return open(szPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

int OpenKeyboard(const char* pszFolder)
{
    dirent** ppsEntries = nullptr;
    const auto isKeyboard = [](const dirent* psEntry) -> int { return std::strstr(psEntry->d_name, "kbd") != nullptr; };
    // Sorting makes the choice depend on the names alone. A failure gives -1, which skips the loop
    // below.
    const int iCount = scandir(pszFolder, &ppsEntries, isKeyboard, alphasort);
    const int iFd = iCount > 0 ? OpenLinkTarget(pszFolder, ppsEntries[0]->d_name) : -1;
    for (int i = 0; i < iCount; ++i)
        std::free(ppsEntries[i]);
    std::free(ppsEntries);
    return iFd;
}

} // namespace

void Keyboard::Poll()
{
    if (m_iFd < 0 && (m_iFd = OpenKeyboard(m_pszFolder)) < 0)
        return;

    input_event event;
    ssize_t iRead;
    while ((iRead = read(m_iFd, &event, sizeof(event))) == sizeof(event)) {
        const uint16_t* puCode = std::ranges::find(kCodeOfKeyId, event.code);
        // Code 0 would match the either-side entry at index 29, so it is ruled out here.
        const bool bKnownKey = event.type == EV_KEY && event.code != kEitherSide && puCode != std::end(kCodeOfKeyId);
        if (bKnownKey && (event.value == Pressed || event.value == Released))
            m_held[static_cast<size_t>(puCode - kCodeOfKeyId)] = event.value == Pressed;
    }
    // EAGAIN only means an empty queue. After another error the device is dropped, and the next
    // Poll opens one anew.
    if (iRead < 0 && errno != EAGAIN)
        close(std::exchange(m_iFd, -1));
}

bool Keyboard::IsHeld(uint32_t uKeyId) const
{
    if (uKeyId == ShiftF10 || uKeyId == ShiftF11)
        return IsHeld(Shift) && IsHeld(uKeyId == ShiftF10 ? F10 : F11);
    if (uKeyId >= std::size(kCodeOfKeyId))
        return false;
    // For Shift, id 29, this reads bits 30 and 31.
    return kCodeOfKeyId[uKeyId] == kEitherSide ? m_held[uKeyId + 1] || m_held[uKeyId + 2] : m_held[uKeyId];
}

bool Keyboard::IsPressed(uint32_t uKeyId, uint8_t* puLatch) const
{
    const bool bHeld = IsHeld(uKeyId);
    // The latch takes the present state on each call, so a key is reported again only after a call
    // has seen it released.
    const bool bReported = puLatch && std::exchange(*puLatch, bHeld);
    return bHeld && !bReported;
}
