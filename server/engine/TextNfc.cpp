/*
 * Brings text to NFC with libunistring, after a scan that lets pure ASCII through untouched.
 */
#include "TextNfc.h"

#include <cstdlib>
#include <memory>

#include <unistr.h>
#include <uninorm.h>

bool NormalizeNfc(std::string* text, std::string* err)
{
    bool ascii = true;
    for (const char c : *text)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return true;
    const auto* in = reinterpret_cast<const uint8_t*>(text->data());
    // The check comes before normalization, so malformed text gets its own message.
    if (u8_check(in, text->size()) != nullptr) {
        *err = "text is not valid UTF-8";
        return false;
    }
    size_t length = 0;
    // Given a null buffer, u8_normalize allocates the result with malloc, hence the release
    // through free.
    std::unique_ptr<uint8_t, decltype(&std::free)> out(
        u8_normalize(UNINORM_NFC, in, text->size(), nullptr, &length), &std::free);
    if (!out) {
        *err = "text cannot be normalized";
        return false;
    }
    text->assign(reinterpret_cast<const char*>(out.get()), length);
    return true;
}
