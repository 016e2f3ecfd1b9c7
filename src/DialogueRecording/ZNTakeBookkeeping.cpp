/*
 * Ties the take files of one recording folder to a JSON table of their export flags. A file name
 * carries both keys: the part before the first underscore picks the line, the whole name picks the
 * entry, so a file leads to its flag without an index. load() replaces the table in memory, so it
 * comes before any change that should last; sync() and updateSingle() change memory only, and
 * save() or updateMultiple() brings the changes to disk. Listing a line's takes reads the
 * directory first and then looks up the flags.
 */
#include "DialogueRecording/ZNTakeBookkeeping.h"

#include "DialogueRecording/RecordingLog.h"
#include "DialogueRecording/ZNDialogueRecordingFilenameResolver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

namespace zn {

namespace {

const QString kFileName = QStringLiteral("recordings.json");
const QString kSelected = QStringLiteral("selected");

bool isCompanion(const QString& fileName)
{
    // Only the last extension is dropped before the test: "u_en_d_t-output.wav" gives
    // "u_en_d_t-output" and is a companion.
    return QFileInfo(fileName).completeBaseName().endsWith(QLatin1String("-output"));
}

} // namespace

ZNTakeBookkeeping::ZNTakeBookkeeping(QString folder) : m_folder(std::move(folder))
{
}

bool ZNTakeBookkeeping::isTakeName(const QString& fileName)
{
    // A uuid, language, date and time make four parts, a suffix makes five. The leading dot rules
    // out working names such as the ".incoming-" ones of ZNTakeFolderMove.
    return !fileName.startsWith(QLatin1Char('.')) && !isCompanion(fileName) &&
           QFileInfo(fileName).completeBaseName().split(QLatin1Char('_')).size() >= 4;
}

QStringList ZNTakeBookkeeping::takeNamesOfLine(const QString& filmedLineUUID, const QStringList& names)
{
    QStringList ofLine;
    // Every name starts with the empty string, so an empty uuid would otherwise claim the takes of
    // all lines.
    if (filmedLineUUID.isEmpty())
        return ofLine;
    for (const QString& name : names)
        if (name.startsWith(filmedLineUUID) && !isCompanion(name))
            ofLine << name;
    std::sort(ofLine.begin(), ofLine.end());
    return ofLine;
}

QString ZNTakeBookkeeping::folderIdentity() const
{
    return m_table.value(QString::fromLatin1(kFolderIdentityKey)).toString();
}

void ZNTakeBookkeeping::setFolderIdentity(const QString& identity)
{
    m_table.insert(QString::fromLatin1(kFolderIdentityKey), identity);
}

bool ZNTakeBookkeeping::holdsTakes() const
{
    if (m_folder.isEmpty())
        return false;
    const QStringList names = QDir(m_folder).entryList(QDir::Files, QDir::Unsorted);
    return std::any_of(names.begin(), names.end(), [](const QString& name) { return isTakeName(name); });
}

void ZNTakeBookkeeping::load()
{
    // Cleared before the early returns, so that a missing file leaves an empty table and not the
    // previous one.
    m_table.clear();
    if (m_folder.isEmpty())
        return;
    const QString path = QDir(m_folder).filePath(kFileName);
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    if (error.error != QJsonParseError::NoError || !json.isObject()) {
        qCWarning(lcRecording) << path << "cannot be read:" << error.errorString() << "- kept as recordings.json.bad";
        const QString bad = path + QStringLiteral(".bad");
        // QFile::rename does not replace an existing file, so an older .bad has to go first.
        QFile::remove(bad);
        QFile::rename(path, bad);
        return;
    }
    m_table = json.object().toVariantMap();
}

bool ZNTakeBookkeeping::save()
{
    const QString path = QDir(m_folder).filePath(kFileName);
    QSaveFile file(path);
    // The order of the tests matters: an empty folder would make the path relative to the working
    // directory, so it is refused before anything is opened. Without a successful commit() the
    // QSaveFile drops its temporary file and the old table stays.
    if (m_folder.isEmpty() || !file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(QJsonObject::fromVariantMap(m_table)).toJson(QJsonDocument::Indented)) < 0 ||
        !file.commit()) {
        qCWarning(lcRecording) << "Failed to save recording info to" << path;
        return false;
    }
    return true;
}

