/*
 * Converts takes into mono integer WAVE files, several at a time. The settings come from JSON, and
 * isWritable limits them to what waveHeader and the sample loop can write. startTranscode runs
 * transcode for each request on a thread pool and gathers the failures once all are done. Each
 * conversion is written to a partial file beside its target and renamed only when complete, so the
 * target never holds a half-written one.
 */
#include "DialogueRecording/AudioTranscoder/ZNAAFAudioTranscoder.h"

#include "DialogueRecording/RecordingLog.h"
#include "Platform/Media/AudioTrackReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QThreadPool>
#include <QtEndian>

#include <cstdio>

// Stands outside the namespace because Q_INIT_RESOURCE declares a global function and does not
// work inside one.
static void initDialogueRecordingResources()
{
    Q_INIT_RESOURCE(DialogueRecording);
}

namespace zn {

namespace {

constexpr int kInvalidAudioFileFormat = 90900;

// Builds the plain 44-byte header: the RIFF head, a 16-byte fmt chunk and the head of the data
// chunk, whose samples follow directly.
QByteArray waveHeader(const ZNAAFEncodingSettings& s, quint32 dataBytes)
{
    // For 16-bit mono this is 1 * (16 / 8) = 2 bytes, and at 48000 Hz the byte rate below comes to
    // 96000.
    const quint16 blockAlign = quint16(s.numberOfChannels * (s.bit / 8));
    QByteArray header(44, '\0');
    char* h = header.data();
    memcpy(h, "RIFF", 4);
    // Counts what follows this field: 36 bytes of header, the samples and the pad byte of an odd
    // length. With 5 data bytes it is 36 + 5 + 1 = 42, while the data chunk's own size stays 5.
    qToLittleEndian<quint32>(36 + dataBytes + (dataBytes & 1), h + 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, h + 16);
    // Format tag 1 marks integer PCM, the one kind that loadWAVEHeader accepts.
    qToLittleEndian<quint16>(1, h + 20);
    qToLittleEndian<quint16>(quint16(s.numberOfChannels), h + 22);
    qToLittleEndian<quint32>(quint32(s.sampleRate), h + 24);
    qToLittleEndian<quint32>(quint32(s.sampleRate) * blockAlign, h + 28);
    qToLittleEndian<quint16>(blockAlign, h + 32);
    qToLittleEndian<quint16>(quint16(s.bit), h + 34);
    memcpy(h + 36, "data", 4);
    qToLittleEndian<quint32>(dataBytes, h + 40);
    return header;
}

bool failWith(ZNError* error, const QString& message)
{
    qCWarning(lcRecording) << message;
    return fail(error, ZNError(QString::fromLatin1(kZNErrorDomain), kInvalidAudioFileFormat, message));
}

} // namespace

QString ZNAudioTranscodeRequest::description() const
{
    return QStringLiteral("%1 -> %2").arg(sourceFileURL, QFileInfo(targetFileURL).fileName());
}

// Missing or mistyped values become false or 0, and unreadable JSON gives that for all of them.
// Such settings are caught by isWritable, since a bit depth, channel count or sample rate of 0 is
// refused there.
ZNAAFEncodingSettings ZNAAFEncodingSettings::fromJson(const QByteArray& json)
{
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    ZNAAFEncodingSettings s;
    s.bigEndian = o.value(QLatin1String("big_endian")).toBool();
    s.isFloat = o.value(QLatin1String("is_float")).toBool();
    s.bit = int(o.value(QLatin1String("bit")).toDouble());
    s.nonInterleaved = o.value(QLatin1String("non_interleaved")).toBool();
    s.sampleRate = int(o.value(QLatin1String("sample_rate")).toDouble());
    s.numberOfChannels = int(o.value(QLatin1String("number_of_channels")).toDouble());
    s.deleteAfterExport = o.value(QLatin1String("delete_after_export")).toBool();
    return s;
}

bool ZNAAFEncodingSettings::isWritable() const
{
    return !bigEndian && !isFloat && !nonInterleaved && (bit == 8 || bit == 16) && numberOfChannels == 1 &&
           sampleRate >= 8000 && sampleRate <= 192000;
}

std::optional<ZNAAFEncodingSettings> ZNAAFAudioTranscoder::bundledEncodingSettings()
{
    // Registers the compiled-in resources first; the ":/" path can be opened only after that.
    initDialogueRecordingResources();
    QFile file(QStringLiteral(":/DialogueRecording/AAFOutputSettings.json"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray json = file.readAll();
    // Without this check, JSON that is no object would come back as settings full of zeros instead
    // of as none.
    if (!QJsonDocument::fromJson(json).isObject())
        return std::nullopt;
    qCDebug(lcRecording) << "---------- Encoding settings found from the main bundle:" << json;
    return ZNAAFEncodingSettings::fromJson(json);
}

ZNError ZNAAFAudioTranscoder::lastError() const
{
    // The pool's threads set the error under the same mutex while a run is going on.
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

bool ZNAAFAudioTranscoder::transcode(const ZNAudioTranscodeRequest& request, const ZNAAFEncodingSettings& settings,
                                     ZNError* error)
{
    const QFileInfo source(request.sourceFileURL);
    const QFileInfo target(request.targetFileURL);
    if (!settings.isWritable())
        return failWith(error, QStringLiteral("Takes cannot be converted into %1-bit, %2-channel audio at %3 Hz.")
                                   .arg(settings.bit)
                                   .arg(settings.numberOfChannels)
                                   .arg(settings.sampleRate));
    // A conversion of an earlier export is good while the take has not changed since.
    if (target.exists() && source.exists() && target.lastModified() >= source.lastModified()) {
        qCDebug(lcRecording) << "---------- File exists at" << target.filePath();
        return true;
    }
    AudioOutputSettings decoded;
    decoded.bitDepth = settings.bit;
    decoded.numberOfChannels = settings.numberOfChannels;
    decoded.sampleRate = settings.sampleRate;
    Expected<std::unique_ptr<AudioTrackReader>> reader = AudioTrackReader::open(source.filePath(), -1, decoded);
    if (!reader)
        return failWith(
            error,
            QStringLiteral("%1 has no audio that can be read: %2").arg(source.fileName(), reader.error().message));
    // Being in the target's own folder keeps the final rename within one file system. For
    // a-output.wav the name is .a-output.wav.partial.
    const QString partial = target.dir().filePath(QStringLiteral(".%1.partial").arg(target.fileName()));
    QFile out(partial);
    // Callers build the message before the call, so errorString still describes the failed step
    // and not the close that follows.
    const auto abandon = [&](const QString& message) {
        out.close();
        QFile::remove(partial);
        return failWith(error, message);
    };
    // The sizes are not known yet, so a header with 0 data bytes holds the place and is
    // overwritten at the end.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(waveHeader(settings, 0)) != 44)
        return abandon(QStringLiteral("%1 cannot be written: %2").arg(partial, out.errorString()));
    qint64 dataBytes = 0;
    QByteArray buffer;
    for (;;) {
        buffer.clear();
        Expected<AudioTrackReader::Step> step = (*reader)->readNextBuffer(buffer);
        if (!step)
            return abandon(QStringLiteral("%1 cannot be decoded: %2").arg(source.fileName(), step.error().message));
        // Flipping the top bit moves the signed range up by 128: -128 becomes 0, 0 becomes 128 and
        // 127 becomes 255.
        if (settings.bit == 8) // WAVE's 8-bit samples are unsigned
            for (char& c : buffer)
                c = char(quint8(c) ^ 0x80);
        else if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian)
            qToLittleEndian<qint16>(buffer.constData(), buffer.size() / 2, buffer.data());
        // Written before atEnd is looked at, so that samples delivered with the last step are
        // kept.
        if (!buffer.isEmpty() && out.write(buffer) != buffer.size())
            return abandon(QStringLiteral("%1 cannot be written: %2").arg(partial, out.errorString()));
        dataBytes += buffer.size();
        if (step->atEnd)
            break;
    }
    // Keeps the RIFF size within 32 bits: the largest length allowed, 4294967251, gives 4294967288
    // with the 36 header bytes and the pad byte.
    if (dataBytes > qint64(0xffffffffLL) - 44)
        return abandon(QStringLiteral("%1 is too long for a WAVE file.").arg(source.fileName()));
    // RIFF chunks start at even offsets, so odd data gets a zero byte that dataBytes does not
    // count.
    if ((dataBytes & 1) && out.write("\0", 1) != 1)
        return abandon(QStringLiteral("%1 cannot be written: %2").arg(partial, out.errorString()));
    // The flush brings out errors of buffered writes while the conversion can still be abandoned.
    if (!out.seek(0) || out.write(waveHeader(settings, quint32(dataBytes))) != 44 || !out.flush())
        return abandon(QStringLiteral("%1 cannot be written: %2").arg(partial, out.errorString()));
    out.close();
    // An outdated conversion may already have the target's name; QFile::rename would refuse to
    // replace it.
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target.filePath()).constData()) != 0)
        return abandon(QStringLiteral("%1 cannot be replaced.").arg(target.filePath()));
    return true;
}

bool ZNAAFAudioTranscoder::startTranscode()
{
    if (!m_settings)
        loadEncodingSettings();
    {
        std::lock_guard lock(m_mutex);
        m_failed.clear();
        m_lastError = {};
    }
    // Neighbouring elements of a vector<bool> share storage, so the threads may set even different
    // ones only under the mutex.
    std::vector<bool> failed(m_requests.size(), false);
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    for (std::size_t i = 0; i < m_requests.size(); ++i)
        pool.start([this, i, &failed] {
            ZNError error;
            if (!transcode(m_requests[i], *m_settings, &error)) {
                std::lock_guard lock(m_mutex);
                failed[i] = true;
                m_lastError = error;
            }
        });
    // The tasks hold a reference to the local failed vector, so none may still be running when
    // this method returns.
    pool.waitForDone();
    // Going through the requests by index keeps the failed ones in request order, whichever
    // finished first. m_lastError, by contrast, belongs to the failure recorded last.
    for (std::size_t i = 0; i < m_requests.size(); ++i)
        if (failed[i])
            m_failed.push_back(m_requests[i]);
    return m_failed.empty();
}

} // namespace zn
