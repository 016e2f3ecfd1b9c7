#pragma once

#include "Platform/MainQueue.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QFileSystemWatcher;
class QSocketNotifier;

namespace zn {

// Another copy of the application that has a document open, on this machine or on another one
// sharing the document's folder.
struct DocumentLockHolder {
    qint64 processId = 0;
    QString hostName;
    QString userName; // empty when the file system does not say
    bool onThisMachine = false;
};

// Tells other copies of the application that this one has a document open: a hidden lock file
// beside the document (".<name>.lock") naming the process and its machine, in the form QLockFile
// writes. A copy that ended without removing it leaves a stale lock: on this machine it counts as
// gone at once; from another machine, once it has not been refreshed for kStaleMs (the holder
// refreshes it every kRefreshMs). A lock file that cannot be read, or names a process that cannot
// exist, counts as gone at once. Only the file this copy wrote is ever removed by it: a holder
// whose lock file was removed writes it again at the next refresh, and one whose place another
// copy took meanwhile hears of it (setTakenHandler). While another copy holds the lock, this one
// asks for it again at every refresh. The holder's lock follows the document when it is moved or
// renamed (followDocument, and at every refresh), so that a copy opening it at its new name is told
// too; a copy that holds none takes none there while the holder's lock stands at an earlier name,
// which is found by the document's file the lock names when the holder could not follow yet.
// While another copy holds it, the lock file's folder and (on this machine) the holder's process
// are watched: the lock is taken at once when the holder lets go of it or ends. Main thread.
class DocumentLock {
public:
    static constexpr int kRefreshMs = 60 * 1000;
    static constexpr int kStaleMs = 10 * 60 * 1000;
    // Why the lock is not held.
    enum class Refusal {
        None, // held, or never asked for
        HeldByAnother,
        ReadOnlyFolder, // the folder takes no new file (read-only for this user, or its file system)
        NameTaken, // something that is no lock file (a folder, a link) has the lock file's name
        CannotWrite, // the lock file could not be written (a full disk)
    };

    // Keeps the lock of a document while it is closed and read again in this process: a lock let
    // go of meanwhile stays in place, and the next one asking for it takes it over, so that no
    // other copy finds the document free in between. What none took over goes when this ends.
    class Handover {
    public:
        explicit Handover(const QString& documentPath);
        ~Handover();
        Handover(const Handover&) = delete;
        Handover& operator=(const Handover&) = delete;

    private:
        QString m_lockFile;
    };

    DocumentLock();
    ~DocumentLock();
    DocumentLock(const DocumentLock&) = delete;
    DocumentLock& operator=(const DocumentLock&) = delete;

    // Wants the lock of the document at path, giving up any other; true when it is held now.
    // Asked again for the same document, looks whether it is still this copy's lock first.
    bool lock(const QString& documentPath);
    void unlock();
    // The lock file beside the document is still the one this copy wrote.
    bool isLocked() const;
    QString documentPath() const { return m_documentPath; }
    // Why the last asking failed; None while held.
    Refusal refusal() const { return m_refusal; }
    // The document is no longer at its path: where it was moved or renamed to (the lock is now
    // beside it there), or empty when it is nowhere to be seen (deleted, or out of reach). Its
    // path while it is still there.
    QString followDocument();
    // Called when the lock this copy held turns out to be another copy's now.
    void setTakenHandler(std::function<void(const DocumentLockHolder& holder)> taken) { m_taken = std::move(taken); }

    // The copy holding the lock of the document at path; none when no other process does.
    static std::optional<DocumentLockHolder> holder(const QString& documentPath);
    static QString lockFilePath(const QString& documentPath);
    // A lock in the document's folder that another copy still holds under a name the document no
    // longer has (a rename that copy could not follow yet), found by the document's file; empty
    // when there is none.
    static QString lockUnderAnEarlierName(const QString& documentPath);

private:
    bool tryLock();
    // Looks at the lock file: still ours (its time refreshed), gone (written again) or taken.
    void check();
    void scheduleRefresh();
    void closeHeld();
    // The document's file as it is at its path now, held open to find it wherever it goes.
    void keepDocumentFile();
    // The file kept (its inode), named in the lock; 0 when none is kept.
    quint64 documentFile() const;
    // Where the file kept is now; empty when deleted or not to be found.
    QString whereDocumentIs() const;
    bool folderTakesNone() const;
    // Another copy still stands behind a lock at a name the document had before it moved.
    bool heldUnderAnEarlierName();
    // Watches the holder while another copy holds the lock; stops once this copy holds it or
    // wants it no longer.
    void watchHolder();
    void stopWatchingHolder();
    // Something changed in the lock's folder, or the holder ended: the lock taken if it is free.
    void holderMayBeGone(bool holderEnded);

    int m_fd = -1; // the lock file this copy wrote, open (and flock()ed) while held
    QString m_lockFile; // where it was written
    QString m_documentPath; // wanted
    QString m_askedFor; // the lock file of the document's last known name, held or not
    QStringList m_earlierLocks; // those of earlier names, held by another copy when the document moved
    int m_documentFd = -1; // the document's file (O_PATH), found again by it when moved
    Refusal m_refusal = Refusal::None;
    DelayedCall m_refresh;
    std::unique_ptr<QFileSystemWatcher> m_folderWatch;
    std::unique_ptr<QSocketNotifier> m_holderEnd;
    qint64 m_watchedHolder = 0;
    int m_holderFd = -1; // the holder's process (a pidfd), readable once it has ended
    QString m_lockFileSeen; // the lock file when the watch last tried for it
    std::function<void(const DocumentLockHolder&)> m_taken;
};

} // namespace zn
