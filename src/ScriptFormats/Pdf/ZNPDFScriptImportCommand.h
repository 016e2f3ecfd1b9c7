#pragma once

#include "Platform/ZNError.h"

#include <QString>

#include <functional>

namespace zn {

class ZNShellDocument;

// After the task, on the main thread: whether it succeeded, whether it changed the project (an
// import, not an export), and why it failed. Not called when the user cancels.
using ZNPDFScriptImportFinished = std::function<void(bool ok, bool imported, const ZNError& error)>;

// The project's PDF script import: asks for a PDF, then shows the options sheet for it.
void znImportPDFScript(ZNShellDocument& shell, ZNPDFScriptImportFinished finished);
// Shows the options sheet for the PDF, then imports or exports the chosen pages. A file that is
// no readable PDF fails at once with code 20001.
void znImportPDFScriptWithURL(ZNShellDocument& shell, const QString& path, ZNPDFScriptImportFinished finished);

} // namespace zn
