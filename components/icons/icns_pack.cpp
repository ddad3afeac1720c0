// Packs PNG pictures into a macOS icon file (.icns) at build time.
//
//   kavrel-icns-pack OUTPUT TYPE=PICTURE.png [TYPE=PICTURE.png ...]
//
// An icon file is the magic "icns" and the whole file's length (big-endian, 32 bits), followed by
// elements of the same shape: a four-letter type, the element's length including its eight-byte
// header, and the data. Since macOS 10.7 the types below may hold a PNG file as it is, so no image
// is re-encoded here; each picture's size is checked against the size its type stands for.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// Edge length in pixels of each PNG-capable type ("@2x" types hold twice their point size).
const std::map<std::string, std::uint32_t> kTypeSizes = {
    {"icp4", 16},  {"icp5", 32},  {"ic11", 32},  {"ic12", 64},  {"ic07", 128},
    {"ic13", 256}, {"ic08", 256}, {"ic14", 512}, {"ic09", 512}, {"ic10", 1024},
};

const std::string kPngSignature = "\x89PNG\r\n\x1a\n";

std::uint32_t bigEndian32(const std::string& bytes, size_t at) {
    std::uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

void appendBigEndian32(std::string& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
}

bool readWhole(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// A PNG's first chunk is IHDR, whose data starts with the width and the height.
bool pngSize(const std::string& png, std::uint32_t& width, std::uint32_t& height) {
    if (png.size() < 24 || png.compare(0, 8, kPngSignature) != 0 || png.compare(12, 4, "IHDR") != 0)
        return false;
    width = bigEndian32(png, 16);
    height = bigEndian32(png, 20);
    return true;
}

int fail(const std::string& message) {
    std::cerr << "kavrel-icns-pack: " << message << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return fail("usage: kavrel-icns-pack OUTPUT TYPE=PICTURE.png ...");
    const std::string output = argv[1];

    std::string elements;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        auto equals = argument.find('=');
        if (equals != 4) return fail("not TYPE=PICTURE: " + argument);
        const std::string type = argument.substr(0, 4);
        const std::string path = argument.substr(5);
        auto size = kTypeSizes.find(type);
        if (size == kTypeSizes.end()) return fail("no PNG element type " + type);
        std::string png;
        if (!readWhole(path, png)) return fail("cannot read " + path);
        std::uint32_t width = 0, height = 0;
        if (!pngSize(png, width, height)) return fail(path + " is not a PNG file");
        if (width != size->second || height != size->second)
            return fail(path + " is " + std::to_string(width) + "x" + std::to_string(height) + ", " + type +
                        " needs " + std::to_string(size->second) + "x" + std::to_string(size->second));
        elements += type;
        appendBigEndian32(elements, static_cast<std::uint32_t>(png.size() + 8));
        elements += png;
    }

    std::string file = "icns";
    appendBigEndian32(file, static_cast<std::uint32_t>(elements.size() + 8));
    file += elements;

    // Through a scratch name: a failed run must not leave a half-written icon that looks up to date.
    const std::string partial = output + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
        if (!out.flush()) {
            std::remove(partial.c_str());
            return fail("cannot write " + partial);
        }
    }
    if (std::rename(partial.c_str(), output.c_str()) != 0) {
        std::remove(partial.c_str());
        return fail("cannot rename " + partial + " to " + output);
    }
    return 0;
}
