#pragma once

#include "MainWindow/ZNMainWindowDocument.h"
#include "Platform/DocumentLock.h"
#include "Platform/Expected.h"

#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>

class QWidget;

namespace zn {

class ObjectContext;
class PreferenceProjectDocument;
class ZNDocumentCommandSet;
class ZNViewController;

// The project document as the document controller and the main window's panes see it. The
// project document itself (its stores, load and teardown) plugs in behind this; tests use
// fakes. Main thread only.
class ZNControlledDocument : public QObject, public ZNMainWindowDocument {
    Q_OBJECT
public:
    using SaveCompletion = std::function<void(bool saved, const ZNError& error)>;

    explicit ZNControlledDocument(QObject* parent = nullptr);
    ~ZNControlledDocument() override;

    // The document's file; empty while the project is untitled.
    virtual QString filePath() const = 0;
    // The file's name without extension, or "Untitled".
    virtual QString displayName() const;
    virtual bool isDocumentEdited() const = 0;
    // Why other copies of the application cannot be told that the file is open here (its folder
    // takes no lock file); None when they can, or another copy has it open.
    virtual DocumentLock::Refusal fileLockRefusal() const { return DocumentLock::Refusal::None; }
    // Where the document's file is now: its path while a file is there, where it was moved or
    // renamed to meanwhile, or empty when it is nowhere to be seen (deleted, or out of reach).
    virtual QString whereFileIs();
    // A file is at the document's path but holds no project (replaced by something else).
    virtual bool fileHoldsNoProject() const { return false; }
    // Changes made here not yet saved, whatever the file on disk holds now.
    virtual bool hasOwnChanges() const { return isDocumentEdited(); }
    // The transport plays or a take is being recorded: the project is not read again from its
    // file until they have ended.
    virtual bool isReloadHeld() const { return false; }
    // Where the user stands in the project (the script's selection, the transport's time), taken
    // before the project is read again from its file and given to the document that shows it
    // then: the user's place is not the one the file was saved with by another copy.
    virtual QVariantMap viewPlace() { return {}; }
    virtual void takeViewPlace(const QVariantMap& /*place*/) { }
    // Writes the project to path (its own file for a save in place); the extension picks the
    // store format. The completion may come later (the document may ask the user first).
    virtual void saveToPath(const QString& path, SaveCompletion completion) = 0;
    // The Save command: in place, or through a save panel while untitled. A cancelled panel
    // completes unsaved with a null error.
    virtual void saveDocument(SaveCompletion completion);
    // The Save As command: a save panel proposing the project's name, then the write.
    virtual void saveDocumentAs(SaveCompletion completion);
    // What the document's notifications carry as their sender.
    virtual const void* notificationSender() const { return this; }
    // The export tasks of the project-data sheets; none when the document has none.
    virtual class ZNProjectDataExporter* projectDataExporter() { return nullptr; }
    // The project settings that preference profiles carry; none when the document has none.
    virtual PreferenceProjectDocument* preferenceProjectDocument() { return nullptr; }
    // The document's menu commands; none until a subsystem provides them.
    virtual ZNDocumentCommandSet* documentCommands() { return nullptr; }

    // Makes the document window (not shown yet), then shows it.
    virtual void makeWindowControllers() = 0;
    virtual void showWindows() = 0;
    virtual QWidget* mainWindow() const = 0;
    // The ordered teardown; the document controller lets go of the document afterwards.
    virtual void close() = 0;

    // The main window's tree of pane controllers: each pane controller that receives the
    // document announces itself here, so the document can hand it its per-document objects.
    virtual void childZNViewControllerDidSetZNDocument(ZNViewController* controller);
    virtual ObjectContext* managedObjectContext() const { return nullptr; }
    // The filmed line selected in the script edit controller (for "reloadTimeline").
    virtual QVariant selectedFilmedLine() const { return {}; }

    // Work for the document to start once its window has loaded, set by the document
    // controller right after making it.
    virtual void setUrlToImport(const QString& path) { m_urlToImport = path; }
    QString urlToImport() const { return m_urlToImport; }
    virtual void setNeedsToImportExportedProject(bool v) { m_needsToImportExportedProject = v; }
    bool needsToImportExportedProject() const { return m_needsToImportExportedProject; }
    virtual void setImportFromOoona(bool v) { m_importFromOoona = v; }
    bool importFromOoona() const { return m_importFromOoona; }
    virtual void setJustMigratedfromZarnel1Project(bool v) { m_justMigrated = v; }
    virtual bool justMigratedfromZarnel1Project() const { return m_justMigrated; }
    virtual void setShouldStartMigrationProcessFromZN1Project(bool v) { m_shouldStartMigration = v; }
    bool shouldStartMigrationProcessFromZN1Project() const { return m_shouldStartMigration; }
    virtual void setMigrationSourceZN1ProjectURL(const QString& path) { m_migrationSource = path; }
    QString migrationSourceZN1ProjectURL() const { return m_migrationSource; }
    virtual void setSyncronising(bool v) { m_syncronising = v; }
    bool syncronising() const { return m_syncronising; }
    virtual void setShouldStartImportProcessFromCloud(bool v) { m_shouldStartImportFromCloud = v; }
    bool shouldStartImportProcessFromCloud() const { return m_shouldStartImportFromCloud; }
    virtual void setInitialCloudProjectDictionary(const QVariantMap& project) { m_initialCloudProject = project; }
    QVariantMap initialCloudProjectDictionary() const { return m_initialCloudProject; }
    virtual void setIsPendingForceCloseDueToAutoSaveRefresh(bool v) { m_pendingForceClose = v; }
    bool isPendingForceCloseDueToAutoSaveRefresh() const { return m_pendingForceClose; }

signals:
    // The document's edited state changed (for the window's title and the review on close).
    void editedChanged();

private:
    QString m_urlToImport;
    QString m_migrationSource;
    QVariantMap m_initialCloudProject;
    bool m_needsToImportExportedProject = false;
    bool m_importFromOoona = false;
    bool m_justMigrated = false;
    bool m_shouldStartMigration = false;
    bool m_syncronising = false;
    bool m_shouldStartImportFromCloud = false;
    bool m_pendingForceClose = false;
};

// Makes the documents of the document controller.
class ZNDocumentFactory {
public:
    virtual ~ZNDocumentFactory() = default;
    // The type of a new project; "Zarnel Project (3.0)" is the binary project type.
    virtual Expected<std::unique_ptr<ZNControlledDocument>> makeUntitledDocument(const QString& typeName) = 0;
    // Reads the file; the error says why it could not be opened.
    virtual Expected<std::unique_ptr<ZNControlledDocument>> makeDocumentWithContentsOfFile(const QString& path) = 0;
    // An untitled copy of the project as it stands, unsaved changes included.
    virtual Expected<std::unique_ptr<ZNControlledDocument>> makeDuplicateDocument(ZNControlledDocument& original);
    // Whether its documents can import project data (the import of a JSON export).
    virtual bool canImportProjectData() const { return true; }
    // Whether its documents can import this script file (native text, delimited tables); a
    // file they cannot import is refused before a document is made for it.
    virtual bool canImportScript(const QString& /*path*/) const { return false; }
};

inline constexpr const char* kZNBinaryProjectTypeName = "Zarnel Project (3.0)";
inline constexpr const char* kZNProjectTypeName = "Zarnel Project";

} // namespace zn
