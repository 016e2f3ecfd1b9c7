#pragma once

#include "Platform/AlertService.h"
#include "Platform/DocumentLock.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ZNError.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace zn {

class UndoManager;
class UserDefaults;
class ZNUndoManager;

// The project file of a document: its graph (the main context) and undo manager, and the write
// pipeline of Save, Save As, Save To and duplicates. Every write goes into a temporary file
// beside the destination that replaces it only when complete, so a failed or interrupted save
// never costs the previous file. While the document has a file it holds that file's lock, which
// other copies of the application look at before they open it; a save over a version of the
// file that another copy (or program) wrote asks the user first. Main thread.
class ZNDocumentStore : public QObject {
public:
    enum class SaveOperation { Save, SaveAs, SaveTo, AutosaveElsewhere };
    // What follows a successful write.
    enum SaveKind {
        kOrdinaryWrite = 0, // nothing more
        kSaveAsOfTitled = 1, // a copy of its own: its project claims recording folders anew
        kDuplicateWrite = 3, // a duplicate's (or autosaved copy's) write: re-opened from the destination
    };
    using Completion = std::function<void(bool ok, const ZNError& error)>;
    // Work done before a Save As writes the project's new file, kept once the file is written.
    class FileMovePreparation {
    public:
        virtual ~FileMovePreparation() = default; // drops what was not kept
        virtual void keep() = 0;
    };
    // ok false: the save is given up with the error. prepared may be null (nothing to keep).
    using FileMovePrepared =
        std::function<void(bool ok, std::unique_ptr<FileMovePreparation> prepared, const ZNError& error)>;
    // In the project's saved interface state: the identity the project shares with its recording
    // folder, which a copy of the project does not keep.
    static constexpr const char* kTakeFolderIdentityKey = "zarnel.takeFolderIdentity";
    // Beside it: where that folder was when the project was last open.
    static constexpr const char* kTakeFolderPathKey = "zarnel.takeFolder";

    static constexpr const char* kBinaryTypeName = "Zarnel Project (3.0)";
    static constexpr const char* kBinaryTypeAlias = "znprojb";
    static constexpr const char* kSQLiteTypeName = "Zarnel Project";
    static constexpr const char* kXMLTypeName = "Zarnel Project Recovery";
    // The failure of a write that raised an exception.
    static constexpr const char* kSaveErrorDomain = kZNErrorDomain2;
    static constexpr int kSaveExceptionCode = 10000;
    static constexpr int kCancelledCode = 3072;

    // What the document adds to the pipeline; every hook may be left empty.
    struct Hooks {
        std::function<QWidget*()> sheetWindow;
        std::function<void()> cancelMediaPathRebasing;
        // Before the project is written to a file it was not in (its first save, Save As).
        std::function<void(const QString& projectFile)> rebaseMediaPaths;
        // Before every save of the main context (except right after Save As): the script
        // selection and the timeline state go into the project's interface-state object.
        std::function<void()> storeInterfaceState;
        // Called with true before the save stores the interface state and derived values, with
        // false after: what changes in between is no edit of the user.
        std::function<void(bool storing)> storingViewState;
        std::function<void()> stopTransport;
        // The document controller closes the documents and opens the file again.
        std::function<void(const QString& path)> scheduleReopenDocumentAtPath;
        // True while reading the file again would cut short what the project is doing (the
        // transport playing, a take being recorded).
        std::function<bool()> reloadHeld;
        // Before a Save As of a titled document, or the first save of an untitled one, writes to another file.
        std::function<void(const QString& from, const QString& to, FileMovePrepared done)> prepareFileMove;
        // After a Save or Save As gave the document another file (from is empty while untitled).
        std::function<void(const QString& from, const QString& to)> fileDidMove;
        // Writes the project-data JSON to path in the background (the automatic export).
        std::function<void(const QString& path)> exportProjectData;
    };

