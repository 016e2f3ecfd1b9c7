#pragma once

#include "DocumentCommands/ZNFileCommandTable.h"
#include "MainWindow/ZNDocumentCommandSet.h"
#include "Platform/ZNError.h"

#include <QObject>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace zn {

// What a subtitle file at the path looks like and which import reads it, as a sentence; empty
// for any other file.
QString subtitleAdviceForFile(const QString& path);

// The project document as its file commands see it.
class ZNFileCommandHost {
public:
    virtual ~ZNFileCommandHost() = default;
    virtual const void* notificationSender() const = 0;
    virtual QWidget* window() const = 0;
    virtual QString projectNameForPrint() const = 0;
    virtual bool usingRemoteMediaFile() const { return false; }
    virtual void saveSnapshotWithName(const QString& name) = 0;
    virtual void setUndoRegistrationEnabled(bool on) = 0;
    // After an import that changed the project while undo was off: no step recorded before it
    // fits the project any more (the snapshot is the way back), and the Edit menu says so.
    virtual void endUndoHistory(const QString& importName) = 0;
    // One refresh step after an import (ZNImportRow's letters, F excepted).
    virtual void refresh(char step) = 0;
    virtual void showAlert(const QString& title, const QString& text) = 0;
    // A message that reports, not warns.
    virtual void showMessage(const QString& title, const QString& text) { showAlert(title, text); }
    virtual void presentError(const ZNError& error) = 0;
    // The report, or the folder of reports, in the application the desktop opens it with;
    // answers whether the desktop could.
    virtual bool openWithDesktop(const QString& path) = 0;
};

// The format's half of an import: its option sheet and its task.
class ZNImportWork {
public:
    virtual ~ZNImportWork() = default;
    // The option sheet on the document window; answer(true) once it is confirmed. A format
    // without a sheet answers at once.
    virtual void askOptions(QWidget* /*window*/, std::function<void(bool)> answer) { answer(true); }
    // Runs the import; done on the main thread.
    virtual void start(std::function<void(bool ok, const ZNError& error)> done) = 0;
    // The format's own refresh step (F).
    virtual void finish() { }
    // Told to the user once a successful import has been refreshed; empty: nothing.
    virtual QString endMessage() const { return {}; }
};

// A report task of the reports subsystem.
class ZNFileReportTask {
public:
    virtual ~ZNFileReportTask() = default;
    virtual void start(const QString& path, std::function<void(bool ok, const ZNError& error)> done) = 0;
};

// What the file commands hand to the subsystems that carry them out. A feature that is absent
// answers false to has(); its commands are then disabled and nothing else is asked of it.
class ZNFileCommandFeatures {
public:
    virtual ~ZNFileCommandFeatures() = default;
    virtual bool has(ZNFileFeature feature) const = 0;
    // Whether the export may start now (a project data format the project can be written in).
    virtual bool canExport(ZNExportCommand) const { return true; }
    virtual std::unique_ptr<ZNImportWork> importWork(ZNImportFormat format, const QString& path) = 0;
    // Whether a text file holds DUB, SUB or CAP block headers; called on a worker thread, so it
    // holds nothing of the document. Empty: never.
    virtual std::function<bool(const QString&)> dubBlockDetector() const { return {}; }
    // The delimited-text sheet for the file, the delimiter preselected; it imports by itself.
    virtual void beginImportGenericText(const QString& path, QChar delimiter) = 0;
    // An Excel or Word document: a table chosen from it goes to the text import.
    virtual void startMSOfficeImportFrom(const QString& path) = 0;
    // The export's own sheets and panels; done(ok, error) when it ends, if it says.
    virtual void startExport(ZNExportCommand command, std::function<void(bool, const ZNError&)> done) = 0;
    // The task of a fixed report; none makes the base report.
    virtual std::unique_ptr<ZNFileReportTask> reportTask(ZNReportKind kind) = 0;
    // The loop count, column and matrix reports' sheets on the document window.
    virtual void showReportSheet(ZNReportKind kind) = 0;
};

// File ▸ Import, Export and Reports of one project document: each command one entry, enabled
// while its subsystem is there, carried out in the same steps whatever the format. Main thread.
class ZNFileCommands : public QObject {
    Q_OBJECT
public:
    ZNFileCommands(std::unique_ptr<ZNFileCommandHost> host, std::unique_ptr<ZNFileCommandFeatures> features,
                   QObject* parent = nullptr);
    ~ZNFileCommands() override;

    bool handles(const QString& action) const;
    ZNCommandValidation validate(const QString& action) const;
    // The key of an item's action, -1 for none; validate(key) asks without the look-up.
    static int keyOf(const QString& action);
    ZNCommandValidation validate(int key) const;
    struct ActionRow;
    bool perform(const QString& action);

    // Entry points that take a file at once (opened, dropped, or a table of an office file).
    void importTextFileFromURL(const QString& path);
    void beginImport(ZNImportFormat format, const QString& path);
    // An import manager of another subsystem after its own import: steps C, L, N and E.
    void updateAfterImport();

    // A report request: [task or null, file URL]; anything else is only logged.
    void reserveGeneratingReportTask(const QVariantList& request);
    // A null task makes the base report.
    void startGeneratingReport(std::shared_ptr<ZNFileReportTask> task, const QString& path);

    ZNFileCommandHost& host() const { return *m_host; }
    ZNFileCommandFeatures& features() const { return *m_features; }
    // Imports under way (their sheet up or their task running).
    std::size_t runningImports() const { return m_runs.size(); }
    // Text files handed over whose kind is still being read.
    int textFilesBeingRead() const { return m_textFilesBeingRead; }

private:
    struct Run;
    ZNCommandValidation validateRow(const ActionRow* rows) const;
    void askForImportFile(const ZNImportRow& row);
    void runImport(const ZNImportRow& row, const QString& path);
    void finishImport(const std::shared_ptr<Run>& run, bool ok, const ZNError& error);
    // kind: what the file was found to be (see importTextFileFromURL).
    void importTextFileOfKind(const QString& path, int kind, QChar delimiter);
    void performExport(const ZNExportRow& row);
    void performReport(const ZNReportRow& row);
    void post(const char* name) const;
    void dropRun(const Run* run);

    std::unique_ptr<ZNFileCommandHost> m_host;
    std::unique_ptr<ZNFileCommandFeatures> m_features;
    int m_textFilesBeingRead = 0;
    // Last, so that runs still open hand undo back before the host goes.
    std::vector<std::shared_ptr<Run>> m_runs;
};

} // namespace zn

Q_DECLARE_METATYPE(std::shared_ptr<zn::ZNFileReportTask>)
