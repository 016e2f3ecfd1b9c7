/*
 * Writes dated JSON copies of a document on a timer and limits how many are kept. startAutoSave
 * reads the settings and reserves a timer; when it fires, saveSnapshot decides whether there is
 * anything to save and forceToSaveSanpshot writes it. The result arrives in a callback, where
 * success prunes older copies, reserves the next timer and posts a notification. m_cancelReserved
 * holds the one pending timer. File names tie the parts together: the prefix and date written into
 * them are also how a project's snapshots are found and put in order.
 */
#include "Document/ZNAutoSaveManager.h"

#include "Common/Files/NNFileUtils.h"
#include "Common/ZNDefaultsKeys.h"
#include "Document/DocumentLog.h"
#include "Document/detail/DocumentSupport.h"
#include "Platform/Clock.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace zn {

namespace {

// Largest unit first and zero-padded, so that sorting by name sorts by time. snapshotPattern
// expects this same shape, so the two must change together.
const QString kDateFormat = QStringLiteral("yyyy-MM-dd_HH-mm-ss");
const QString kSnapshotFolder = QStringLiteral("Snapshots");

class SystemClock final : public ZNSnapshotClock {
public:
    QDateTime now() const override { return appClock().currentDateTimeUtc().toLocalTime(); }
    std::function<void()> after(double seconds, std::function<void()> fn) override
    {
        const CancelHandle handle = mainQueue().after(seconds, std::move(fn));
        return [handle] { handle.cancel(); };
    }
};

// Absent keys read as their factory values, so a manager works before the table is registered.
bool boolOr(const UserDefaults& d, const QString& key, bool fallback)
{
    return d.objectForKey(key).isValid() ? d.boolForKey(key) : fallback;
}

qint64 integerOr(const UserDefaults& d, const QString& key, qint64 fallback)
{
    return d.objectForKey(key).isValid() ? d.integerForKey(key) : fallback;
}

// Snapshot files of one prefix: "<prefix>_<date>[_<suffix>].json", nothing else.
QRegularExpression snapshotPattern(const QString& prefix)
{
    // The prefix is escaped because a project name can hold dots or parentheses. The date must
    // follow it directly, so the prefix "Film" does not match the files of "Film_2".
    return QRegularExpression(QStringLiteral("^%1_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d(_.*)?\\.json$")
                                  .arg(QRegularExpression::escape(prefix)));
}

QFileInfoList regularFilesIn(const QString& folder)
{
    QFileInfoList out;
    // QDir takes an empty path as the current directory, whose files would then be listed for the
    // callers that delete.
    if (folder.isEmpty())
        return out;
    // The Files filter lets links to files through, so they are dropped here.
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        if (info.isFile() && !info.isSymLink())
            out << info;
    return out;
}

void removeFiles(const QStringList& paths)
{
    for (const QString& path : paths) {
        // A failed removal is logged and the remaining files are still tried.
        QFile file(path);
        if (!file.remove())
            qCWarning(lcDocument) << "Failed to delete snapshot" << path << ":" << file.errorString();
    }
}

} // namespace

std::shared_ptr<ZNSnapshotClock> ZNSnapshotClock::system()
{
    static const std::shared_ptr<ZNSnapshotClock> clock = std::make_shared<SystemClock>();
    return clock;
}

ZNAutoSaveManager::ZNAutoSaveManager(std::shared_ptr<ZNSnapshotClock> clock, UserDefaults* defaults, QObject* parent)
    : QObject(parent), m_clock(std::move(clock)), m_defaults(defaults ? defaults : &UserDefaults::standard())
{
}

ZNAutoSaveManager::~ZNAutoSaveManager()
{
    cancelReserved();
}

std::optional<QString> ZNAutoSaveManager::defaultSnapshotPath()
{
    const Expected<QString> root =
        NNFileUtils::findPathToApplicationSupportDirectory(NNFileUtils::applicationBundleName());
    if (!root) {
        qCWarning(lcDocument) << "No snapshot folder:" << root.error().message;
        return std::nullopt;
    }
    return QDir(*root).filePath(kSnapshotFolder);
}

// Takes every regular file in the default folder, whatever its name or project; snapshot folders
// beside project files are not touched. The notification is posted when there was something to
// remove, even if a removal failed.
void ZNAutoSaveManager::removeAllSnapshots()
{
    const std::optional<QString> folder = defaultSnapshotPath();
    if (!folder)
        return;
    QStringList paths;
    for (const QFileInfo& info : regularFilesIn(*folder))
        paths << info.filePath();
    removeFiles(paths);
    if (!paths.isEmpty())
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNDidChangeSnapshotNotification));
}

