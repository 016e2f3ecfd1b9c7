#pragma once

#include "BackgroundTask/ZNTask.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace zn {

class Document;
class ZNDataImportTaskBase;

// Error code of a file whose extension has no import (domain "com.oltodigital.zarnel").
inline constexpr int kZNUnknownImportFormatErrorCode = 50002;

// Picks the import task for a project-data file by its extension and runs it on a document,
// then tells the document's views to reload. The format table is shared with the export sheet.
class ZNExportedDataImportManager {
public:
    // Index-aligned: "JSON"/"json", "Text for Conforming"/"txt". Only JSON can be imported.
    static QStringList supportedFormatNames();
    static QStringList supportedFormats();

    // The import task for the file's extension (letter case ignored), or null.
    std::shared_ptr<ZNDataImportTaskBase> importTaskFromURL(const QString& path, Document* document) const;
    // Runs the import; the completion (main thread) gets the task's result, then the refresh
    // notifications are posted. An unknown extension completes at once with error 50002.
    void startImportFrom(const QString& path, Document* document, ZNTask::Completion completion) const;

    bool importFromOoona() const { return m_importFromOoona; }
    // Lines may name characters the file does not list, and listed characters may end unused.
    void setImportFromOoona(bool on) { m_importFromOoona = on; }

private:
    bool m_importFromOoona = false;
};

} // namespace zn
