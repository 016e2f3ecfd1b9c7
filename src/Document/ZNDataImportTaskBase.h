#pragma once

#include "BackgroundTask/ZNBaseTask.h"

#include <QString>

namespace zn {

// Errors of the project-data import all have this code (domain "com.oltodigital.zarnel").
inline constexpr int kZNProjectDataImportErrorCode = 50003;

// Opens, validates and imports a file into the task's copy of the project; the copy reaches the
// document only when everything succeeded. Subclasses supply the three steps.
class ZNDataImportTaskBase : public ZNBaseTask {
public:
    explicit ZNDataImportTaskBase(ZNTaskDocument* document);
    ZNDataImportTaskBase();

    bool taskMain() override;
    virtual bool shouldCheckFileExists() const { return true; }
    // Progress of the import proper, 0 … 1, mapped into 0.2 … 1.
    void updateProgressForScriptImport(double fraction);
    virtual bool openImportFile();
    virtual bool validateData();
    virtual bool importData();
    // Main thread: after the end step is queued, the document's views are told to reload.
    void finish() override;

    QString importFileURL() const { return m_importFileURL; }
    void setImportFileURL(const QString& path) { m_importFileURL = path; }

protected:
    // Keeps the first error: a later, vaguer one does not replace it.
    void failWith(const QString& message);

private:
    QString m_importFileURL;
};

} // namespace zn