void ZNTakeBookkeeping::sync()
{
    if (m_folder.isEmpty())
        return;
    for (const QString& name : QDir(m_folder).entryList(QDir::Files)) {
        if (!isTakeName(name))
            continue;
        const QString key = QFileInfo(name).completeBaseName().section(QLatin1Char('_'), 0, 0);
        QVariantMap line = m_table.value(key).toMap();
        if (line.contains(name))
            continue;
        line.insert(name, QVariantMap{{kSelected, false}});
        m_table.insert(key, line);
    }
}

void ZNTakeBookkeeping::updateSingle(const ZNRecordingFile& take)
{
    if (take.uuid.isEmpty())
        return;
    QVariantMap line = m_table.value(take.uuid).toMap();
    const QString key = QFileInfo(take.filepath).fileName();
    // The existing entry is read and written back, so that other keys in it survive. The maps are
    // copies, so each level has to be inserted again.
    QVariantMap entry = line.value(key).toMap();
    entry.insert(kSelected, take.selected);
    line.insert(key, entry);
    m_table.insert(take.uuid, line);
}

bool ZNTakeBookkeeping::updateMultiple(const std::vector<ZNRecordingFilePtr>& takes)
{
    for (const ZNRecordingFilePtr& take : takes)
        if (take)
            updateSingle(*take);
    return save();
}

QVariantMap ZNTakeBookkeeping::entryFor(const ZNRecordingFile& take) const
{
    // A missing line or name yields an empty map, whose flag reads as false.
    return m_table.value(take.uuid).toMap().value(QFileInfo(take.filepath).fileName()).toMap();
}

std::vector<ZNRecordingFilePtr> ZNTakeBookkeeping::takesOfLine(const QString& filmedLineUUID) const
{
    std::vector<ZNRecordingFilePtr> takes;
    if (m_folder.isEmpty() || filmedLineUUID.isEmpty())
        return takes;
    // Unsorted: the few names of the line are sorted afterwards, not the whole folder.
    const QStringList names = QDir(m_folder).entryList(QDir::Files, QDir::Unsorted);
    for (const QString& name : takeNamesOfLine(filmedLineUUID, names)) {
        auto take = std::make_shared<ZNRecordingFile>();
        take->filepath = QDir(m_folder).filePath(name);
        const QStringList parts = QFileInfo(name).completeBaseName().split(QLatin1Char('_'));
        // takeNamesOfLine() matches the prefix only, so a name with fewer parts can arrive here;
        // it is listed with its path but without uuid, language or time.
        if (parts.size() >= 4) {
            take->uuid = parts[0];
            take->languageCode = parts[1];
            take->recordedAt = QDateTime::fromString(QStringLiteral("%1_%2").arg(parts[2], parts[3]),
                                                     ZNDialogueRecordingFilenameResolver::takeStampFormat());
            // entryFor() looks up by uuid and filepath, so both are set before this.
            take->selected = entryFor(*take).value(kSelected).toBool();
        }
        if (parts.size() >= 5)
            take->suffix = parts[4];
        takes.push_back(std::move(take));
    }
    // Numbers run across the languages in sorted order: two "de" takes and one "en" take become
    // Take 1, Take 2 and Take 3.
    for (size_t i = 0; i < takes.size(); ++i) {
        const QString suffix = takes[i]->suffix.value_or(QString()).trimmed();
        takes[i]->takeName = suffix.isEmpty() ? QStringLiteral("Take %1").arg(i + 1)
                                              : QStringLiteral("Take %1 (%2)").arg(i + 1).arg(*takes[i]->suffix);
    }
    return takes;
}

bool ZNTakeBookkeeping::remove(const ZNRecordingFile& take, ZNError* error) const
{
    // Failing to remove the cache or the companion is only logged; the result depends on the take
    // file alone.
    const QString cache = take.waveformDataCacheFilepath();
    if (QFileInfo::exists(cache) && !QFile::remove(cache))
        qCWarning(lcRecording) << "Failed to remove waveform cache for" << take.takeName;
    const QFileInfo info(take.filepath);
    const QString companion = info.dir().filePath(QStringLiteral("%1-output.wav").arg(info.completeBaseName()));
    if (QFileInfo::exists(companion) && !QFile::remove(companion))
        qCWarning(lcRecording) << "Failed to remove transcoded output file for" << take.takeName;
    QFile file(take.filepath);
    if (!file.remove()) {
        qCWarning(lcRecording) << file.errorString();
        return fail(error, ZNError(QStringLiteral("NSCocoaErrorDomain"), 4, file.errorString()));
    }
    return true;
}

} // namespace zn