    // An untitled document's empty graph. defaults: the standard user defaults when null.
    explicit ZNDocumentStore(UserDefaults* defaults = nullptr, QObject* parent = nullptr);
    ~ZNDocumentStore() override;

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    // --- the store
    // Opens a project file; its format is read from the content, not the name.
    [[nodiscard]] bool readFromURL(const QString& path, ZNError* error);
    // The document's own file; empty while untitled (a duplicate is untitled too).
    QString fileURL() const { return m_fileURL; }
    // The name the save panel proposes while the document is untitled ("Untitled ZN2 Project"
    // unless given), without extension.
    void setUntitledName(const QString& name) { m_untitledName = name; }
    // The folder the save panel starts in while the document is untitled (a duplicate's: its
    // original's); none leaves it to the panel.
    void setUntitledFolder(const QString& folder) { m_untitledFolder = folder; }
    QString fileType() const { return m_fileType; }
    // Lets go of the file's lock (removed only while it is still this copy's): the document closed.
    void releaseFileLock() { m_fileLock.unlock(); }
    bool holdsFileLock() const { return m_fileLock.isLocked(); }
    // Why other copies cannot be told that the file is open here; None when they can (or hold it).
    DocumentLock::Refusal fileLockRefusal() const { return m_fileLock.refusal(); }
    // Where the file is now, its lock following it: the document's path while a file is there,
    // where it was moved or renamed to, or empty when it is nowhere to be seen.
    QString followFileLock();
    // A project file is at the document's path, and it is another project (by its store id).
    bool fileHoldsAnotherProject() const;
    // The version now on disk was already told or asked about (by a save's question or by the
    // watch of the file): the user hears of each version once.
    bool versionOnDiskTold() const;
    void noteVersionOnDiskTold();
    // Who holds a project, in a sentence for the user: "It was opened by … on …".
    static QString lockHolderDescription(const DocumentLockHolder& holder);
    // The document type of a file name: ".znprojb" is binary, everything else SQLite.
    static QString typeNameForPath(const QString& path);
    static bool isBinaryTypeName(const QString& typeName);

    ObjectContext* managedObjectContext() const { return m_context.get(); }
    // Installs a graph and its undo manager as the document's.
    void setManagedObjectContext(std::unique_ptr<ObjectContext> context);
    // Only a ZNUndoManager is kept; any other is replaced by a new one.
    void setUndoManager(std::shared_ptr<UndoManager> undoManager);
    ZNUndoManager* undoManager() const { return m_undo.get(); }
    // Changes made here not yet saved, or a file that is gone or holds another version.
    bool isDocumentEdited() const;
    // Changes made here not yet saved, whatever the file holds.
    bool hasOwnChanges() const;
    // A value of the project's saved interface state; set quietly (no edit, no undo step), it
    // is written with the next save.
    QVariant projectStateValue(const QString& key) const;
    void setProjectStateValue(const QString& key, const QVariant& value);

    // --- commands
    // The Save command; asks for a location when untitled. Asked while a Save or Save As is
    // under way, it is done after that one (one write for all asked meanwhile).
    void saveDocument(Completion done = {});
    void saveDocumentAs(Completion done = {});
    // Writes a copy elsewhere; the document keeps its file.
    void saveDocumentTo(Completion done = {});
    // The graph copied into a private temporary store, for a duplicate document (which the
    // caller marks with setDuplicatedDocument); null when it cannot be made.
    std::unique_ptr<ObjectContext> duplicateContext(ZNError* error);
    // The Save menu item is enabled exactly while this is false.
    bool isSaving() const { return m_saving; }
    // A Save or Save As command is between its start and its end.
    bool isBusy() const { return m_saving || m_isSaveAsCommand; }
    bool isSaveAsOperation() const { return m_isSaveAsOperation; }
    bool isDuplicatedDocument() const { return m_isDuplicatedDocument; }
    void setDuplicatedDocument(bool duplicated) { m_isDuplicatedDocument = duplicated; }
    // Where autosaves of untitled documents go; an autosave there marks the document a copy.
    void setAutosavedInformationPath(const QString& path) { m_autosavedInformationPath = path; }

