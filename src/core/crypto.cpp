// What core/crypto.h offers on top of the digests and randomness, which the platform layer
// provides (platform/crypto_openssl.cpp).
#include "core/crypto.h"

#include <cctype>

namespace kavrel {

std::string Hasher::finishHex() { return toHex(finishRaw()); }

std::string hashHex(HashKind kind, std::string_view bytes) {
    Hasher hasher(kind);
    hasher.update(bytes);
    return hasher.finishHex();
}

std::string md5Raw(std::string_view bytes) {
    Hasher hasher(HashKind::md5);
    hasher.update(bytes);
    return hasher.finishRaw();
}

std::string toHex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        text.push_back(digits[c >> 4]);
        text.push_back(digits[c & 15]);
    }
    return text;
}

std::string uuidString() {
    std::string raw = randomBytes(16);
    raw[6] = static_cast<char>((raw[6] & 0x0f) | 0x40);
    raw[8] = static_cast<char>((raw[8] & 0x3f) | 0x80);
    std::string hex = toHex(raw);
    for (auto& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

bool isLowerHex(std::string_view text, size_t length) {
    if (text.size() != length) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

} // namespace kavrel