// Whitespace and slashes become underscores: "My Film/2" gives "My_Film_2". The same prefix names
// new snapshots and finds existing ones, so both must go through here.
QString ZNAutoSaveManager::snapshotFilenamePrefix() const
{
    QString name = m_document ? m_document->projectNameForPrint() : QString();
    for (QChar& c : name)
        if (c.isSpace() || c == u'/')
            c = u'_';
    return name;
}

QString ZNAutoSaveManager::snapshotFileName(const QDateTime& moment, const QString& suffix) const
{
    // The C locale keeps the digits in the form snapshotPattern looks for. Both values go into one
    // arg call, so a "%2" inside a project name is not replaced.
    QString name = QStringLiteral("%1_%2").arg(snapshotFilenamePrefix(), QLocale::c().toString(moment, kDateFormat));
    if (!suffix.isEmpty()) {
        QString safe = suffix;
        safe.replace(u'/', u'_');
        name += u'_' + safe;
    }
    return name + QStringLiteral(".json");
}

QStringList ZNAutoSaveManager::snapshotsOfCurrentProject() const
{
    const QRegularExpression pattern = snapshotPattern(snapshotFilenamePrefix());
    QStringList out;
    for (const QFileInfo& info : regularFilesIn(m_snapshotPath))
        if (pattern.match(info.fileName()).hasMatch())
            out << info.filePath();
    // Folder and prefix are the same for all, so this order is by date, oldest first.
    // removeOlderSnapshots relies on it.
    std::sort(out.begin(), out.end());
    return out;
}

bool ZNAutoSaveManager::prepareSnapshotPath()
{
    QString path = defaultSnapshotPath().value_or(QString());
    const QString projectFile = m_document ? m_document->projectFilePath() : QString();
    // The folder beside the project needs both the setting and a project that already has a file;
    // otherwise the default folder stays.
    if (m_defaults->boolForKey(kZNAutosaveSnapshotUnderSameDirKey) && !projectFile.isEmpty())
        path = QDir(QFileInfo(projectFile).absolutePath()).filePath(kSnapshotFolder);
    // Never the folder above instead: pruning there could reach the project's own files.
    if (path.isEmpty() || !QDir().mkpath(path) || !QFileInfo(path).isDir()) {
        qCWarning(lcDocument) << "Failed to create snapshot path" << path << "; no snapshot is taken until it exists.";
        // With an empty path no snapshots are listed, so none are pruned, and forceToSaveSanpshot
        // tries to prepare the folder again.
        m_snapshotPath.clear();
        return false;
    }
    m_snapshotPath = path;
    return true;
}

void ZNAutoSaveManager::startAutoSave()
{
    prepareSnapshotPath();
    m_retryDelay = 5.0;
    syncUserDefaults();
    m_canSaveSnapshot = true;
    // Connected once, however often auto-save is started; a second connection would handle each
    // change twice.
    if (!m_defaultsConnection)
        m_defaultsConnection = connect(m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
            if (key == kZNAutosaveSnapshotEnabledKey || key == kZNAutosaveSnapshotIntervalKey ||
                key == kZNAutosaveSnapshotLimitKey || key == kZNAutosaveSnapshotUnderSameDirKey)
                syncUserDefaults();
        });
    // Needed even when syncUserDefaults found no change. A timer it has just reserved is replaced.
    reserveAutoSaveOperation();
}

void ZNAutoSaveManager::stopAutoSave()
{
    cancelReserved();
}

void ZNAutoSaveManager::syncUserDefaults()
{
    bool changed = false;
    const bool enabled = boolOr(*m_defaults, kZNAutosaveSnapshotEnabledKey, true);
    if (enabled != m_enabled) {
        m_enabled = enabled;
        changed = true;
    }
    // Repeated on each sync, because the folder setting may be the one that changed.
    if (m_enabled)
        prepareSnapshotPath();
    // Never below 10 seconds: a stored 3 gives 10, and an absent key gives 300.
    const double interval =
        static_cast<double>(std::max<qint64>(10, integerOr(*m_defaults, kZNAutosaveSnapshotIntervalKey, 300)));
    if (interval != m_autoSaveInterval) {
        m_autoSaveInterval = interval;
        changed = true;
    }
    // The lower bound of 1 keeps a stored 0 from pruning the snapshot just written. A new limit
    // does not restart the timer; it counts from the next pruning.
    m_maxNumberOfSnapshots =
        static_cast<int>(std::clamp<qint64>(integerOr(*m_defaults, kZNAutosaveSnapshotLimitKey, 10), 1, 1 << 20));
    if (changed) {
        qCDebug(lcDocument) << "Reserved autosave cancelled because of UserDefaults change";
        reserveAutoSaveOperation();
    }
}

