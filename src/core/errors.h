#pragma once
// The launcher's errors: one root, `Error`, whose what() is the detail for logs and tests and whose
// playerText() is the sentence the page shows when the error ends an operation.
//
// What the player may see:
//   - LauncherError: its own Russian sentence (what() is the same sentence);
//   - GameAuthError (services/game_auth.h): the Russian sentence its service code selects;
//   - PlatformError: the system's own description with the path, unchanged;
//   - NetworkError (platform/http.h): a start shows the auth service's "unavailable" sentence instead;
//   - DecodeError and everything derived from it (metadata, pack manifest, patch descriptor, service
//     reply, settings), and nlohmann's own exceptions: kMalformedData, never the English detail;
//   - InternalError: kUnknownError.
// RepairCompleted (runtime/repair_completed.h) is the end of a repair, never shown as an error.
#include <cerrno>
#include <exception>
#include <string>
#include <system_error>

namespace kavrel {

inline constexpr const char* kMalformedData = "Не удалось прочитать данные, так как они имеют неверный формат.";
inline constexpr const char* kUnknownError = "Неизвестная ошибка.";

class Error : public std::exception {
public:
    explicit Error(std::string detail) : detail_(std::move(detail)) {}
    const char* what() const noexcept override { return detail_.c_str(); }
    // The sentence the page shows.
    virtual std::string playerText() const { return detail_; }

private:
    std::string detail_;
};

// A failure the player is told about with a fixed Russian sentence.
class LauncherError : public Error {
public:
    explicit LauncherError(std::string description) : Error(description), errorDescription(std::move(description)) {}
    std::string errorDescription;
};

// A failure of the operating system, carrying the system's own description (strerror and friends),
// so platform errors pass through to the page unchanged.
class PlatformError : public Error {
public:
    PlatformError(int code, const std::string& description) : Error(description), code(code) {}
    int code;
};

// Data that is not what it should be: not JSON, the wrong shape, a field missing or out of range.
// what() names the document and the key; the player reads kMalformedData.
class DecodeError : public Error {
public:
    using Error::Error;
    std::string playerText() const override { return kMalformedData; }
};

// A failure inside the launcher or a library it uses that the player can do nothing about.
class InternalError : public Error {
public:
    using Error::Error;
    std::string playerText() const override { return kUnknownError; }
};

// Throws PlatformError for errno (or the given code) with the system's text. An optional context
// (usually a path) is appended so the player can tell which file failed.
[[noreturn]] void throwErrno(int code, const std::string& context = {});
[[noreturn]] inline void throwErrno(const std::string& context) { throwErrno(errno, context); }
[[noreturn]] void throwSystemError(const std::error_code& code, const std::string& context = {});

// What the player reads for any error: playerText() for ours, kMalformedData for nlohmann's, what()
// for any other standard exception, kUnknownError for anything else.
std::string errorText(const std::exception_ptr& error);

} // namespace kavrel
