// How a take is started on the transport's play, and filed under its lines when it ends.

#include "DialogueRecording/ZNLocalRecordingManager.h"

#include "DialogueRecording/OTDialogueRecordingManager.h"
#include "DialogueRecording/RecordingLog.h"
#include "DialogueRecording/ZNStrandedTakes.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/AppPaths.h"
#include "Playback/ZNPlaybackNotifications.h"
#include "Platform/UserDefaults.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace zn {

std::vector<ZNPassTakes::Line> ZNLocalRecordingManager::laterLinesOfPass(ZNSpokenLine* first, const QString& extension,
                                                                         double* firstLineTo,
                                                                         std::vector<ZNFilmedLine*>* taken) const
{
    std::vector<ZNPassTakes::Line> lines;
    ZNFilmedLine* firstLine = first ? first->filmedLine() : nullptr;
    if (!firstLine)
        return lines;
    taken->push_back(firstLine);
    const double start = firstLine->startTime();
    std::vector<ZNFilmedLine*> pass{firstLine};
    for (ZNFilmedLine* line : m_document->selectedFilmedLines())
        if (line != firstLine && line->startTime() >= start)
            pass.push_back(line);
    // A line's post-roll stops where the next line of the pass begins: that line has its own take,
    // and a mix of the takes would play it twice.
    const double postroll = m_defaults.doubleForKey(QStringLiteral("zn_local_rec_postroll")) * 0.001;
    const auto endOf = [&](const ZNFilmedLine* line) {
        double to = line->end() + postroll;
        for (const ZNFilmedLine* other : pass)
            if (other != line && other->startTime() >= line->end())
                to = std::min(to, other->startTime());
        return to - start;
    };
    *firstLineTo = endOf(firstLine);
    for (ZNFilmedLine* line : pass)
        if (line != firstLine)
            if (const std::optional<QString> base = takeBaseName(line->currentlyDefaultSpokenLine(), extension)) {
                lines.push_back({*base, line->startTime() - start, endOf(line)});
                taken->push_back(line);
            }
    return lines;
}

void ZNLocalRecordingManager::markLinesDone(const ArmedTake& take, const std::vector<bool>& whole,
                                            const QStringList& laterTakes) const
{
    for (std::size_t i = 0; i < take.lines.size(); ++i) {
        ZNFilmedLine* line = take.lines[i];
        // A later line's take is named after it: "<its base name>_<time>".
        const bool written = i == 0 || std::any_of(laterTakes.begin(), laterTakes.end(), [&](const QString& path) {
                                 return QFileInfo(path).fileName().startsWith(
                                     QFileInfo(take.laterLines[i - 1].baseName).completeBaseName() + QLatin1Char('_'));
                             });
        if (!whole[i] || !written || line->isDeleted())
            continue;
        qCInfo(lcRecording) << "Done" << line->uuid().value_or(QString());
        line->setIsDone(true);
        line->donePropertyDidChange();
    }
}

void ZNLocalRecordingManager::fileTake(const ArmedTake& take, bool success, QString path, const ZNError& error)
{
    // A frame's rounding is no part of a line missed.
    constexpr double kLeeway = 0.001;
    const double length = m_engine.recordedDuration();
    // A take stands where it was spoken while the film's sound and the capture each kept to their
    // own sample clock: where either broke (the film ran dry or skipped to catch up, the capture lost
    // sound), the take says so, and its lines are not done.
    const bool parted = m_engine.recordedWithLoss() || m_document->filmSoundBreaks() != take.filmBreaks;
    if (parted && !path.isEmpty())
        qCWarning(lcRecording) << "The film's sound or the capture broke during the take" << path;
    // Stopped by hand or at its end, a take holds a line whole once its words were recorded (its
    // post-roll is the user's to cut); a take whose sound was lost, once all of its part was.
    std::vector<bool> whole;
    for (std::size_t i = 0; i < take.lines.size(); ++i) {
        const double needed = success ? take.wordsEnd[i] : i == 0 ? take.firstLineTo : take.laterLines[i - 1].to;
        whole.push_back(length + kLeeway >= needed);
    }
    // The lines a take stopped before were not recorded; only one that ran its whole length and
    // still missed a line is told.
    const bool ranItsLength = success && take.duration > 0.0 && length + kLeeway >= take.duration;
    std::vector<ZNPassTakes::Line> laterLines;
    for (std::size_t i = 0; i < take.laterLines.size(); ++i) {
        ZNPassTakes::Line line = take.laterLines[i];
        if (!ranItsLength && line.from + kLeeway >= length)
            continue;
        if (!whole[i + 1])
            line.suffix = ZNPassTakes::kIncompleteSuffix;
        else if (parted)
            line.suffix = ZNPassTakes::kOutOfSyncSuffix;
        laterLines.push_back(line);
    }
    QStringList laterTakes;
    if (!path.isEmpty() && !laterLines.empty()) {
        QStringList failures;
        laterTakes = ZNPassTakes::fileLines(path, take.firstLineTo, laterLines, &failures);
        if (!failures.isEmpty()) {
            qCWarning(lcRecording) << failures;
            presentError(tr("Some lines of the pass have no take of their own"),
                         ZNError(QStringLiteral("com.oltodigital.zarnel"), 99996, failures.join(QLatin1Char('\n'))));
        }
    }
    if (!path.isEmpty() && !whole.empty() && !whole.front())
        path = ZNPassTakes::markIncomplete(path);
    else if (!path.isEmpty() && parted)
        path = ZNPassTakes::mark(path, ZNPassTakes::kOutOfSyncSuffix);
    // The take's entry is written at once: a crash later loses nothing of it.
    if (!path.isEmpty()) {
        if (m_bookkeeping.folder() != QFileInfo(path).absolutePath())
            loadRecordingFileInformation();
        syncRecordingFileInformation();
        m_bookkeeping.save();
    }
    if (success && !path.isEmpty() && !m_closed && !parted)
        markLinesDone(take, whole, laterTakes);
    if (!success) {
        qCWarning(lcRecording) << "Failed" << path << error.message;
        emit takeFailed(error);
        stopRecording();
    } else if (m_takePlayRunning) {
        QTimer::singleShot(kPlayAfterTakeMs, this, [this, alive = std::weak_ptr(m_alive), play = m_takePlays] {
            if (alive.lock() && m_takePlayRunning && m_takePlays == play && !m_engine.isRecording()) {
                qCInfo(lcRecording) << "The take's play went on past the take: stopped";
                m_document->stopTransport();
            }
        });
    }
    refreshWindow();
}

