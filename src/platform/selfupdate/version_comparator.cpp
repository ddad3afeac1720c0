#include "platform/selfupdate/version_comparator.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kavrel {

namespace {
enum class Kind { number, text, separator };

Kind kindOf(char c) {
    if (c >= '0' && c <= '9') return Kind::number;
    if (c == '.' || c == ' ' || c == '\t' || c == '\n') return Kind::separator;
    return Kind::text;
}

struct Segment {
    Kind kind;
    std::string text;
};

std::vector<Segment> split(std::string_view version) {
    std::vector<Segment> segments;
    for (char c : version) {
        Kind kind = kindOf(c);
        // Every separator is a segment of its own, so "1..2" keeps both.
        if (segments.empty() || segments.back().kind != kind || kind == Kind::separator)
            segments.push_back({kind, std::string(1, c)});
        else
            segments.back().text.push_back(c);
    }
    return segments;
}

int compareNumbers(const std::string& a, const std::string& b) {
    auto strip = [](const std::string& s) {
        size_t first = s.find_first_not_of('0');
        return first == std::string::npos ? std::string() : s.substr(first);
    };
    std::string x = strip(a), y = strip(b);
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    return x.compare(y) < 0 ? -1 : x == y ? 0 : 1;
}
} // namespace

int compareVersions(std::string_view a, std::string_view b) {
    auto left = split(a), right = split(b);
    size_t common = std::min(left.size(), right.size());
    for (size_t i = 0; i < common; ++i) {
        const Segment &x = left[i], &y = right[i];
        if (x.kind == y.kind) {
            int order = 0;
            if (x.kind == Kind::number) order = compareNumbers(x.text, y.text);
            if (x.kind == Kind::text) order = x.text < y.text ? -1 : x.text == y.text ? 0 : 1;
            if (order != 0) return order;
            continue;
        }
        // Different kinds in the same place: a release is newer than its pre-release text ("1.0" >
        // "1.0b"), and a number is newer than a stray separator.
        if (y.kind == Kind::text) return 1;
        if (x.kind == Kind::text) return -1;
        return x.kind == Kind::number ? 1 : -1;
    }
    if (left.size() == right.size()) return 0;
    // One version goes on: a text tail makes it a pre-release (older), anything else newer.
    bool leftLonger = left.size() > right.size();
    const Segment& extra = leftLonger ? left[common] : right[common];
    bool longerIsNewer = extra.kind != Kind::text;
    return (leftLonger == longerIsNewer) ? 1 : -1;
}

} // namespace kavrel
