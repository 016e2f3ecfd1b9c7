#pragma once

#include "MainWindow/ZNControlledDocument.h"
#include "MainWindow/ZNFileRouting.h"
#include "Platform/DocumentLock.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"

#include <QObject>
#include <QPointer>
#include <QDateTime>
#include <QRect>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zn {

class UserDefaults;

// Keeps at most one project open: creating, opening or importing a project first closes the
// open one (reviewing its unsaved changes). Routes an opened file to its road (recovery copy,
// migration, script import, normal open), makes the documents of a project-data import and of a
// downloaded cloud project, reopens a project after a save that asks for it, and keeps the
// recent-projects list in the user defaults. Main thread only.
class ZNDocumentController : public QObject {
    Q_OBJECT
public:
    // The document or none, whether it was already open (or has been added and shown here), and
    // an error or none. No document and no error: cancelled without a message.
    using OpenHandler =
        std::function<void(ZNControlledDocument* document, bool alreadyOpen, const std::optional<ZNError>& error)>;

    // The delays of the one-project policy (tests shorten them).
    struct Timing {
        double openAfterCloseDelay = 2.0; // after a close-all, before the new or opened document
        double reopenPollInterval = 0.1;
    };

    // Commands whose menu items the controller enables.
    enum class Command {
        NewDocument,
        OpenDocument,
        OpenRecentDocument,
        ClearRecentDocuments,
        CloudOpenViewAccountPage,
        CloudOpenTeamsPage,
        CloudOpenProjectsPage,
        ImportProjectFromCloud,
    };

    ZNDocumentController(std::unique_ptr<ZNDocumentFactory> factory, UserDefaults& defaults, QObject* parent = nullptr);
    ~ZNDocumentController() override;

    // The first controller made, while it lives.
    static ZNDocumentController* sharedDocumentController();

    void setTiming(Timing timing) { m_timing = timing; }
    void setFileSniffers(ZNFileSniffers sniffers) { m_sniffers = std::move(sniffers); }

    std::vector<ZNControlledDocument*> documents() const;
    // The project whose window was last in front (the newest until another comes forward).
    ZNControlledDocument* currentDocument() const;

    // Recent projects, most recent first; only paths that were noted.
    QStringList recentDocumentURLs() const;
    // When a recent project was last noted as opened; invalid when that was not kept.
    QDateTime recentDocumentOpenedDate(const QString& path) const;
    void noteNewRecentDocumentURL(const QString& path);
    void clearRecentDocuments();
    static constexpr int kMaximumRecentDocumentCount = 10;

    void postForceToCloseSheetNotificationToAll();

    // The File menu's commands.
    void newDocument();
    void openDocument(); // the open panel
    void beginOpenPanel(const QStringList& nameFilters, std::function<void(QStringList paths)> handler);
    void openDocumentWithContentsOfURL(const QString& path, bool display, OpenHandler handler);
    void openOrMigrateDocumentWithContentsOfURL(const QString& path, bool display, OpenHandler handler);
    void saveDocument(ZNControlledDocument* document, std::function<void(bool saved)> done = {});
    void saveDocumentAs(ZNControlledDocument* document, std::function<void(bool saved)> done = {});
    void importProjectData();
    void importProjectDataFromOoona();

    bool isCommandEnabled(Command command) const;
    bool canImportProjectData() const { return m_factory->canImportProjectData(); }

    // A save that needs the project opened again from the written file.
    void scheduleReopenDocumentAtPath(const QString& path);
    // File ▸ Revert to Saved: asks first when the project has changes, then reloads its file.
    void revertDocumentToSaved(ZNControlledDocument* document);
    // The project read again from its file, its window where it was, without asking: what is
    // not saved is dropped. Refused, saying why, when the file cannot be read. reloaded gets the
    // document that shows the file now.
    void reloadDocumentFromDisk(ZNControlledDocument* document,
                                std::function<void(ZNControlledDocument* reloaded)> reloaded = {});
    // File ▸ Duplicate: the project as it stands opened as a new untitled project, once the
    // open one has closed (its changes reviewed).
    void duplicateDocument(ZNControlledDocument* document);
    QString reopenFilePath() const { return m_reopenFilePath; }

    // A cloud project downloaded in project-data form (top-level "project" with "cloudUuid" and
    // "remoteVersion"), into a new document that imports it.
    void newDocumentFromDictionary(const QVariantMap& dictionary);

    // Closing with the review of unsaved changes (Save, Don't Save, Cancel). An untitled project
    // is saved through a save panel; cancelling it cancels the close. dontSaveMeans says what
    // becomes of the changes if they are not saved, when they are not simply lost.
    void closeDocumentWithReview(ZNControlledDocument* document, std::function<void(bool closed)> done,
                                 const QString& dontSaveMeans = {});
    void closeAllDocumentsWithReview(std::function<void(bool allClosed)> done, const QString& dontSaveMeans = {});
    // The window's close button: closes the document with the review and, when it closed,
    // announces documentClosedByUser.
    void performClose(ZNControlledDocument* document);

