#pragma once
// Hashes, Base64, UUIDs and randomness. The platform layer implements the digests, Base64 and
// randomness (on libcrypto, opened on first use).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kavrel {

enum class HashKind { sha1, sha256, md5 };

// Incremental hash. Digests are written as lowercase hexadecimal text.
class Hasher {
public:
    explicit Hasher(HashKind kind);
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;
    void update(const void* data, size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    std::string finishRaw();  // the digest bytes
    std::string finishHex();  // lowercase hexadecimal

private:
    struct State;
    std::unique_ptr<State> state_;
};

std::string hashHex(HashKind kind, std::string_view bytes);
inline std::string sha1Hex(std::string_view bytes) { return hashHex(HashKind::sha1, bytes); }
inline std::string sha256Hex(std::string_view bytes) { return hashHex(HashKind::sha256, bytes); }
std::string md5Raw(std::string_view bytes);

std::string toHex(std::string_view bytes);
std::string base64Encode(std::string_view bytes);
// Standard alphabet with padding; nothing on malformed input.
bool base64Decode(std::string_view text, std::string& out);

// Cryptographically random bytes.
std::string randomBytes(size_t count);
// A random (version 4) UUID in its standard upper-case text form.
std::string uuidString();

// True when the text is a lowercase hexadecimal digest of exactly `length` characters.
bool isLowerHex(std::string_view text, size_t length);

} // namespace kavrel
