/*
 * Cuts a pass over several lines into one take per line, and renames takes with a suffix. The pass
 * is read either as linear PCM, copied straight from disk, or as a compressed track decoded into
 * memory; both stand behind one source of frames, so the cutting code does not care which it has.
 * The pass moves into the passes folder before anything is cut, because the first line's take
 * needs its name. Each piece is written under a working name and renamed once whole. A line that
 * fails adds a text to the failures and the others go on.
 */
#include "DialogueRecording/ZNPassTakes.h"

#include "DialogueRecording/OTDialogueRecordingManager.h"
#include "DialogueRecording/OTTakeRecorder.h"
#include "DialogueRecording/RecordingLog.h"
#include "DialogueRecording/ZNDialogueRecordingFilenameResolver.h"
#include "DialogueRecording/ZNPartialTakeRecovery.h"
#include "DialogueRecording/ZNPcmTakeFile.h"
#include "Platform/Media/AudioTakeWriter.h"
#include "Platform/Media/AudioTrackReader.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace zn {

namespace {

QString passText(const char* text)
{
    return QCoreApplication::translate("ZNPassTakes", text);
}

// Copies frames [first, last) of source after the header into a new file at path.
bool writeRange(QFile& source, const ZNPcmTakeFile& layout, qint64 first, qint64 last, const QString& path)
{
    // The header is copied as it stands, so its length still speaks of the whole pass until
    // completeLengths sets it. For a 3 s pass at 48 kHz, 16-bit mono, with sound from byte 44,
    // frames 48000 to 96000 start at byte 44 + 96000 = 96044 and take 96000 bytes. The header
    // declares 288000, more than the new file holds, so completeLengths takes the length as unset
    // and writes 96000.
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || !source.seek(0) ||
        out.write(source.read(layout.soundStart)) != layout.soundStart ||
        !source.seek(layout.soundStart + first * layout.frameBytes))
        return false;
    // Copying by blocks of 1 MiB keeps memory use the same for a pass of any length.
    constexpr qint64 kBlock = 1 << 20;
    for (qint64 left = (last - first) * layout.frameBytes; left > 0;) {
        const QByteArray bytes = source.read(std::min(left, kBlock));
        // A source that ends before the range does counts as a failure, so no piece comes out
        // shorter than asked.
        if (bytes.isEmpty() || out.write(bytes) != bytes.size())
            return false;
        left -= bytes.size();
    }
    // Closing writes out what is still buffered; completeLengths opens the path anew and reckons
    // the frames from the file's size.
    out.close();
    return out.error() == QFileDevice::NoError && ZNPcmTakeFile::completeLengths(path);
}

// The pass as one source of frames, cut into takes of the same kind.
class PassSource {
public:
    virtual ~PassSource() = default;
    virtual double sampleRate() const = 0;
    virtual qint64 frames() const = 0;
    // Frames [first, last) as a take at path, whole once it answers true.
    virtual bool write(qint64 first, qint64 last, const QString& path) = 0;
};

// Holds references only: the open file and the layout must outlive it. Each write seeks for
// itself, so pieces can be cut in any order.
class PcmPass final : public PassSource {
public:
    PcmPass(QFile& file, const ZNPcmTakeFile& layout) : m_file(file), m_layout(layout) { }
    double sampleRate() const override { return m_layout.sampleRate; }
    qint64 frames() const override { return m_layout.frames(); }
    bool write(qint64 first, qint64 last, const QString& path) override
    {
        return writeRange(m_file, m_layout, first, last, path);
    }

private:
    QFile& m_file;
    const ZNPcmTakeFile& m_layout;
};

// A compressed pass is decoded once and its pieces encoded again in its own format.
class EncodedPass final : public PassSource {
public:
    // Takes the first decodable audio track with one channel and passes over the others. Null when
    // there is no such track or when reading it fails.
    static std::unique_ptr<EncodedPass> read(const QString& path)
    {
        const Expected<MediaAsset::Description> description = MediaAsset::describe(path);
        if (!description)
            return nullptr;
        for (const MediaAssetTrackPtr& track : description->tracks) {
            if (!track->isAudio() || !track->decodable || track->channelsPerFrame != 1)
                continue;
            AudioOutputSettings settings;
            // Must stay 16, as the bytes are read as qint16 below.
            settings.bitDepth = 16;
            settings.sampleRate = track->sampleRate;
            const Expected<QByteArray> pcm = readAudioTrack(path, track->trackID, settings);
            if (!pcm)
                return nullptr;
            auto pass = std::make_unique<EncodedPass>();
            pass->m_rate = int(track->sampleRate);
            // Any format but Apple Lossless is encoded again as AAC.
            pass->m_container = track->mediaSubType == fourCharCode("alac") ? AudioTakeWriter::Container::M4aLossless
                                                                            : AudioTakeWriter::Container::M4aAac;
            const auto* samples = reinterpret_cast<const qint16*>(pcm->constData());
            pass->m_samples.resize(std::size_t(pcm->size()) / sizeof(qint16));
            // Scales to -1.0 up to just under 1.0: -32768 becomes -1.0 and 16384 becomes 0.5.
            for (std::size_t i = 0; i < pass->m_samples.size(); ++i)
                pass->m_samples[i] = float(samples[i]) / 32768.0f;
            return pass;
        }
        return nullptr;
    }
    double sampleRate() const override { return m_rate; }
    qint64 frames() const override { return qint64(m_samples.size()); }
    // The range is not checked here: cutTake has already clamped it to frames(), which keeps the
    // pointer inside the samples.
    bool write(qint64 first, qint64 last, const QString& path) override
    {
        Expected<std::unique_ptr<AudioTakeWriter>> writer = AudioTakeWriter::open({path, m_container, m_rate, 1});
        return writer && (*writer)->write(m_samples.data() + first, last - first) && (*writer)->finish(nullptr);
    }

private:
    int m_rate = 0;
    AudioTakeWriter::Container m_container = AudioTakeWriter::Container::M4aAac;
    std::vector<float> m_samples;
};