void ZNLocalRecordingManager::startArmedTake()
{
    ArmedTake take = *m_armedTake;
    m_armedTake.reset();
    take.filmBreaks = m_document->filmSoundBreaks();
    ++m_takePlays;
    m_takePlayRunning = true;
    m_engine.setWorkingDirectoryPath(take.folder);
    auto completion = [this, alive = std::weak_ptr(m_alive), take](bool success, const QString& path,
                                                                   const ZNError& error) {
        if (alive.lock())
            fileTake(take, success, path, error);
    };
    const QString path = m_engine.nextTakeFullFilepath(take.baseName);
    if (const ZNRecordingFolderOwner owner = m_document->folderOwner(); owner.filePath.isEmpty()) {
        m_markedUntitledKey = owner.untitledKey;
        ZNStrandedTakes::standard().mark(owner.untitledKey, take.folder);
    }
    m_takeLineStart.reset();
    if (take.startHostTime) {
        m_takeLineStart = take.lineStart;
        m_takeStartHostTime = *take.startHostTime;
        m_engine.startRecordingAt(path, m_engine.currentCodecSettings(), *take.startHostTime, take.duration,
                                  std::move(completion));
        m_takeStartWatch.start();
    } else {
        m_engine.startRecording(path, m_engine.currentCodecSettings(), take.delay, take.duration,
                                std::move(completion));
    }
    refreshWindow();
}

void ZNLocalRecordingManager::followFilmsStart()
{
    // The film's start is settled once its first sound is out: a second past the take's start
    // there is nothing more to follow.
    constexpr std::int64_t kFollowedForNs = 1'000'000'000;
    // Within this the start is where it was: rounding, no move.
    constexpr std::int64_t kSameStartNs = 100'000;
    if (!m_engine.isRecording() || !m_takeLineStart ||
        HostClock::nowNanoseconds() > m_takeStartHostTime + kFollowedForNs) {
        m_takeStartWatch.stop();
        return;
    }
    const std::optional<std::int64_t> heard = m_document->filmSoundHostTimeOf(*m_takeLineStart);
    if (!heard || std::abs(*heard - m_takeStartHostTime) <= kSameStartNs)
        return;
    qCInfo(lcRecording) << "The film starts" << double(*heard - m_takeStartHostTime) / 1e6
                        << "ms later than reserved: the take follows it";
    m_takeStartHostTime = *heard;
    m_engine.moveTakeStart(*heard);
}

std::optional<double> ZNLocalRecordingManager::takeLengthAt(const Notification& stopped) const
{
    // A play that ran to the end it was given ends the take there, as far from the line's start
    // as the film went: the player's clock that stopped it may run a few milliseconds ahead of
    // the schedule the take keeps to, which would cut the take short of its post-roll.
    const QVariant stopTime = stopped.userInfo.value(QString::fromLatin1(kZNTimelinePlayerStopTimeKey));
    if (!m_takeLineStart || !stopTime.isValid())
        return std::nullopt;
    return stopTime.toDouble() - *m_takeLineStart;
}

} // namespace zn