    // --- the write
    int saveOperationWithOriginalURL(const QString& originalURL, const QString& destinationURL, SaveOperation op);
    void writeSafelyToURL(const QString& destination, const QString& typeName, SaveOperation op, Completion done);

private:
    // done, preceded by the end of the command and followed by the saves asked meanwhile.
    Completion endingCommand(Completion done);
    void runPendingSaves();
    void askForLocation(const QString& title, std::function<void(QString)> answer);
    void performWrite(const QString& destination, const QString& typeName, StoreFormat format, int kind,
                      SaveOperation op, const Completion& done);
    void write(const QString& path, const QString& typeName, StoreFormat format, int kind, SaveOperation op,
               const Completion& done, FileMovePreparation* prepared);
    void chooseFormatAndWrite(const QString& destination, const QString& typeName, SaveOperation op,
                              const Completion& done);
    // The destination, not this document's file, is open in another copy: replace it, or not.
    void askAboutHeldFile(const DocumentLockHolder& holder, const QString& destination, const QString& typeName,
                          SaveOperation op, const Completion& done);
    // The file was moved, renamed or deleted since we read or wrote it: write it where it was,
    // choose another place, or neither.
    void askAboutMissingFile(const QString& path, const QString& typeName, StoreFormat format, int kind,
                             SaveOperation op, const Completion& done);
    void tellFileLockTaken(const DocumentLockHolder& taker);
    // The file was saved by another copy since we read or wrote it: save over it, keep that
    // version (the document reopens from it, our changes dropped), or neither.
    void askAboutChangedFile(const QString& path, const QString& typeName, StoreFormat format, int kind,
                             SaveOperation op, const Completion& done);
    // The file was replaced by one that is no project: write over it, choose another place, or
    // neither.
    // The file now holds another project (by its store id): replace it knowingly, choose another
    // place, or neither.
    void askAboutOtherProject(const QString& path, const QString& typeName, StoreFormat format, int kind,
                              SaveOperation op, const Completion& done);
    // Cancel, write over what is at path (the button named replace), or Save As….
    void askToReplaceOrSaveElsewhere(AlertRequest request, const QString& replace, const QString& path,
                                     const QString& typeName, StoreFormat format, int kind, SaveOperation op,
                                     const Completion& done);
    // The file at path is this project (a version of it), not another one put under its name.
    bool holdsThisProject(const QString& path) const;
    bool holdsAnotherProject(const QString& path) const;
    void askAboutReplacedFile(const QString& path, const QString& typeName, StoreFormat format, int kind,
                              SaveOperation op, const Completion& done);
    // A save panel, then the project written where the user chose.
    void saveElsewhere(const Completion& done);
    // Written where it was, over whatever is there now, as the user chose.
    void writeOver(const QString& path, const QString& typeName, StoreFormat format, int kind, SaveOperation op,
                   const Completion& done);
    static void cancel(const Completion& done);
    QString takeFolderIdentity() const;
    void setTakeFolderIdentity(const QString& identity);
    void handleDocumentAfterSaveOperation(int kind, const QString& destination);
    void managedObjectContextWillSave();
    // What the project works out in memory but the file holds: the lines' filteredIn.
    void storeDerivedValues();
    // writeCopy with the derived values stored, leaving the edited mark as it was.
    bool writeCopy(const QString& path, StoreFormat format, ZNError* error);
    void cancelRebasing() const;
    QWidget* sheetWindow() const;

    UserDefaults* m_defaults;
    Hooks m_hooks;
    std::unique_ptr<ObjectContext> m_context;
    std::shared_ptr<ZNUndoManager> m_undo;
    ScopedObserver m_willSaveObserver;
    QString m_fileURL;
    QString m_untitledName;
    QString m_untitledFolder;
    QString m_fileType = QString::fromLatin1(kSQLiteTypeName);
    QString m_autosavedInformationPath;
    bool m_saving = false;
    bool m_isSaveAsOperation = false;
    bool m_isDuplicatedDocument = false;
    bool m_isSaveAsCommand = false;
    bool m_preparingMove = false;
    // A held destination the user chose to replace, as it was when asked.
    struct HeldDestination {
        QString path;
        qint64 processId = 0;
        QString hostName;
        QDateTime modified;
        qint64 size = 0;
        friend bool operator==(const HeldDestination&, const HeldDestination&) = default;
    };
    static HeldDestination heldDestination(const QString& path, const DocumentLockHolder& holder);
    std::optional<HeldDestination> m_replaceAccepted;
    QString m_toldVersion;
    std::vector<Completion> m_pendingSaves;
    DocumentLock m_fileLock;
};

} // namespace zn
