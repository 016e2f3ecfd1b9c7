#include "DialogueRecording/ZNPassTakes.h"

#include "DialogueRecording/OTDialogueRecordingManager.h"
#include "DialogueRecording/OTTakeRecorder.h"
#include "DialogueRecording/ZNDialogueRecordingFilenameResolver.h"
#include "DialogueRecording/ZNPartialTakeRecovery.h"
#include "DialogueRecording/ZNPcmTakeFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

QString passText(const char* text)
{
    return QCoreApplication::translate("ZNPassTakes", text);
}

// Copies frames [first, last) of source after the header into a new file at path.
bool writeRange(QFile& source, const ZNPcmTakeFile& layout, qint64 first, qint64 last, const QString& path)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || !source.seek(0) ||
        out.write(source.read(layout.soundStart)) != layout.soundStart ||
        !source.seek(layout.soundStart + first * layout.frameBytes))
        return false;
    constexpr qint64 kBlock = 1 << 20;
    for (qint64 left = (last - first) * layout.frameBytes; left > 0;) {
        const QByteArray bytes = source.read(std::min(left, kBlock));
        if (bytes.isEmpty() || out.write(bytes) != bytes.size())
            return false;
        left -= bytes.size();
    }
    out.close();
    return out.error() == QFileDevice::NoError && ZNPcmTakeFile::completeLengths(path);
}

} // namespace

QStringList ZNPassTakes::fileLines(const QString& passTake, const std::vector<Line>& lines, QStringList* failures)
{
    QStringList written;
    if (lines.empty())
        return written;
    const std::optional<ZNPcmTakeFile> layout = ZNPcmTakeFile::read(passTake);
    QFile source(passTake);
    if (!layout || !source.open(QIODevice::ReadOnly)) {
        *failures << passText(
                         "%1 is kept as one take of the pass's first line: only WAV and AIFF takes are cut into lines.")
                         .arg(QFileInfo(passTake).fileName());
        return written;
    }
    const qint64 frames = std::max<qint64>(0, source.size() - layout->soundStart) / layout->frameBytes;
    const QStringList parts = QFileInfo(passTake).completeBaseName().split(QLatin1Char('_'));
    const QDateTime time = parts.size() >= 4
                               ? QDateTime::fromString(parts[2] + QLatin1Char('_') + parts[3],
                                                       ZNDialogueRecordingFilenameResolver::takeStampFormat())
                               : QDateTime::currentDateTime();
    const QDir folder = QFileInfo(passTake).dir();
    for (const Line& line : lines) {
        const qint64 first = std::clamp<qint64>(std::llround(line.from * layout->sampleRate), 0, frames);
        const qint64 last = std::clamp<qint64>(std::llround(line.to * layout->sampleRate), first, frames);
        const QString path =
            OTTakeRecorder::freePathFor(folder.filePath(OTDialogueRecordingManager::takeFileName(line.baseName, time)));
        if (last <= first) {
            *failures << passText("The pass ended before %1 began.").arg(QFileInfo(path).fileName());
            continue;
        }
        // Written under a working name, so that nothing half written is ever taken for a take.
        const QString working = ZNPartialTakeRecovery::workingPathFor(path);
        if (!writeRange(source, *layout, first, last, working) || !QFile::rename(working, path)) {
            QFile::remove(working);
            *failures << passText("%1 could not be written.").arg(QFileInfo(path).fileName());
            continue;
        }
        written << path;
    }
    return written;
}

} // namespace zn
