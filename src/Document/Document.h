#pragma once

#include "BackgroundTask/ZNTaskDocument.h"
#include "Common/Defaults/PreferenceProjectDocument.h"
#include "Document/ZNAutoSaveManager.h"
#include "Document/ZNDocumentStore.h"
#include "Models/ZNProjectDocument.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PartRegistry.h"

#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zn {

class UserDefaults;
class ZNChangeTracker;
class ZNDocumentSheets;
class ZNExportedDataImportManager;
class ZNMediaFile;
class ZNProgressSheetView;
class ZNProject;
class ZNProjectConfiguration;

inline constexpr const char* kZNDocumentDidLoadNotification = "kZNDocumentDidLoadNotification";
inline constexpr const char* kZNReloadTimelineNotification = "reloadTimeline";
// Sent by the document's notification object after a save gave the project another file, once
// the files kept by its name have followed it.
inline constexpr const char* kZNDocumentFileDidMoveNotification = "ZNDocumentFileDidMoveNotification";
inline constexpr const char* kZNDisableNewFileOpenFileMenuNotification = "disableNewFileOpenFileMenuNote";
inline constexpr const char* kZNEnableNewFileOpenFileMenuNotification = "enableNewFileOpenFileMenuNote";

// A project given a new file by a save. Files kept in folders named after the project (its
// takes) follow it there; copy: the old file stays a project of its own, which keeps its files.
struct ZNProjectFileMove {
    QString fromPath; // empty while untitled
    QString fromName; // projectNameForPrint before and after
    QString toPath;
    QString toName;
    QString untitledKey; // Document::untitledKey
    bool copy = false;
};
// Told after every save that gave a project a new file; provided by the subsystem that keeps such files.
inline constexpr PartKey<std::function<void(const ZNProjectFileMove&)>> kZNProjectFileMoveFollower{
    "projectFileMoveFollower"};
class Document;
// Asked before a Save As gives a titled project a new file, or a first save an untitled one, for
// the work that must be done first (the takes copied); the save waits for its answer and is given
// up when it fails or is cancelled.
inline constexpr PartKey<std::function<void(Document&, const ZNProjectFileMove&, ZNDocumentStore::FileMovePrepared)>>
    kZNProjectFileMovePreparer{"projectFileMovePreparer"};

