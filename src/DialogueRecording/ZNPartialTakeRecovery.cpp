#include "DialogueRecording/ZNPartialTakeRecovery.h"

#include "DialogueRecording/OTTakeRecorder.h"
#include "DialogueRecording/RecordingLog.h"
#include "DialogueRecording/ZNMp4TakeFile.h"
#include "DialogueRecording/ZNPcmTakeFile.h"
#include "DialogueRecording/ZNTakeBookkeeping.h"
#include "Platform/Media/AudioTakeWriter.h"
#include "Platform/Media/MediaAsset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace zn {

namespace {

bool holdsAudioTrack(const QString& path)
{
    const Expected<MediaAsset::Description> description = MediaAsset::describe(path);
    return description &&
           std::any_of(description->tracks.begin(), description->tracks.end(), [](const MediaAssetTrackPtr& track) {
               return track->isAudio() && track->decodable && track->sampleRate > 0;
           });
}

// Whether the file cut at end holds a track of sound, looked at in a copy of its first end bytes
// so that a file refused stays exactly as the crash left it.
bool holdsAudioTrackWhenCut(const QString& path, qint64 end)
{
    if (QFileInfo(path).size() == end)
        return holdsAudioTrack(path);
    // Named so that a copy a crash interrupts goes with the next recovery.
    const QString copy = AudioTakeWriter::wholeCopyPathFor(path);
    QFile source(path);
    QFile head(copy);
    const bool written = source.open(QIODevice::ReadOnly) && head.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                         head.write(source.read(end)) == end;
    head.close();
    const bool holds = written && holdsAudioTrack(copy);
    QFile::remove(copy);
    return holds;
}

} // namespace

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
    // A copy of a finished AAC take in one piece that a crash interrupted, whole or not: the take
    // is still in its working file, which the copy replaces in one step.
    const QStringList busyCopies = busyPath.isEmpty() ? QStringList()
                                                      : QStringList{AudioTakeWriter::wholeCopyPathFor(busyPath),
                                                                    AudioTakeWriter::wholeCopyPathFor(busyPlacing)};
    for (const QString& name : dir.entryList(
             {QString::fromLatin1(AudioTakeWriter::kWholeCopyPrefix) + QLatin1Char('*')}, QDir::Files | QDir::Hidden)) {
        const QFileInfo copy(dir.filePath(name));
        if (std::none_of(busyCopies.begin(), busyCopies.end(),
                         [&](const QString& busy) { return copy == QFileInfo(busy); }))
            QFile::remove(copy.filePath());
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
        bool finished = false; // the take had ended: it is kept under its own name
        std::optional<qint64> mp4End; // where an MPEG-4 take's whole boxes end
        std::optional<qint64> fragmentsEnd;
        if (QFileInfo(path).size() == 0) {
            holdsSound = false;
        } else if (ZNPcmTakeFile::completeLengths(path)) {
            const std::optional<ZNPcmTakeFile> pcm = ZNPcmTakeFile::read(path);
            holdsSound = pcm && pcm->frames() > 0;
        } else if (ZNMp4TakeFile::isOnePiece(path, &holdsSound)) {
            finished = true;
            mp4End = QFileInfo(path).size();
        } else if ((fragmentsEnd = ZNMp4TakeFile::wholeFragmentsEnd(path, &holdsSound, &finished))) {
            mp4End = fragmentsEnd;
        } else {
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
        // Boxes that no reader takes for a track of sound are damage, not a take: refused before
        // anything of the file is cut.
        if (mp4End && !holdsAudioTrackWhenCut(path, *mp4End)) {
            qCWarning(lcRecording) << "The unfinished take" << path
                                   << "holds no sound that can be read; it is left as it is.";
            outcome.unrepaired << path;
            continue;
        }
        if (fragmentsEnd && !ZNMp4TakeFile::keepWholeFragments(path)) {
            qCWarning(lcRecording) << "The unfinished take" << path << "cannot be cut after its last whole fragment;"
                                   << "it is left as it is.";
            outcome.unrepaired << path;
            continue;
        }
        // Its encoder's priming is skipped as in a take that ended; else it still plays, a frame late.
        if (ZNError error; fragmentsEnd && !AudioTakeWriter::storeCutShortTakeWhole(path, &error))
            qCWarning(lcRecording) << error.message;
        const QFileInfo take(takeName);
        const QString target = OTTakeRecorder::freePathFor(
            finished
                ? dir.filePath(takeName)
                : dir.filePath(
                      QStringLiteral("%1_%2.%3").arg(take.completeBaseName(), QLatin1String(kSuffix), take.suffix())));
        if (!QFile::rename(path, target)) {
            qCWarning(lcRecording) << "The unfinished take" << path << "could not be named" << target;
            outcome.unrepaired << path;
            continue;
        }
        if (finished) {
            qCInfo(lcRecording) << "Kept the finished take" << target;
            outcome.finished << target;
        } else {
            qCInfo(lcRecording) << "Recovered the unfinished take" << target;
            outcome.recovered << target;
        }
    }
    return outcome;
}

} // namespace zn
