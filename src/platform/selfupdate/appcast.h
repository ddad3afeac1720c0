#pragma once
// The update feed: a Sparkle-format appcast (RSS 2.0 with the Sparkle namespace), so one feed serves
// the macOS build (Sparkle itself) and this one. Per item: the machine version, the display version,
// the archive's URL and length and its Ed25519 signature, as elements or enclosure attributes.
#include "platform/update_framework.h"

#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace kavrel {

inline constexpr const char* kSparkleNamespace = "http://www.andymatuschak.org/xml-namespaces/sparkle";

class AppcastError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Every item with an enclosure URL and a version. Throws AppcastError when the text is not
// well-formed XML.
std::vector<UpdateItem> parseAppcast(std::string_view xml);

// The newest item newer than `currentVersion` that can be installed here (an https URL, a length and
// a signature); nothing when there is none.
std::optional<UpdateItem> newestUpdate(const std::vector<UpdateItem>& items, std::string_view currentVersion);

// One appcast item, as the release tool writes it.
std::string appcastItemXml(const UpdateItem& item);
// A whole feed around items made by appcastItemXml.
std::string appcastXml(const std::string& title, const std::vector<std::string>& itemsXml);

} // namespace kavrel
