#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QWidget;

namespace zn {

class ZNRemoteMediaCopy;
class ZNRemoteMediaFile;

// Local copies of cloud media files, so that the player opens a file on disk: one file per
// streaming address in the cache folder, copied while a window-modal "Caching File" sheet shows
// the progress and offers Cancel. A copy is written under a temporary name and takes its own only
// when complete, so a cancelled or failed copy never counts as cached. One copy at a time; main
// thread.
class ZNRemoteMediaCache : public QObject {
    Q_OBJECT
public:
    // folder: where the copies go; the application's cache folder when empty.
    explicit ZNRemoteMediaCache(QString folder = QString(), QObject* parent = nullptr);
    ~ZNRemoteMediaCache() override;

    void setFolder(const QString& folder) { m_folder = folder; }
    // The file a copy of the address goes to.
    QString cachePathFor(const QUrl& remote) const;
    // The local file to open for the address: a local address itself, else its complete copy; none
    // until copied.
    std::optional<QUrl> localURLFor(const QUrl& remote) const;

    // Copies the media's file with the sheet on window (none: a window of its own). done gets the
    // local file; none after Cancel, or after a failure once the user has read why.
    using Done = std::function<void(std::optional<QUrl> local)>;
    void cacheMedia(ZNRemoteMediaFile& media, QWidget* window, Done done);
    // From the start of a copy until done is called.
    bool isCaching() const { return m_busy; }
    // Stops the copy in progress without telling done; for closing.
    void cancel();

    QDialog* sheet() const { return m_sheet; }
    QProgressBar* progressBar() const { return m_progressBar; }

private:
    void showSheet(QWidget* window, const QString& name);
    void progress(qint64 written, qint64 total);
    void finish(const QString& error);
    void userCancelled();
    void endCopy();

    QString m_folder;
    QUrl m_remote;
    QString m_partPath;
    Done m_done;
    std::unique_ptr<ZNRemoteMediaCopy> m_copy;
    // Each copy's reports carry its number; those of an ended copy are dropped.
    quint64 m_generation = 0;
    bool m_busy = false;
    QPointer<QDialog> m_sheet;
    QLabel* m_message = nullptr;
    QProgressBar* m_progressBar = nullptr;
};

} // namespace zn
