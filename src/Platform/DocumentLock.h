#pragma once

#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class QLockFile;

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
// beside the document (".<name>.lock") naming the process and its machine. A copy that ended
// without removing it leaves a stale lock: on this machine it counts as gone at once; from
// another machine, once it has not been refreshed for kStaleMs (the holder refreshes it every
// kRefreshMs). While another copy holds the lock, this one asks for it again at every refresh.
// Main thread.
class DocumentLock {
public:
    static constexpr int kRefreshMs = 60 * 1000;
    static constexpr int kStaleMs = 10 * 60 * 1000;

    DocumentLock();
    ~DocumentLock();
    DocumentLock(const DocumentLock&) = delete;
    DocumentLock& operator=(const DocumentLock&) = delete;

    // Wants the lock of the document at path, giving up any other; true when it is held now.
    bool lock(const QString& documentPath);
    void unlock();
    bool isLocked() const;
    QString documentPath() const { return m_documentPath; }

    // The copy holding the lock of the document at path; none when no other process does.
    static std::optional<DocumentLockHolder> holder(const QString& documentPath);
    static QString lockFilePath(const QString& documentPath);

private:
    bool tryLock();
    void refresh();

    std::unique_ptr<QLockFile> m_lock; // held
    QString m_documentPath; // wanted
    QTimer m_refresh;
};

} // namespace zn
