#pragma once

#include <QString>

namespace zn {

// Shows the file or folder selected in the desktop's file manager; when none answers on the
// session bus, opens the folder that holds it (a folder: the folder itself); when nothing can,
// says so with the folder's path, which the user can then copy.
void revealInFileManager(const QString& path);

} // namespace zn
