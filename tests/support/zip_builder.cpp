#include "support/zip_builder.h"

#include "platform/process_runner.h"

#include <fstream>
#include <stdexcept>

namespace kavrel::test {

void writeZip(const std::filesystem::path& archive, const std::vector<ZipEntry>& entries) {
    std::ofstream file(archive, std::ios::binary | std::ios::trunc);
    if (!file) throw std::runtime_error("cannot write " + archive.string());
    file << zip::archive(entries);
    if (!file.flush()) throw std::runtime_error("cannot write " + archive.string());
}

void zipFolder(const std::filesystem::path& folder, const std::filesystem::path& archive,
               const std::vector<std::string>& options, const std::vector<std::string>& items) {
    std::vector<std::string> arguments = options;
    arguments.push_back(std::filesystem::absolute(archive).string());
    arguments.insert(arguments.end(), items.begin(), items.end());
    run("/usr/bin/zip", arguments, folder);
}

} // namespace kavrel::test
