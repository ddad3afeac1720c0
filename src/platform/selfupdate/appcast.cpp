#include "platform/selfupdate/appcast.h"

#include "platform/selfupdate/version_comparator.h"

#include <expat.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <string>

namespace kavrel {

namespace {
// Expat joins a namespaced name as "<namespace URI> <local name>".
const std::string sparkle = std::string(kSparkleNamespace) + " ";

struct Reader {
    std::vector<UpdateItem> items;
    std::optional<UpdateItem> item;
    std::string element; // the Sparkle element whose text is being read, or empty
    std::string text;
    bool sawLength = false;
};

std::optional<std::uint64_t> number(const std::string& text) {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

void XMLCALL start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& reader = *static_cast<Reader*>(data);
    std::string tag = name;
    if (tag == "item") {
        reader.item = UpdateItem{};
        return;
    }
    if (!reader.item) return;
    if (tag == "enclosure") {
        for (int i = 0; attributes[i]; i += 2) {
            std::string key = attributes[i], value = attributes[i + 1];
            if (key == "url") reader.item->url = value;
            if (key == "length") {
                auto length = number(value);
                reader.item->length = length.value_or(0);
                reader.sawLength = length.has_value();
            }
            if (key == sparkle + "edSignature") reader.item->edSignature = value;
            if (key == sparkle + "version") reader.item->versionString = value;
            if (key == sparkle + "shortVersionString") reader.item->displayVersionString = value;
        }
        return;
    }
    if (tag == sparkle + "version" || tag == sparkle + "shortVersionString") {
        reader.element = tag;
        reader.text.clear();
    }
}

void XMLCALL end(void* data, const XML_Char* name) {
    auto& reader = *static_cast<Reader*>(data);
    std::string tag = name;
    if (tag == "item" && reader.item) {
        UpdateItem item = std::move(*reader.item);
        reader.item.reset();
        if (item.displayVersionString.empty()) item.displayVersionString = item.versionString;
        if (!item.url.empty() && !item.versionString.empty() && reader.sawLength) reader.items.push_back(std::move(item));
        reader.sawLength = false;
        return;
    }
    if (reader.item && tag == reader.element) {
        if (tag == sparkle + "version") reader.item->versionString = reader.text;
        else reader.item->displayVersionString = reader.text;
        reader.element.clear();
    }
}

void XMLCALL characters(void* data, const XML_Char* text, int length) {
    auto& reader = *static_cast<Reader*>(data);
    if (!reader.element.empty()) reader.text.append(text, static_cast<size_t>(length));
}

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}
} // namespace

std::vector<UpdateItem> parseAppcast(std::string_view xml) {
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(XML_ParserCreateNS(nullptr, ' '),
                                                                                           XML_ParserFree);
    if (!parser) throw AppcastError("the XML parser could not be created");
    Reader reader;
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(parser.get(), start, end);
    XML_SetCharacterDataHandler(parser.get(), characters);
    if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) != XML_STATUS_OK)
        throw AppcastError(std::string("the feed is not well-formed XML: ") +
                           XML_ErrorString(XML_GetErrorCode(parser.get())));
    return std::move(reader.items);
}

std::optional<UpdateItem> newestUpdate(const std::vector<UpdateItem>& items, std::string_view currentVersion) {
    std::optional<UpdateItem> best;
    for (const UpdateItem& item : items) {
        if (!item.url.starts_with("https://") || item.length == 0 || item.edSignature.empty()) continue;
        if (compareVersions(item.versionString, currentVersion) <= 0) continue;
        if (!best || compareVersions(item.versionString, best->versionString) > 0) best = item;
    }
    return best;
}

std::string appcastItemXml(const UpdateItem& item) {
    return "    <item>\n"
           "      <title>" + escaped(item.displayVersionString) + "</title>\n"
           "      <sparkle:version>" + escaped(item.versionString) + "</sparkle:version>\n"
           "      <sparkle:shortVersionString>" + escaped(item.displayVersionString) + "</sparkle:shortVersionString>\n"
           "      <enclosure url=\"" + escaped(item.url) + "\" length=\"" + std::to_string(item.length) +
           "\" type=\"application/gzip\" sparkle:edSignature=\"" + escaped(item.edSignature) + "\"/>\n"
           "    </item>\n";
}

std::string appcastXml(const std::string& title, const std::vector<std::string>& itemsXml) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<rss version=\"2.0\" xmlns:sparkle=\"" + std::string(kSparkleNamespace) + "\">\n"
                      "  <channel>\n    <title>" + escaped(title) + "</title>\n";
    for (const auto& item : itemsXml) xml += item;
    return xml + "  </channel>\n</rss>\n";
}

} // namespace kavrel
