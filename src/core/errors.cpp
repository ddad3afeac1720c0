#include "core/errors.h"

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

namespace kavrel {

void throwErrno(int code, const std::string& context) {
    std::string text = std::strerror(code);
    if (!context.empty()) text += ": " + context;
    throw PlatformError(code, text);
}

void throwSystemError(const std::error_code& code, const std::string& context) {
    std::string text = code.message();
    if (!context.empty()) text += ": " + context;
    throw PlatformError(code.value(), text);
}

std::string errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.playerText();
    } catch (const nlohmann::json::exception&) {
        // The library's own text is English and names positions in text the player never saw.
        return kMalformedData;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return kUnknownError;
    }
}

} // namespace kavrel
