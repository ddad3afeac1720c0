#include "zip/zip_writer.h"

#include <array>
#include <string_view>

namespace kavrel::zip {

namespace {

constexpr std::uint32_t kCrcPolynomial = 0xEDB88320;
constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF;

std::uint32_t crc32(std::string_view bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> values{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? kCrcPolynomial ^ (c >> 1) : c >> 1;
            values[n] = c;
        }
        return values;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char byte : bytes)
        c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// CRC-32 register updates over zero input are linear maps; a map is kept as the images of the 32
// register bits, and squaring doubles the number of zero bits it stands for. That gives the CRC of
// billions of zero bytes in a few thousand operations instead of reading them.
using Gf2Matrix = std::array<std::uint32_t, 32>;

std::uint32_t multiply(const Gf2Matrix& matrix, std::uint32_t vector) {
    std::uint32_t sum = 0;
    for (int i = 0; vector; ++i, vector >>= 1)
        if (vector & 1) sum ^= matrix[i];
    return sum;
}

Gf2Matrix squared(const Gf2Matrix& matrix) {
    Gf2Matrix result{};
    for (int i = 0; i < 32; ++i)
        result[i] = multiply(matrix, matrix[i]);
    return result;
}

std::uint32_t crc32OfZeros(std::uint64_t count) {
    Gf2Matrix step{}; // one zero bit
    step[0] = kCrcPolynomial;
    for (int i = 1; i < 32; ++i)
        step[i] = 1u << (i - 1);
    for (int i = 0; i < 3; ++i)
        step = squared(step); // one zero byte
    std::uint32_t crc = 0xFFFFFFFF;
    for (; count; count >>= 1, step = squared(step))
        if (count & 1) crc = multiply(step, crc);
    return ~crc;
}

// Deflate's bit order: fields least significant bit first, Huffman codes most significant bit first.
class BitWriter {
  public:
    void bits(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            put((value >> i) & 1);
    }
    void code(std::uint32_t value, int length) {
        for (int i = length - 1; i >= 0; --i)
            put((value >> i) & 1);
    }
    void zeroBits(std::uint64_t count) {
        position_ += count;
        bytes_.resize((position_ + 7) / 8, '\0');
    }
    std::string take() { return std::move(bytes_); }

  private:
    void put(unsigned bit) {
        if (position_ / 8 >= bytes_.size()) bytes_.push_back('\0');
        if (bit) bytes_[position_ / 8] = static_cast<char>(bytes_[position_ / 8] | (1 << (position_ % 8)));
        ++position_;
    }
    std::string bytes_;
    std::uint64_t position_ = 0;
};

// One dynamic block holding a literal zero and then copies of 258 bytes at distance 1. The codes are
// chosen so that a copy costs two zero bits (length code 285 and distance code 0 are both "0"), which
// is as small as deflate gets; the rest of `count` below 258 follows as literals.
std::string deflatedZeros(std::uint64_t count) {
    BitWriter out;
    out.bits(1, 1);  // final block
    out.bits(2, 2);  // dynamic Huffman codes
    out.bits(29, 5); // 286 literal/length codes
    out.bits(1, 5);  // 2 distance codes
    out.bits(14, 4); // 18 code length codes
    // Code length code lengths in deflate's order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1: symbol 18
    // (a run of zero lengths) gets 1 bit, the lengths 1 and 2 get 2 bits each.
    constexpr std::array<std::uint32_t, 18> order = {16, 17, 18, 0,  8, 7,  9, 6,  10,
                                                     5,  11, 4,  12, 3, 13, 2, 14, 1};
    for (std::uint32_t symbol : order)
        out.bits(symbol == 18 ? 1 : (symbol == 1 || symbol == 2) ? 2 : 0, 3);
    // Canonical codes of that alphabet: 18 -> "0", 1 -> "10", 2 -> "11".
    auto length1 = [&] { out.code(2, 2); };
    auto length2 = [&] { out.code(3, 2); };
    auto zeroRun = [&](std::uint32_t run) {
        out.code(0, 1);
        out.bits(run - 11, 7);
    };
    // Literal/length lengths: 0 -> 2, 1..255 -> none, 256 -> 2, 257..284 -> none, 285 -> 1; distance
    // lengths: 0 -> 1, 1 -> 1. Every code set is complete.
    length2();
    zeroRun(138);
    zeroRun(117);
    length2();
    zeroRun(28);
    length1();
    length1();
    length1();
    // Canonical literal/length codes: 285 -> "0", 0 -> "10", 256 -> "11"; distance 0 -> "0".
    auto literalZero = [&] { out.code(2, 2); };
    literalZero();
    std::uint64_t rest = count - 1;
    out.zeroBits(2 * (rest / 258));
    for (std::uint64_t i = 0; i < rest % 258; ++i)
        literalZero();
    out.code(3, 2); // end of block
    return out.take();
}

void put16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}
void put64(std::string& out, std::uint64_t value) {
    put32(out, static_cast<std::uint32_t>(value));
    put32(out, static_cast<std::uint32_t>(value >> 32));
}

bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

} // namespace

std::string archive(const std::vector<Entry>& entries, const Style& style) {
    std::string out;
    std::string directory;
    for (const Entry& entry : entries) {
        const std::uint64_t offset = out.size();
        const bool deflated = entry.zeros > 0;
        const std::string data = deflated ? deflatedZeros(entry.zeros) : entry.content;
        const std::uint64_t size = entry.declaredSize.value_or(deflated ? entry.zeros : entry.content.size());
        const std::uint32_t crc = deflated ? crc32OfZeros(entry.zeros) : crc32(entry.content);
        const bool zip64 = size >= kZip64Marker || data.size() >= kZip64Marker;
        std::uint16_t version = style.versionNeeded;
        if (deflated && version < 20) version = 20;
        if (zip64) version = 45;
        const bool utf8 = style.utf8Flag == Style::Utf8Flag::always ||
                          (style.utf8Flag == Style::Utf8Flag::whenNotAscii && !isAscii(entry.name));
        const std::uint16_t flags = utf8 ? 0x0800 : 0;
        std::string extra;
        if (zip64) {
            put16(extra, 0x0001);
            put16(extra, 16);
            put64(extra, size);
            put64(extra, data.size());
        }
        extra += entry.extra;
        auto common = [&](std::string& header) {
            put16(header, version);
            put16(header, flags);
            put16(header, deflated ? 8 : 0);
            put16(header, style.dosTime);
            put16(header, style.dosDate);
            put32(header, crc);
            put32(header, zip64 ? kZip64Marker : static_cast<std::uint32_t>(data.size()));
            put32(header, zip64 ? kZip64Marker : static_cast<std::uint32_t>(size));
            put16(header, static_cast<std::uint32_t>(entry.name.size()));
            put16(header, static_cast<std::uint32_t>(extra.size()));
        };
        put32(out, 0x04034b50);
        common(out);
        out += entry.name;
        out += extra;
        out += data;

        put32(directory, 0x02014b50);
        put16(directory, style.madeBy);
        common(directory);
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        const bool folder = (entry.mode & 0170000) == 0040000;
        put32(directory, (entry.mode << 16) | (style.dosFolderAttribute && folder ? 0x10 : 0));
        put32(directory, static_cast<std::uint32_t>(offset));
        directory += entry.name;
        directory += extra;
    }
    const std::uint64_t directoryAt = out.size();
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0); // this disk
    put16(out, 0); // the directory's disk
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, static_cast<std::uint32_t>(directoryAt));
    put16(out, 0); // comment
    return out;
}

} // namespace kavrel::zip
