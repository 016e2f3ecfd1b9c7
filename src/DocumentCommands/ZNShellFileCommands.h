#pragma once

#include "DocumentCommands/ZNFileCommands.h"
#include "MainWindow/ZNDataExportWindowController.h"

#include <functional>
#include <memory>

namespace zn {

class UserDefaults;
class ZNShellDocument;

// The project data export an export command starts.
ZNProjectDataExport znProjectDataExportOf(ZNExportCommand command);

// The file commands of a shell project document, over the formats this build has.
std::unique_ptr<ZNFileCommands> znMakeShellFileCommands(ZNShellDocument& shell, UserDefaults* defaults = nullptr);

// Opens a finished report (or its folder) with the desktop and answers whether the desktop
// could; tests record instead.
using ZNDesktopFileOpener = std::function<bool(const QString& path)>;
void znSetDesktopOpener(ZNDesktopFileOpener opener);
// Shows a written file in the file manager; tests record instead.
using ZNDesktopOpener = std::function<void(const QString& path)>;
void znSetFileRevealer(ZNDesktopOpener revealer);

} // namespace zn
