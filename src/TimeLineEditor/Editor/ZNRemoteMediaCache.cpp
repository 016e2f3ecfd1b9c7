/*
 * Copies a remote media file to disk under a name made from a hash of its address, with a sheet
 * that shows progress and can cancel. cacheMedia ends any earlier copy, then gives the new one two
 * handlers that post to the main queue, where progress and finish run only if the copy's number is
 * still current. Success, failure and cancelling all pass through endCopy, which advances that
 * number, releases the copy and deletes the part file. So finish must rename the part file before
 * calling endCopy, and whoever still needs m_done must move it out first.
 */
#include "TimeLineEditor/Editor/ZNRemoteMediaCache.h"

#include "Platform/AlertService.h"
#include "Platform/AppPaths.h"
#include "Platform/MainQueue.h"
#include "TimeLineEditor/Editor/ZNCloudService.h"
#include "TimeLineEditor/TimelineLog.h"

#include <QCryptographicHash>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zn {

ZNRemoteMediaCache::ZNRemoteMediaCache(QString folder, QObject* parent) : QObject(parent), m_folder(std::move(folder))
{
}

ZNRemoteMediaCache::~ZNRemoteMediaCache()
{
    // The copy is ended while the sheet still exists, because endCopy hides it. A pending done is
    // dropped uncalled. If the parent window has already deleted the sheet, the QPointer is null
    // and the delete does nothing.
    cancel();
    delete m_sheet;
}

QString ZNRemoteMediaCache::cachePathFor(const QUrl& remote) const
{
    const QString folder = m_folder.isEmpty() ? AppPaths::caches() + QStringLiteral("/Media") : m_folder;
    // The whole address is hashed, query included, so two addresses that differ only in their
    // query get two files. The suffix comes from the path alone: "/a/clip.mp4?x=1" gives 40 hex
    // digits followed by ".mp4".
    const QByteArray key =
        QCryptographicHash::hash(remote.toString(QUrl::FullyEncoded).toUtf8(), QCryptographicHash::Sha1);
    // The file's own extension, so that the demuxer's guess by name still works.
    const QString suffix = QFileInfo(remote.path()).suffix();
    return folder + QLatin1Char('/') + QString::fromLatin1(key.toHex()) +
           (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

std::optional<QUrl> ZNRemoteMediaCache::localURLFor(const QUrl& remote) const
{
    if (remote.isLocalFile())
        return remote;
    const QString path = cachePathFor(remote);
    // Being there is enough: neither the size nor the age of the file is compared with the remote
    // one.
    if (QFileInfo(path).isFile())
        return QUrl::fromLocalFile(path);
    return std::nullopt;
}

void ZNRemoteMediaCache::cacheMedia(ZNRemoteMediaFile& media, QWidget* window, Done done)
{
    // Must come before m_busy is set, since cancel clears it. The done of a copy still running is
    // dropped without a call.
    cancel();
    m_busy = true;
    const std::optional<QUrl> remote = media.currentMediaFileURL();
    if (!remote || remote->isEmpty()) {
        // finish moves m_done out, so it has to be stored before the early exit too.
        m_done = std::move(done);
        finish(tr("The cloud has no address for this media file."));
        return;
    }
    m_remote = *remote;
    const QString path = cachePathFor(m_remote);
    m_partPath = path + QStringLiteral(".part");
    m_done = std::move(done);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        finish(tr("The cache folder %1 cannot be made.").arg(QFileInfo(path).absolutePath()));
        return;
    }
    QFile::remove(m_partPath); // left by a copy the application did not live to finish
    const quint64 generation = ++m_generation;
    QPointer<ZNRemoteMediaCache> self(this);
    ZNRemoteMediaCopyHandlers handlers;
    handlers.progress = [self, generation](qint64 written, qint64 total) {
        // The number is compared inside the posted block, not when the report arrives, because the
        // copy may end, or the cache be deleted, while the block waits.
        mainQueue().post([self, generation, written, total] {
            if (self && self->m_generation == generation && self->m_copy)
                self->progress(written, total);
        });
    };
    handlers.completion = [self, generation](const QString& error) {
        mainQueue().post([self, generation, error] {
            if (self && self->m_generation == generation && self->m_copy)
                self->finish(error);
        });
    };
    const QString name =
        media.name().value_or(QString()).isEmpty() ? QFileInfo(m_remote.path()).fileName() : *media.name();
    showSheet(window, name);
    m_copy = media.copyMediaToFile(m_partPath, std::move(handlers));
    if (!m_copy)
        finish(tr("The cloud service cannot copy this media file."));
}

void ZNRemoteMediaCache::showSheet(QWidget* window, const QString& name)
{
    // Built once and reused. If its parent window was destroyed, the QPointer is null and the next
    // copy builds the sheet and its widgets again.
    if (!m_sheet) {
        m_sheet = new QDialog(window);
        m_sheet->setWindowTitle(tr("Caching File"));
        m_sheet->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        auto* layout = new QVBoxLayout(m_sheet);
        auto* title = new QLabel(tr("Caching File"), m_sheet);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        layout->addWidget(title);
        m_message = new QLabel(m_sheet);
        m_message->setTextFormat(Qt::PlainText);
        layout->addWidget(m_message);
        m_progressBar = new QProgressBar(m_sheet);
        m_progressBar->setMinimumWidth(320);
        layout->addWidget(m_progressBar);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, m_sheet);
        layout->addWidget(buttons);
        // The button box only emits a signal; it is endCopy, reached through cancel, that hides
        // the sheet.
        connect(buttons, &QDialogButtonBox::rejected, this, &ZNRemoteMediaCache::userCancelled);
        // Escape and the window's close box cancel as the button does.
        connect(m_sheet, &QDialog::rejected, this, &ZNRemoteMediaCache::userCancelled);
    }
    m_message->setText(name);
    m_progressBar->setRange(0, 0); // busy until the size is known
    m_sheet->open();
}

