#pragma once

#include "Platform/NotificationCenter.h"

#include <QString>

#include <functional>

class QDialog;

namespace zn {

class Document;

// Shows a report sheet window-modally over its document's window (application-modal without one).
void znShowReportSheet(QDialog& sheet, Document* document);
// Runs close when the document is forced to close its sheets, while the answer is kept.
ScopedObserver znObserveForceClose(QDialog& sheet, Document* document, std::function<void()> close);
// Asks over sheet for one preset file of nameFilter and hands its bytes (no more than a keyed
// archive may hold, and one) to decode, which answers whether they were a preset. A file that
// cannot be read or decoded is reported on the document as "Failed to import preset".
void znImportPresetFile(QDialog& sheet, Document* document, const QString& nameFilter,
                        std::function<bool(const QByteArray& bytes, const QString& path)> decode);
// The folder of the user's presets: chosen when given, else the application's support folder;
// made when missing. Empty, and logged, when it cannot be.
QString znUserPresetFolder(const QString& chosen);

} // namespace zn
