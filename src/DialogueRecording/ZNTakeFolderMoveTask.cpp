#include "DialogueRecording/ZNTakeFolderMoveTask.h"

#include "DialogueRecording/RecordingLog.h"
#include "DialogueRecording/ZNTakeFolderMove.h"
#include "Platform/RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace zn {

namespace {

// Copies waiting beside their destination.
class StagedCopies final : public ZNDocumentStore::FileMovePreparation {
public:
    StagedCopies(QString from, QString staging, QString to)
        : m_from(std::move(from)), m_staging(std::move(staging)), m_to(std::move(to))
    {
    }
    ~StagedCopies() override
    {
        if (!m_staging.isEmpty())
            QDir(m_staging).removeRecursively();
    }

    void keep() override
    {
        ZNError error;
        if (!ZNTakeFolderMove::land(m_from, m_staging, m_to, &error))
            ZNTakeFolderMove::sayTakesStayedBehind(error);
        m_staging.clear();
    }

private:
    QString m_from;
    QString m_staging;
    QString m_to;
};

} // namespace

ZNTakeFolderMoveTask::ZNTakeFolderMoveTask(ZNTaskDocument* document, QString from, QString to)
    : ZNBaseReadOnlyTask(document), m_from(std::move(from)), m_to(std::move(to))
{
    const QFileInfo destination(m_to);
    m_staging = QDir(destination.absolutePath())
                    .filePath(QStringLiteral(".%1.incoming-%2")
                                  .arg(destination.fileName(), QUuid::createUuid().toString(QUuid::Id128).left(8)));
}

ZNTakeFolderMoveTask::~ZNTakeFolderMoveTask()
{
    if (!m_staging.isEmpty())
        QDir(m_staging).removeRecursively();
}

bool ZNTakeFolderMoveTask::taskMain()
{
    updateMessage(QStringLiteral("Copying the takes..."));
    const QDir source(m_from);
    const QDir destination(m_to);
    QStringList names;
    qint64 total = 0;
    for (const QString& name : ZNTakeFolderMove::filesToCarry(m_from)) {
        if (destination.exists(name))
            continue;
        names << name;
        total += QFileInfo(source.filePath(name)).size();
    }
    if (!QDir().mkpath(m_staging)) {
        setLastError(ZNTakeFolderMove::carryError(
            QStringLiteral("The recording folder %1 cannot be made.").arg(QFileInfo(m_to).absolutePath())));
        return false;
    }
    qint64 done = 0;
    for (const QString& name : names) {
        QString error;
        const bool whole = copyFileData(
            source.filePath(name), QDir(m_staging).filePath(name),
            [this, done, total](qint64 copied) {
                updateProgress(total > 0 ? double(done + copied) / double(total) : 1.0);
                return !cancelled();
            },
            &error);
        if (cancelled())
            break;
        if (!whole) {
            qCWarning(lcRecording) << error;
            setLastError(ZNTakeFolderMove::carryError(
                QStringLiteral("The takes could not be copied to %1: %2 They stay in %3.").arg(m_to, error, m_from)));
            return false;
        }
        done += QFileInfo(source.filePath(name)).size();
    }
    if (cancelled()) {
        setLastError(ZNError(ZNDocumentStore::kCancelledCode, QStringLiteral("The save was cancelled.")));
        return false;
    }
    updateProgress(1.0);
    return true;
}

std::unique_ptr<ZNDocumentStore::FileMovePreparation> ZNTakeFolderMoveTask::takeCopies()
{
    return std::make_unique<StagedCopies>(m_from, std::exchange(m_staging, QString()), m_to);
}

} // namespace zn