void ZNAutoSaveManager::cancelReserved()
{
    // The member is emptied before the call, so calling this again does nothing. saveSnapshot also
    // uses it to drop the handle of the timer that has just fired.
    if (auto cancel = std::exchange(m_cancelReserved, {}))
        cancel();
}

void ZNAutoSaveManager::reserveAutoSaveOperation()
{
    // Cancelling first keeps at most one timer pending, and it also ends the waiting when
    // auto-save has been switched off.
    cancelReserved();
    if (!m_enabled)
        return;
    m_cancelReserved = m_clock->after(m_autoSaveInterval, [self = QPointer(this)] {
        if (self)
            self->saveSnapshot();
    });
}

void ZNAutoSaveManager::saveSnapshot()
{
    cancelReserved();
    if (!m_enabled)
        return;
    // With nothing to save, the next look comes after another full interval.
    if (!m_document || !m_document->isDocumentEdited()) {
        reserveAutoSaveOperation();
        return;
    }
    if (m_canSaveSnapshot) {
        forceToSaveSanpshot();
        return;
    }
    // While m_canSaveSnapshot is false, an edited document is tried again after the short delay, 5
    // seconds once startAutoSave has run, instead of a whole interval.
    m_cancelReserved = m_clock->after(m_retryDelay, [self = QPointer(this)] {
        if (self)
            self->saveSnapshot();
    });
}

// Skips the enabled and edited checks of saveSnapshot, so a named snapshot can be written with
// auto-save off or without changes.
void ZNAutoSaveManager::saveSnapshotWithName(const QString& name)
{
    cancelReserved();
    m_nameSuffix = name;
    forceToSaveSanpshot();
}

void ZNAutoSaveManager::forceToSaveSanpshot()
{
    if (!m_document)
        return;
    const QDateTime moment = m_clock->now();
    // The folder can disappear between two snapshots, so it is looked at before each write.
    if ((m_snapshotPath.isEmpty() || !QFileInfo(m_snapshotPath).isDir()) && !prepareSnapshotPath()) {
        reserveAutoSaveOperation();
        return;
    }
    const QString path = QDir(m_snapshotPath).filePath(snapshotFileName(moment, m_nameSuffix));
    qCInfo(lcDocument) << "Saving snapshot to" << path;
    // The suffix belongs to one snapshot; left set, it would also end up in the names of later
    // timed ones.
    m_nameSuffix.clear();
    // The manager may be gone when the write ends, hence the QPointer; the path is captured by
    // value because the local does not outlive this call.
    m_document->writeProjectData(path, [self = QPointer(this), path](bool ok, const ZNError& error) {
        if (!self)
            return;
        if (!ok) {
            qCWarning(lcDocument) << "Snapshot failed:" << error.message;
            return;
        }
        // Pruning waits for a successful write, so a failed one costs no older snapshot. The
        // notification comes last, when the set of files is final.
        self->removeOlderSnapshots();
        self->reserveAutoSaveOperation();
        const void* sender = self->m_document ? self->m_document->notificationSender() : nullptr;
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNDidChangeSnapshotNotification), sender,
                                                 {{QStringLiteral("snapshot"), path}});
    });
}

void ZNAutoSaveManager::removeOlderSnapshots()
{
    const QStringList snapshots = snapshotsOfCurrentProject();
    // With 12 snapshots and a limit of 10 the excess is 2, and the first two in the sorted list,
    // the oldest, are removed.
    const qsizetype excess = snapshots.size() - m_maxNumberOfSnapshots;
    if (excess > 0)
        removeFiles(snapshots.first(excess));
}

void ZNAutoSaveManager::removeAllSnapshotsOfCurrentProject()
{
    // The pending timer is dropped before the files are removed, and a full interval starts
    // afterwards.
    stopAutoSave();
    removeFiles(snapshotsOfCurrentProject());
    reserveAutoSaveOperation();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNDidChangeSnapshotNotification));
}

void ZNAutoSaveManager::exportSnapshotToURL(const QString& path)
{
    if (!m_document)
        return;
    // Captures the path but not the manager, so the result is logged even if the manager is gone.
    // An export neither prunes nor touches the timer.
    m_document->writeProjectData(path, [path](bool ok, const ZNError& error) {
        if (ok)
            qCInfo(lcDocument).noquote() << "Exported to" << detail::abbreviateTilde(path);
        else
            qCWarning(lcDocument) << "Export failed:" << error.message;
    });
}

} // namespace zn
