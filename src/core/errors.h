#pragma once
// Error types every subsystem throws. The text of an error is what the player reads.
#include <cerrno>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kavrel {

// A failure the player is told about with a fixed Russian sentence.
class LauncherError : public std::exception {
public:
    explicit LauncherError(std::string description) : errorDescription(std::move(description)) {}
    const char* what() const noexcept override { return errorDescription.c_str(); }
    std::string errorDescription;
};

// A failure of the operating system, carrying the system's own description (strerror and friends),
// so platform errors pass through to the page unchanged.
class PlatformError : public std::runtime_error {
public:
    PlatformError(int code, const std::string& description) : std::runtime_error(description), code(code) {}
    int code;
};

// Throws PlatformError for errno (or the given code) with the system's text. An optional context
// (usually a path) is appended so the player can tell which file failed.
[[noreturn]] void throwErrno(int code, const std::string& context = {});
[[noreturn]] inline void throwErrno(const std::string& context) { throwErrno(errno, context); }
[[noreturn]] void throwSystemError(const std::error_code& code, const std::string& context = {});

// The text of any error: what() for every error we raise; a fixed fallback otherwise.
std::string errorText(const std::exception_ptr& error);

} // namespace kavrel
