#include "DialogueRecording/ZNPartialTakeRecovery.h"

#include "DialogueRecording/OTTakeRecorder.h"
#include "DialogueRecording/RecordingLog.h"
#include "DialogueRecording/ZNMp4TakeFile.h"
#include "DialogueRecording/ZNPcmTakeFile.h"
#include "DialogueRecording/ZNTakeBookkeeping.h"
#include "Platform/Media/AudioTakeWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace zn {

QString ZNPartialTakeRecovery::workingPathFor(const QString& takePath)
{
    const QFileInfo info(takePath);
    return info.dir().filePath(QString::fromLatin1(kPrefix) + info.fileName());
}

QString ZNPartialTakeRecovery::takeNameOf(const QString& workingName)
{
    if (!workingName.startsWith(QLatin1String(kPrefix)))
        return {};
    const QString name = workingName.mid(int(qstrlen(kPrefix)));
    if (ZNTakeBookkeeping::isTakeName(name))
        return name;
    // Earlier builds: "<uuid>-<language>-yyyy-MM-dd-HH-mm-ss.<extension>", the uuid in its usual form.
    static const QRegularExpression earlier(QStringLiteral(
        "^([0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12})-(.+)-(\\d{4}-\\d{2}-\\d{2})-"
        "(\\d{2}-\\d{2}-\\d{2})\\.(\\w+)$"));
    const QRegularExpressionMatch match = earlier.match(name);
    if (!match.hasMatch())
        return {};
    return QStringLiteral("%1_%2_%3_%4.%5")
        .arg(match.captured(1), match.captured(2), match.captured(3), match.captured(4), match.captured(5));
}

ZNPartialTakeRecovery::Outcome ZNPartialTakeRecovery::recoverFolder(const QString& folder, const QString& busyPath)
{
    Outcome outcome;
    if (folder.isEmpty())
        return outcome;
    const QDir dir(folder);
    // A take placed again that a crash interrupted: its working file holds the sound whole.
    const QString busyPlacing = busyPath.isEmpty() ? QString() : OTTakeRecorder::placingPathFor(busyPath);
    for (const QString& name : dir.entryList({QString::fromLatin1(OTTakeRecorder::kPlacingPrefix) + QLatin1Char('*')},
                                             QDir::Files | QDir::Hidden)) {
        if (busyPlacing.isEmpty() || QFileInfo(dir.filePath(name)) != QFileInfo(busyPlacing))
            QFile::remove(dir.filePath(name));
    }
    const QStringList working =
        dir.entryList({QString::fromLatin1(kPrefix) + QLatin1Char('*')}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : working) {
        const QString path = dir.filePath(name);
        if (!busyPath.isEmpty() && QFileInfo(path) == QFileInfo(busyPath))
            continue;
        const QString takeName = takeNameOf(name);
        if (takeName.isEmpty())
            continue;
        bool holdsSound = false;
        bool fragments = false;
        if (QFileInfo(path).size() == 0) {
            holdsSound = false;
        } else if (ZNPcmTakeFile::completeLengths(path)) {
            const std::optional<ZNPcmTakeFile> pcm = ZNPcmTakeFile::read(path);
            holdsSound = pcm && pcm->frames() > 0;
        } else if (!(fragments = ZNMp4TakeFile::keepWholeFragments(path, &holdsSound))) {
            qCWarning(lcRecording) << "The unfinished take" << path << "cannot be made whole; it is left as it is.";
            outcome.unrepaired << path;
            continue;
        }
        // A header alone (a take stopped in its pre-roll) is no take.
        if (!holdsSound) {
            QFile::remove(path);
            outcome.empty << takeName;
            continue;
        }
        // Its encoder's priming is skipped as in a take that ended; else it still plays, a frame late.
        if (ZNError error; fragments && !AudioTakeWriter::storeCutShortTakeWhole(path, &error))
            qCWarning(lcRecording) << error.message;
        const QFileInfo take(takeName);
        const QString target = OTTakeRecorder::freePathFor(dir.filePath(
            QStringLiteral("%1_%2.%3").arg(take.completeBaseName(), QLatin1String(kSuffix), take.suffix())));
        if (!QFile::rename(path, target)) {
            qCWarning(lcRecording) << "The unfinished take" << path << "could not be named" << target;
            outcome.unrepaired << path;
            continue;
        }
        qCInfo(lcRecording) << "Recovered the unfinished take" << target;
        outcome.recovered << target;
    }
    return outcome;
}

} // namespace zn
