#pragma once
// The system Trash: what the player can still take back, unlike a removal.
#include "core/fs.h"

namespace kavrel {

// Moves a file or folder tree to the current user's Trash (on Linux the freedesktop.org trash that
// GIO keeps: the home volume's in the user's data folder, other volumes' at their top). Throws
// PlatformError with GIO's own description when the item cannot be trashed, for instance because
// its volume has no trash folder; the item then stays where it was.
void moveToTrash(const fs::path& item);

} // namespace kavrel
