#pragma once
// A step's progress as the page shows it: a Russian message and the whole operation's fraction, 0 to 1.
#include <functional>
#include <string>

namespace kavrel {

using ProgressCallback = std::function<void(const std::string& message, double fraction)>;

} // namespace kavrel
