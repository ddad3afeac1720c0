#pragma once
// Unicode-aware text helpers on ICU.
#include <cstddef>
#include <string>
#include <string_view>

namespace kavrel {

// True when `pattern` (which carries its own anchors) matches the whole of `text`; ICU regular
// expressions, no locale. An invalid pattern or text that is not UTF-8 never matches.
bool wholeMatch(std::string_view pattern, std::string_view text);

// Number of user-perceived characters (extended grapheme clusters).
size_t graphemeCount(std::string_view utf8);

// Unicode normalisation form C.
std::string nfc(std::string_view utf8);
// Full lower-case mapping, locale independent.
std::string lowerCase(std::string_view utf8);

bool isValidUtf8(std::string_view bytes);

// The bytes percent-encoded (upper-case hex) except for the unreserved characters A-Z a-z 0-9 - . _ ~,
// fit for one path segment or one query value.
std::string percentEncoded(std::string_view bytes);

} // namespace kavrel
