#include "platform/trash.h"

#include "core/errors.h"

#include <gio/gio.h>

namespace kavrel {

void moveToTrash(const fs::path& item) {
    GFile* file = g_file_new_for_path(item.c_str());
    GError* error = nullptr;
    gboolean trashed = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (trashed) return;
    std::string description = error ? error->message : "g_file_trash failed";
    int code = error ? error->code : 0;
    if (error) g_error_free(error);
    throw PlatformError(code, description);
}

} // namespace kavrel
