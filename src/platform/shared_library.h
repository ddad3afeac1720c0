#pragma once
// A library opened at run time rather than named to the dynamic loader: libraries the first screen
// does not need (libcurl, libcrypto and what they pull in) would otherwise be loaded and relocated
// before main, on every start.
//
// macOS has the same dlopen API; only the file names differ (libcurl.4.dylib, libcrypto.3.dylib).
#include "core/errors.h"

#include <string>

namespace kavrel {

// A library or one of its symbols is missing. Raised at the first use of the library, so a broken
// installation is one clear message naming the library, never a crash later in a call.
class SharedLibraryError : public InternalError {
public:
    using InternalError::InternalError;
};

class SharedLibrary {
public:
    // Opens the library and everything it needs now (not symbol by symbol on first call).
    explicit SharedLibrary(std::string fileName);
    ~SharedLibrary();
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&&) = delete;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The library stays loaded when this object ends (its functions are kept in a table).
    void keepLoaded() { handle_ = nullptr; }

    const std::string& fileName() const { return fileName_; }
    void* symbol(const char* name) const;

    // Resolves `name` into a function pointer of the type it is declared with.
    template <class Function>
    void bind(Function*& target, const char* name) const {
        target = reinterpret_cast<Function*>(symbol(name));
    }

private:
    std::string fileName_;
    void* handle_ = nullptr;
};

} // namespace kavrel