    bool newFileOpenFileMenuEnabled() const { return m_newFileOpenFileMenuEnabled; }
    void setNewFileOpenFileMenuEnabled(bool enabled);
    bool isBrowingVersions() const { return m_browsingVersions; }
    void setBrowsingVersions(bool browsing) { m_browsingVersions = browsing; }
    bool importFromOoona() const { return m_importFromOoona; }

    // Documents being read or written while a review or an open is under way.
    bool hasPendingOpenRequest() const { return m_pendingOpen.has_value(); }
    bool isBusy() const; // a close-all, a delayed open or a reopen is under way

signals:
    void newFileOpenFileMenuEnabledChanged(bool enabled);
    void recentDocumentsChanged();
    void documentAdded(zn::ZNControlledDocument* document);
    void documentRemoved(zn::ZNControlledDocument* document);
    // A document closed because the user closed it (not on the way to another project).
    void documentClosedByUser();
    // No document is open and no request is on its way to one: the last project window went,
    // or a request ended without a project (cancelled, refused or failed).
    void noDocumentLeft();

private:
    struct PendingOpen {
        QString path;
        bool display = true;
        OpenHandler handler;
    };

    static void call(const OpenHandler& handler, ZNControlledDocument* document, bool alreadyOpen,
                     const std::optional<ZNError>& error = std::nullopt);
    ZNControlledDocument* addDocument(std::unique_ptr<ZNControlledDocument> document, bool display);
    void removeDocument(ZNControlledDocument* document);
    void openUntitledDocument();
    void openNormally(const QString& path, bool display, const OpenHandler& handler);
    // The open project closed (its changes reviewed), then path opened.
    void closeAndOpen(const QString& path, bool display, OpenHandler handler);
    // "Open Anyway" a project another copy has open, or not; answered only while the controller lives.
    void askOpenAnyway(const QString& path, const DocumentLockHolder& holder,
                       std::function<void(bool anyway)> answered);
    void readDocument(const QString& path, bool display, const OpenHandler& handler);
    // Other copies cannot be told that the project is open here: says so, and why.
    void sayIfUnprotected(ZNControlledDocument* document);
    void openRecoveryCopy(const QString& path, bool display, const OpenHandler& handler);
    void openForMigration(const QString& path, bool display, const OpenHandler& handler);
    void openForProjectDataImport(const QString& path, bool display, const OpenHandler& handler);
    ZNControlledDocument* makeProjectDataImportDocument(const QString& path, bool display, bool fromOoona);
    void openForScriptImport(const QString& path, bool display, const OpenHandler& handler);
    void reviewNext(std::vector<QPointer<ZNControlledDocument>> remaining, std::function<void(bool)> done,
                    const QString& dontSaveMeans);
    void startImportProjectData(bool fromOoona);
    // A Save or a Save As.
    void save(ZNControlledDocument* document, bool as, std::function<void(bool)> done);
    void reopenTick();
    struct WindowPlace {
        QRect geometry; // when not maximised
        Qt::WindowStates state;
    };
    static std::optional<WindowPlace> placeOf(const QWidget* window);
    // Announces noDocumentLeft when it holds.
    void settle();
    OpenHandler settlingAfter(OpenHandler handler);
    void removeImportedFileOf(ZNControlledDocument* document);
    ZNControlledDocument* documentOfWindow(QWidget* window) const;
    void noteActiveWindow();

    std::unique_ptr<ZNDocumentFactory> m_factory;
    UserDefaults* m_defaults;
    ZNFileSniffers m_sniffers;
    Timing m_timing;
    std::vector<std::unique_ptr<ZNControlledDocument>> m_documents;
    QPointer<ZNControlledDocument> m_frontDocument;
    std::optional<PendingOpen> m_pendingOpen;
    QString m_reopenFilePath;
    // A project another copy has open that the user chose to open anyway before the open one closed.
    QString m_openAnyway;
    // Its lock, kept from the close to the read that follows.
    std::optional<DocumentLock::Handover> m_reopenLock;
    QTimer m_reopenTimer;
    QMetaObject::Connection m_reopenPlacement;
    // Where the next document's window opens (a project read again, a duplicate).
    std::optional<WindowPlace> m_nextWindowPlace;
    bool m_newFileOpenFileMenuEnabled = true;
    bool m_browsingVersions = false;
    bool m_reopening = false; // reopenTick opens the file
    bool m_importFromOoona = false;
    int m_busy = 0;
    // Private copies of downloaded projects, removed once their document has imported them.
    std::vector<std::pair<QPointer<ZNControlledDocument>, QString>> m_importedFiles;
    std::vector<ScopedObserver> m_observers;
};

} // namespace zn
