#pragma once

#include "Platform/NotificationCenter.h"

#include <functional>

class QDialog;

namespace zn {

class Document;

// Shows a report sheet window-modally over its document's window (application-modal without one).
void znShowReportSheet(QDialog& sheet, Document* document);
// Runs close when the document is forced to close its sheets, while the answer is kept.
ScopedObserver znObserveForceClose(QDialog& sheet, Document* document, std::function<void()> close);

} // namespace zn
