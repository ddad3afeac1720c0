#pragma once

namespace kavrel {

// A size in points on the screen.
struct ScreenSize {
    int width = 0;
    int height = 0;
};

} // namespace kavrel
