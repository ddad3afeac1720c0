#pragma once
// Window and web-view rules shared by every host: the own-page check, the drag strip, and the file
// kinds the page's file input may ask for.
#include "core/fs.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

// A file URL ("file:///a/b%20c/index.html") as a normalised absolute path; nothing for other URLs.
// The fragment and query are dropped; "." and ".." are resolved lexically.
std::optional<fs::path> fileUrlPath(const std::string& url);
// A path as a file URL with the path percent-encoded.
std::string fileUrl(const fs::path& path);

// True when `url`, normalised as a file URL, is exactly `page` normalised the same way.
bool isOwnPage(const std::string& url, const fs::path& page);

struct DragStrip {
    static constexpr double height = 34;
    static constexpr double rightExclusion = 120;
    static constexpr double updateControlExclusion = 285;
};

enum class StripPress { passOn, zoom, drag };

// What a left press does. `x` from the window's left edge and `yFromTop` from its top edge, in points.
StripPress stripPress(double x, double yFromTop, double windowWidth, bool updateControlVisible, int clickCount);

// The file chooser's filter for the page's answer to "which kind of file": "audio", "json", "jar" or
// anything else (pictures). Where the page names none of these, the file input's own types
// (`inputMimeTypes`, the MIME types of its accept attribute) decide: a jar or JSON type gives that
// kind, video types only give videos, anything else pictures. The centre's video picker and the
// personal screen's mod and settings pickers name no kind, and a picture filter would hide every file
// they can take.
struct FileChooserFilter {
    std::string name;
    std::vector<std::string> mimeTypes;
    std::vector<std::string> patterns;
    bool allowMultiple = false;
};
FileChooserFilter fileChooserFilter(const std::string& kind, bool pageAllowsMultiple,
                                    const std::vector<std::string>& inputMimeTypes = {});

// The style sheet that hands the page the desktop's interface font as `--host-font`, for a family
// name as the toolkit reports it; nothing for a name that cannot be written as a CSS string. The
// page's own list of families starts with the Mac's system font: on other desktops every family of
// it that is missing costs a font lookup before the first paint, and the family the desktop uses
// is the right one anyway. AppKit's host sets nothing, so the page's list applies there.
std::optional<std::string> hostFontStyleSheet(std::string_view family);

// The expression that asks the page which kind of file it wants.
extern const char* const kFileKindScript;

} // namespace kavrel
