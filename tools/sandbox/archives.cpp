#include "archives.h"

#include "zip/zip_writer.h"

#include <stdexcept>
#include <zlib.h>

namespace kavrel::sandbox {

std::string zipArchive(const std::vector<ArchiveEntry>& entries) {
    // Version 1.0 from Unix 2.0, UTF-8 names, dated 1980-01-01 00:00 (the earliest time a ZIP entry
    // can carry).
    const zip::Style style{10, (3 << 8) | 20, (1 << 5) | 1, 0, zip::Style::Utf8Flag::always, true};
    std::vector<zip::Entry> stored;
    std::uint64_t total = 0;
    for (const auto& entry : entries) {
        total += entry.bytes.size();
        if (entry.bytes.size() > 0xfffffff0u || total > 0xfffffff0u)
            throw std::runtime_error("zip entry too large: " + entry.name);
        bool folder = !entry.name.empty() && entry.name.back() == '/';
        stored.push_back({entry.name, entry.bytes, 0, (folder ? 0040000u : 0100000u) | (entry.mode & 07777)});
    }
    return zip::archive(stored, style);
}

namespace {

void octal(char* field, size_t width, std::uint64_t value) {
    // width includes the terminating NUL.
    for (size_t i = width - 1; i-- > 0;) {
        field[i] = static_cast<char>('0' + (value & 7));
        value >>= 3;
    }
    field[width - 1] = '\0';
}

std::string tarHeader(const ArchiveEntry& entry) {
    std::string block(512, '\0');
    bool folder = !entry.name.empty() && entry.name.back() == '/';
    std::string name = entry.name;
    std::string prefix;
    if (name.size() > 100) {
        auto cut = name.rfind('/', name.size() - 2);
        while (cut != std::string::npos && cut > 155)
            cut = name.rfind('/', cut - 1);
        if (cut == std::string::npos || name.size() - cut - 1 > 100)
            throw std::runtime_error("tar entry name too long: " + name);
        prefix = name.substr(0, cut);
        name = name.substr(cut + 1);
    }
    name.copy(block.data(), name.size());
    octal(block.data() + 100, 8, entry.mode & 07777);
    octal(block.data() + 108, 8, 0);
    octal(block.data() + 116, 8, 0);
    octal(block.data() + 124, 12, folder ? 0 : entry.bytes.size());
    octal(block.data() + 136, 12, 0);
    block[156] = folder ? '5' : '0';
    std::string("ustar").copy(block.data() + 257, 5);
    block[263] = '0';
    block[264] = '0';
    prefix.copy(block.data() + 345, prefix.size());
    std::fill(block.begin() + 148, block.begin() + 156, ' ');
    std::uint32_t sum = 0;
    for (unsigned char c : block)
        sum += c;
    octal(block.data() + 148, 7, sum);
    block[155] = ' ';
    return block;
}

std::string gzip(const std::string& bytes) {
    z_stream stream{};
    // 15 + 16: a gzip wrapper with an empty header (no name, time 0).
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip: cannot start");
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("gzip: cannot compress");
    return out;
}

} // namespace

std::string tarGzArchive(const std::vector<ArchiveEntry>& entries) {
    std::string tar;
    for (const auto& entry : entries) {
        tar += tarHeader(entry);
        tar += entry.bytes;
        tar.append((512 - entry.bytes.size() % 512) % 512, '\0');
    }
    tar.append(1024, '\0');
    return gzip(tar);
}

std::string jarArchive(std::vector<ArchiveEntry> entries, const std::string& mainClass) {
    std::string manifest = "Manifest-Version: 1.0\r\nCreated-By: kavrel-sandbox\r\n";
    if (!mainClass.empty()) manifest += "Main-Class: " + mainClass + "\r\n";
    manifest += "\r\n";
    entries.insert(entries.begin(),
                   {ArchiveEntry{"META-INF/", {}, 0755}, ArchiveEntry{"META-INF/MANIFEST.MF", manifest}});
    return zipArchive(entries);
}

} // namespace kavrel::sandbox
