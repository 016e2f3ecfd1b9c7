#pragma once

#include <QPointer>
#include <QString>

#include <any>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace zn {

class Document;
class ZNMediaImportController;

// A document's ways into a media import session: the menu command, a sheet for a given file,
// and a sheet that starts importing at once (after a migration, or for a reload). The session's
// controller is made on first use and kept with the document. Main thread.
class ZNDocumentMediaImport {
public:
    // onMigrationMediaDone: the session the migration asked for has ended.
    ZNDocumentMediaImport(Document& document, std::function<void()> onMigrationMediaDone = {});
    ~ZNDocumentMediaImport();

    ZNMediaImportController& mediaImportController();
    // Asks for the file, then shows the sheet.
    void importMedia();
    void showMediaImportSheetWithURL(const QString& path);
    // One to three items: the media path (QString); then a sheet window (QWidget*) or the
    // auto-start options; then the options. Options are any other value, such as a migrator or
    // a ZNMediaTrackIndexSet.
    void autoStartingMediaImportSheetWithArguments(const std::vector<std::any>& arguments);

    // Migrates a first-generation project into the document's project, then offers its movie.
    // Undo registration is off for exactly the migration.
    void startZarnel1ProjectMigration(const QString& source);

private:
    void askVideoMigration(bool available, const QString& moviePath, const std::any& migration);
    void prepare(QWidget* sheetWindow, bool autoStart, std::any options);

    Document& m_document;
    std::function<void()> m_onMigrationMediaDone;
    std::unique_ptr<ZNMediaImportController> m_controller;
    // Queued answers that outlive this object find it gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zn
