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

// Writes the frames from..to of the pass as a take at path, under a working name until whole, so
// that nothing half written is ever taken for a take.
bool cutTake(QFile& source, const ZNPcmTakeFile& layout, qint64 frames, double from, double to, const QString& path)
{
    const qint64 first = std::clamp<qint64>(std::llround(from * layout.sampleRate), 0, frames);
    const qint64 last = std::clamp<qint64>(std::llround(to * layout.sampleRate), first, frames);
    const QString working = ZNPartialTakeRecovery::workingPathFor(path);
    if (last > first && writeRange(source, layout, first, last, working) && QFile::rename(working, path))
        return true;
    QFile::remove(working);
    return false;
}

} // namespace

QStringList ZNPassTakes::fileLines(const QString& passTake, double firstLineTo, const std::vector<Line>& laterLines,
                                   QStringList* failures)
{
    QStringList written;
    if (laterLines.empty())
        return written;
    const QString passName = QFileInfo(passTake).fileName();
    const std::optional<ZNPcmTakeFile> layout = ZNPcmTakeFile::read(passTake);
    if (!layout) {
        *failures << passText("%1 is kept as one take of the pass's first line: only WAV and AIFF takes are cut into "
                              "lines.")
                         .arg(passName);
        return written;
    }
    const QDir folder = QFileInfo(passTake).dir();
    // The whole pass moves aside first: the first line's take takes its name.
    const QString whole = OTTakeRecorder::freePathFor(folder.filePath(kPassesFolder + QLatin1Char('/') + passName));
    const bool movedAside = folder.mkpath(kPassesFolder) && QFile::rename(passTake, whole);
    QFile source(movedAside ? whole : passTake);
    if (!source.open(QIODevice::ReadOnly)) {
        if (movedAside)
            QFile::rename(whole, passTake);
        *failures << passText("%1 is kept as one take of the pass's first line: it could not be read.").arg(passName);
        return written;
    }
    const qint64 frames = std::max<qint64>(0, source.size() - layout->soundStart) / layout->frameBytes;
    if (!movedAside || !cutTake(source, *layout, frames, 0.0, firstLineTo, passTake)) {
        if (movedAside)
            QFile::rename(whole, passTake);
        *failures << passText("%1 is kept as one take of the pass's first line: its part of the pass could not be "
                              "written.")
                         .arg(passName);
    }
    const QStringList parts = QFileInfo(passTake).completeBaseName().split(QLatin1Char('_'));
    const QDateTime time = parts.size() >= 4
                               ? QDateTime::fromString(parts[2] + QLatin1Char('_') + parts[3],
                                                       ZNDialogueRecordingFilenameResolver::takeStampFormat())
                               : QDateTime::currentDateTime();
    for (const Line& line : laterLines) {
        const QString path =
            OTTakeRecorder::freePathFor(folder.filePath(OTDialogueRecordingManager::takeFileName(line.baseName, time)));
        if (std::llround(line.from * layout->sampleRate) >= frames) {
            *failures << passText("The pass ended before %1 began.").arg(QFileInfo(path).fileName());
            continue;
        }
        if (!cutTake(source, *layout, frames, line.from, line.to, path)) {
            *failures << passText("%1 could not be written.").arg(QFileInfo(path).fileName());
            continue;
        }
        written << path;
    }
    return written;
}

} // namespace zn
