#pragma once
// The Russian sentence of the LauncherError an action throws, or "no error", for EXPECT_EQ.
#include "core/errors.h"

#include <string>

namespace kavrel::test {

template <typename Action>
std::string launcherError(Action&& action) {
    try {
        action();
    } catch (const LauncherError& error) {
        return error.errorDescription;
    }
    return "no error";
}

} // namespace kavrel::test