// Writes the frames from..to of the pass as a take at path, under a working name until whole, so
// that nothing half written is ever taken for a take.
bool cutTake(PassSource& pass, double from, double to, const QString& path)
{
    // Seconds become frames clamped to the pass. At 48 kHz in a 5 s pass, 1.5 to 9.0 gives frames
    // 72000 to 240000. The end is never below the start, so a reversed range comes out empty and
    // is refused below.
    const qint64 first = std::clamp<qint64>(std::llround(from * pass.sampleRate()), 0, pass.frames());
    const qint64 last = std::clamp<qint64>(std::llround(to * pass.sampleRate()), first, pass.frames());
    const QString working = ZNPartialTakeRecovery::workingPathFor(path);
    // QFile::rename does not replace an existing file, so the path must be free by now; for the
    // first line that means the pass has been moved aside.
    if (last > first && pass.write(first, last, working) && QFile::rename(working, path))
        return true;
    QFile::remove(working);
    return false;
}

} // namespace

QString ZNPassTakes::mark(const QString& take, const QString& suffix)
{
    // completeBaseName cuts at the last dot only, so "a.b.wav" with the suffix "X" asks for
    // "a.b_X.wav".
    const QFileInfo info(take);
    const QString marked = OTTakeRecorder::freePathFor(
        info.dir().filePath(QStringLiteral("%1_%2.%3").arg(info.completeBaseName(), suffix, info.suffix())));
    if (QFile::rename(take, marked))
        return marked;
    qCWarning(lcRecording) << "The take could not be named" << marked;
    return take;
}

QStringList ZNPassTakes::fileLines(const QString& passTake, double firstLineTo, const std::vector<Line>& laterLines,
                                   QStringList* failures)
{
    QStringList written;
    if (laterLines.empty())
        return written;
    const QString passName = QFileInfo(passTake).fileName();
    const std::optional<ZNPcmTakeFile> layout = ZNPcmTakeFile::read(passTake);
    // Decoding is tried only when the file has no PCM layout, so one of the two is set past the
    // check below.
    std::unique_ptr<EncodedPass> encoded = layout ? nullptr : EncodedPass::read(passTake);
    if (!layout && !encoded) {
        *failures << passText("%1 is kept as one take of the pass's first line: its sound could not be read, or it "
                              "has more than one channel.")
                         .arg(passName);
        return written;
    }
    const QDir folder = QFileInfo(passTake).dir();
    // The whole pass moves aside first: the first line's take takes its name.
    const QString whole = OTTakeRecorder::freePathFor(folder.filePath(kPassesFolder + QLatin1Char('/') + passName));
    const bool movedAside = folder.mkpath(kPassesFolder) && QFile::rename(passTake, whole);
    // Opened under whichever name the pass now has. A compressed pass does not need it, since its
    // samples are already in memory.
    QFile source(movedAside ? whole : passTake);
    if (layout && !source.open(QIODevice::ReadOnly)) {
        if (movedAside)
            QFile::rename(whole, passTake);
        *failures << passText("%1 is kept as one take of the pass's first line: it could not be read.").arg(passName);
        return written;
    }
    // Optional because it can only be built with a layout; declared after source and layout, it
    // goes before them.
    std::optional<PcmPass> pcm;
    if (layout)
        pcm.emplace(source, *layout);
    PassSource& pass = layout ? static_cast<PassSource&>(*pcm) : *encoded;
    // Without the move the first cut is not even tried, as the pass still sits at that path. If
    // the cut fails, the pass gets its old name back and stays whole as the first line's take. The
    // later lines are still cut: the open file or the decoded samples stay readable through the
    // rename.
    if (!movedAside || !cutTake(pass, 0.0, firstLineTo, passTake)) {
        if (movedAside)
            QFile::rename(whole, passTake);
        *failures << passText("%1 is kept as one take of the pass's first line: its part of the pass could not be "
                              "written.")
                         .arg(passName);
    }
    // The pass's time is the third and fourth parts of its name, so that "a_b_c_d" yields "c_d" to
    // parse. With fewer than four parts the current time stands in.
    const QStringList parts = QFileInfo(passTake).completeBaseName().split(QLatin1Char('_'));
    const QDateTime time = parts.size() >= 4
                               ? QDateTime::fromString(parts[2] + QLatin1Char('_') + parts[3],
                                                       ZNDialogueRecordingFilenameResolver::takeStampFormat())
                               : QDateTime::currentDateTime();
    for (const Line& line : laterLines) {
        // Settled before the checks, so that the failure texts can name the take that is missing.
        const QString path = OTTakeRecorder::freePathFor(
            folder.filePath(OTDialogueRecordingManager::takeFileName(line.baseName, time, line.suffix)));
        // A start at or past the last frame is told apart from a failed write: in a 5 s pass at 48
        // kHz, 5.0 s is frame 240000 of 240000 and has no sound. A line that only ends past the
        // pass gets what there is.
        if (std::llround(line.from * pass.sampleRate()) >= pass.frames()) {
            *failures << passText("The pass ended before %1 began.").arg(QFileInfo(path).fileName());
            continue;
        }
        if (!cutTake(pass, line.from, line.to, path)) {
            *failures << passText("%1 could not be written.").arg(QFileInfo(path).fileName());
            continue;
        }
        written << path;
    }
    return written;
}

} // namespace zn