void ZNRemoteMediaCache::progress(qint64 written, qint64 total)
{
    if (!m_progressBar)
        return;
    if (total <= 0) {
        m_progressBar->setRange(0, 0);
        return;
    }
    // QProgressBar counts in int, which large byte counts overflow, hence a fixed scale:
    // 3,000,000,000 of 4,000,000,000 bytes gives 750. The clamp holds a report beyond the total at
    // 1000.
    m_progressBar->setRange(0, 1000);
    m_progressBar->setValue(int(std::clamp(double(written) / double(total), 0.0, 1.0) * 1000));
}

void ZNRemoteMediaCache::finish(const QString& error)
{
    QString failure = error;
    std::optional<QUrl> local;
    if (failure.isEmpty()) {
        const QString path = cachePathFor(m_remote);
        // QFile::rename does not overwrite, so a file already at the target has to go first.
        QFile::remove(path);
        // QFileInfo gives size 0 for a missing file as well, so a copy that wrote nothing at all
        // fails here too.
        if (QFileInfo(m_partPath).size() <= 0)
            failure = tr("The copied file is empty.");
        else if (!QFile::rename(m_partPath, path))
            failure = tr("The copy cannot be moved to %1.").arg(path);
        else
            local = QUrl::fromLocalFile(path);
    }
    Done done = std::move(m_done);
    const QUrl remote = m_remote;
    endCopy();
    if (local) {
        // Cleared before the call, so that done may start the next copy.
        m_busy = false;
        if (done)
            done(local);
        return;
    }
    qCWarning(lcTimeline) << "Caching" << remote.toString() << "failed:" << failure;
    AlertRequest alert;
    alert.title = tr("The media file could not be cached.");
    alert.message = tr("%1\nThe project keeps the media it had.").arg(failure);
    // Still busy while the alert is up, so that no rebuild starts the copy again behind it.
    QPointer<ZNRemoteMediaCache> self(this);
    // The answer's handler owns done, so done is still called if the cache is deleted while the
    // alert is up.
    AlertService::instance().ask(alert, m_sheet ? m_sheet->parentWidget() : nullptr,
                                 [self, done = std::move(done)](AlertResponse) {
                                     if (self)
                                         self->m_busy = false;
                                     if (done)
                                         done(std::nullopt);
                                 });
}

void ZNRemoteMediaCache::userCancelled()
{
    if (!m_copy)
        return;
    // Taken out first because cancel drops it; called last, when the cache is idle again.
    Done done = std::move(m_done);
    cancel();
    if (done)
        done(std::nullopt);
}

void ZNRemoteMediaCache::cancel()
{
    if (m_copy)
        m_copy->cancel();
    endCopy();
    m_busy = false;
}

void ZNRemoteMediaCache::endCopy()
{
    // Blocks already posted by the ended copy now carry an old number and do nothing.
    ++m_generation;
    m_copy.reset();
    m_done = nullptr;
    if (!m_partPath.isEmpty())
        QFile::remove(m_partPath);
    m_partPath.clear();
    if (m_sheet && m_sheet->isVisible()) {
        // Closing the sheet is no cancel of the copy that is already over.
        const QSignalBlocker quiet(m_sheet);
        m_sheet->hide();
    }
}

} // namespace zn
