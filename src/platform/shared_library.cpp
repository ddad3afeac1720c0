#include "platform/shared_library.h"

#include <dlfcn.h>

#include <utility>

namespace kavrel {

namespace {
std::string loaderMessage() {
    const char* text = dlerror();
    return text ? text : "no reason given";
}
} // namespace

SharedLibrary::SharedLibrary(std::string fileName) : fileName_(std::move(fileName)) {
    // RTLD_LOCAL: the library's symbols serve only the tables built on it, never another library's
    // references by accident.
    handle_ = dlopen(fileName_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw SharedLibraryError("the library " + fileName_ + " could not be loaded: " + loaderMessage());
}

SharedLibrary::~SharedLibrary() {
    if (handle_) dlclose(handle_);
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : fileName_(std::move(other.fileName_)), handle_(std::exchange(other.handle_, nullptr)) {}

void* SharedLibrary::symbol(const char* name) const {
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address)
        throw SharedLibraryError("the library " + fileName_ + " has no symbol " + name + ": " + loaderMessage());
    return address;
}

} // namespace kavrel