// The document of one open project: its file (ZNDocumentStore), its project object, the
// per-project configuration, the cloud change marks, snapshots, the progress sheet and alerts,
// and the background tasks' access to the project. The windows and the controllers of other
// subsystems join through Hooks. Main thread.
class Document : public ZNTaskDocument,
                 public ZNSnapshotHost,
                 public ZNProjectDocument,
                 public PreferenceProjectDocument {
public:
    // What the windows and the other subsystems add; every hook may be left empty.
    struct Hooks {
        std::function<QWidget*()> windowForSheet;
        // Window load: the main view tree built (step 6), the script edit controller's own
        // context prepared (step 8), the interface state restored on the next turn (step 13),
        // the cloud auto-sync started (step 15).
        std::function<void()> configMainWindowContentView;
        std::function<void()> prepareScriptEditContext;
        std::function<void()> beginRestoreUI;
        std::function<void()> startCloudAutoSync;
        std::function<void()> requestLineNumbering;
        // The default preference preset for a new project (called with undo registration off).
        std::function<void()> applyDefaultPreset;
        // Pending work of a new document.
        std::function<void(const QString& source)> startZarnel1ProjectMigration;
        // Imports exported project data into this document instead of the document's own import
        // manager; completion on the main thread.
        std::function<void(const QString& path, bool fromOoona, std::function<void(bool, const ZNError&)>)>
            importExportedProject;
        std::function<void(const QString& path)> beginImportXMLWithURL;
        std::function<void(const QString& path)> importTextFileFromURL;
        // After a successful import of a downloaded cloud project.
        std::function<void(const QVariantMap& cloudProject)> persistCloudProject;
        // Before every save: the script selection and the timeline state into the project.
        std::function<void()> storeInterfaceState;
        std::function<void()> stopTransport;
        std::function<void(const QString& path)> scheduleReopenDocumentAtPath;
        // The transport plays or a take is being recorded: the project is not read again now.
        std::function<bool()> reloadHeld;
        // The end of a cloud synchronisation reloads every timeline track.
        std::function<void()> forceReloadTimelines;
        // The document controller is browsing versions: no media-path re-basing then.
        std::function<bool()> isBrowsingVersions;
        // Teardown, in the order close() calls them: the recording manager and the marker
        // navigator; the interface-state restore and the find window; the transport, the
        // playback rate, the view controllers and the extra windows.
        std::function<void()> closeRecordingAndNavigation;
        std::function<void()> closeEditingWindows;
        std::function<void()> closeTransportAndViews;
        // Whether the cloud client is logged in; logged out while none is set.
        std::function<bool()> cloudLoggedIn;
    };

    // An untitled document with an empty graph. defaults: the standard user defaults when null.
    explicit Document(UserDefaults* defaults = nullptr, QObject* parent = nullptr);
    ~Document() override;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    void setHooks(Hooks hooks);
    const Hooks& hooks() const { return m_hooks; }
    ZNDocumentStore& store() { return m_store; }
    const ZNDocumentStore& store() const { return m_store; }
    ZNDocumentSheets& sheets() { return *m_sheets; }
    // Not owned; the window code gives the sheets' widgets.
    void setProgressSheetView(ZNProgressSheetView* view);

    // --- opening and the window load
    [[nodiscard]] bool readFromURL(const QString& path, ZNError* error);
    // An untitled duplicate of another project: that project's graph as it stood (copied with
    // ZNDocumentStore::duplicateContext), proposed under name, in folder (beside its original;
    // none when that had no file), when first saved.
    void becomeDuplicate(std::unique_ptr<ObjectContext> copy, const QString& name, const QString& folder = {});
    // The document's own file; empty while untitled.
    QUrl fileURL() const override;
    // The file name without extension, or "Untitled ZN2 Project".
    QString projectNameForPrint() const override;
    // Tells untitled projects apart, which all share one print name; new with every document.
    const QString& untitledKey() const { return m_untitledKey; }
    // The load sequence once the window exists (or at once, headless).
    void windowControllerDidLoadNib();
    void findOrCreateProject();
    ZNProject* project() const { return m_project; }
    void setProject(ZNProject* project);
    bool projectJustCreated() const { return m_projectJustCreated; }
    bool canStartPlayback() const { return m_canStartPlayback; }
    void postInitialNotifications();
    void startProjectOrStartMigration();
    void checkAllMediaFilesExist();
    void close();

    // Pending work, set by the document controller before the window loads.
    void setMigrationSource(const QString& zarnel1ProjectPath);
    void setURLToImport(const QString& path, bool exportedProject, bool fromOoona = false);
    void setInitialCloudProject(const QVariantMap& cloudProject);
    QString urlToImport() const { return m_urlToImport; }

    // --- commands
    void saveDocument();
    void saveDocumentAs();
    // Save is enabled exactly while no save is under way.
    bool validateSaveMenuItem() const { return !m_store.isSaving(); }
    // A named snapshot now (when snapshots are enabled), holding the project before a command.
    void saveSnapshotWithName(const QString& name);
    ZNAutoSaveManager* autoSaveManager() const { return m_autoSaveManager.get(); }

    // --- change tracking, media paths, configuration
    bool syncronising() const;
    void setSyncronising(bool syncronising);
    void resetLocalModificationFlags();
    // Re-bases the media files' paths on the project file's folder.
    void updateMediaFileRelativePaths();
    // The media files' paths relative to projectFile, which the project is in or is written to.
    void rebaseMediaPaths(const QString& projectFile);
    bool isMediaPathRebasingPending() const { return m_mediaPathRebasing.isPending(); }
    void cancelMediaPathRebasing() { m_mediaPathRebasing.cancel(); }
    QString configurationRootPath() const;
    std::optional<QString> configurationFilePath() const;
    void loadProjectConfigurations();
    void saveProjectConfigurations();

    // --- ZNTaskDocument
    ObjectContext* managedObjectContext() const override { return m_store.managedObjectContext(); }
    bool isClosed() const override { return m_closed; }
    std::shared_ptr<const ZNProjectTimingAccess> projectTimingAccess() const override;
    // Also the window of the preference commands' sheets.
    QWidget* windowForSheet() const override;
    void showProgressSheetForWindow(QWidget* window, const QString& message) override;
    void hideProgressSheetForWindow(QWidget* window) override;
    // Main thread. What the progress sheet's Cancel does besides cancelling the document's tasks,
    // for work shown on it that is no task (a request under way); it goes when the sheet ends.
    void setProgressCancelAction(std::function<void()> cancel);
    void updateProgressMessage(const QString& message) override;
    void updateProgress(double fraction) override;

    // --- ZNSnapshotHost
    QString projectFilePath() const override { return m_store.fileURL(); }
    // A new project nobody has touched yet is not edited, though its objects were never saved.
    // A duplicate never saved would be lost unasked on close: it counts as edited.
    bool isDocumentEdited() const override
    {
        if (m_store.fileURL().isEmpty() && m_store.isDuplicatedDocument())
            return true;
        return m_store.isDocumentEdited() && !(m_untouched && m_store.fileURL().isEmpty());
    }
    void writeProjectData(const QString& path, std::function<void(bool, const ZNError&)> completion) override;
    const void* notificationSender() const override { return notificationObject(); }

    // --- ZNProjectDocument
    QVariant projectConfigurationForKey(const QString& key) const override;
    void setProjectConfiguration(const QVariant& value, const QString& key) override;
    std::optional<QString> pinnedCharacterUUIDIfExists() const override;
    bool isHighPerformanceModeEnabled() const override { return m_highPerformanceModeEnabled; }
    void setHighPerformanceModeEnabled(bool on) override { m_highPerformanceModeEnabled = on; }
    void setUsingLiveFeed(bool on) override { m_usingLiveFeed = on; }
    bool isUsingLiveFeed() const { return m_usingLiveFeed; }
    bool usingRemoteMediaFile() const override { return m_usingRemoteMediaFile; }
    // The media in use: while the cloud project's streamed media is in use, that media (none
    // until the cloud service provides it, which turns the flag off); otherwise the first media
    // file, oldest first, marked in use, else the oldest; none without media files.
    ZNMediaFile* currentlyInUseMediaFile();
    // The media files tab changed the media in use: no streamed media is in use.
    void syncUsingRemoteMediaFile() { m_usingRemoteMediaFile = false; }
    // At creation and at every log-in or log-out: a log-out reloads the local media.
    void userLoginStatusDidChange();
    ZNWaveForm* remoteMediaWaveForm() override { return nullptr; }
    // The one address every notification "with the document as object" carries.
    const void* notificationObject() const override { return static_cast<const Document*>(this); }

    // --- PreferenceProjectDocument: the settings of the project, once it has one
    QStringList settingKeys() const override;
    std::optional<SettingKind> settingKind(const QString& key) const override;
    QVariant settingValue(const QString& key) const override;
    void setSettingValue(const QString& key, const QVariant& value) override;
    void removeUserSettings() override;
    void applySettings() override;

private:
    void installContext();
    // From the end of its window load, a new untitled project with no pending work is untouched
    // until the user changes it: an undoable edit, or objects made or deleted (imports run
    // without undo).
    void beginUntouched();
    void storeHooksChanged();
    ZNProjectFileMove projectFileMove(const QString& from, const QString& to) const;
    // The import of exported project data: through the hook when one is set, else our own
    // import manager. New and Open are disabled from its start to its end, or to close().
    void startExportedProjectImport();
    void exportedProjectImportDidEnd(bool ok, const ZNError& error);
    void enableNewFileOpenAfterImport();

    UserDefaults* m_defaults;
    QString m_untitledKey;
    Hooks m_hooks;
    ZNDocumentStore m_store;
    std::unique_ptr<ZNDocumentSheets> m_sheets;
    std::unique_ptr<ZNProjectConfiguration> m_configuration;
    std::unique_ptr<ZNChangeTracker> m_changeTracker;
    std::unique_ptr<ZNAutoSaveManager> m_autoSaveManager;
    std::vector<ScopedObserver> m_contextObservers;
    std::vector<ScopedObserver> m_undoObservers;
    ZNProject* m_project = nullptr;
    bool m_projectJustCreated = false;
    bool m_canStartPlayback = false;
    bool m_highPerformanceModeEnabled = false;
    bool m_usingRemoteMediaFile = false;
    bool m_usingLiveFeed = false;
    bool m_closed = false;
    bool m_untouched = false;
    bool m_shouldStartMigration = false;
    QString m_migrationSource;
    QString m_urlToImport;
    bool m_needsToImportExportedProject = false;
    bool m_importFromOoona = false;
    bool m_exportedProjectImportRunning = false;
    std::unique_ptr<ZNExportedDataImportManager> m_dataImportManager;
    bool m_shouldStartImportProcessFromCloud = false;
    QVariantMap m_initialCloudProject;
    DelayedCall m_mediaPathRebasing;
};

} // namespace zn
