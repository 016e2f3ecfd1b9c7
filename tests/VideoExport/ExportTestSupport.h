#pragma once

#include "Support/MediaTestUtil.h"
#include "Support/TestUtil.h"
#include "VideoExport/ZNExportSource.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace zn::test {

// Draws every frame in one grey level: the source frame index of its time at 25 fps, × 4, so
// the movie's frames tell which source time each shows.
class GreyLevelRenderer final : public ZNMovieFrameRenderer {
public:
    bool prepareWithOutputSize(QSize size) override
    {
        prepared = size;
        return prepareSucceeds;
    }
    bool isReady() const override { return ready; }
    bool seekToTime(double) override { return true; }
    bool renderFrameAt(double seconds, uchar* bgra, int bytesPerRow) override
    {
        if (failAt >= 0 && seconds >= failAt)
            return false;
        if (delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        const int grey = int(std::lround(seconds * 25.0)) * 4;
        for (int y = 0; y < prepared.height(); ++y)
            for (int x = 0; x < prepared.width() * 4; ++x)
                bgra[y * bytesPerRow + x] = (x % 4 == 3) ? 255 : uchar(std::min(grey, 255));
        ++rendered;
        return true;
    }
    void unloadResources() override { unloaded = true; }

    QSize prepared;
    bool prepareSucceeds = true;
    double failAt = -1.0;
    int delayMs = 0;
    std::atomic_bool ready{true};
    std::atomic_int rendered{0};
    std::atomic_bool unloaded{false};
};

inline bool nearColour(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Pixels of the frame farther than the tolerance from the other image's (or from one colour).
inline int differingPixels(const QImage& frame, const QImage* other, QRgb colour, int tolerance)
{
    int count = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (!nearColour(frame.pixel(x, y), other ? other->pixel(x, y) : colour, tolerance))
                ++count;
    return count;
}

// One stream's properties from ffprobe (first stream of the given type: "v" or "a").
inline QJsonObject probeStream(const QString& path, const QString& type, bool countFrames = false)
{
    QStringList args{QStringLiteral("-v"),
                     QStringLiteral("error"),
                     QStringLiteral("-select_streams"),
                     type,
                     QStringLiteral("-show_streams"),
                     QStringLiteral("-of"),
                     QStringLiteral("json")};
    if (countFrames)
        args << QStringLiteral("-count_frames");
    args << path;
    const auto out = runToolToPipe(QStringLiteral("ffprobe"), args);
    if (!out)
        return {};
    const QJsonArray streams = QJsonDocument::fromJson(*out).object().value(QStringLiteral("streams")).toArray();
    return streams.isEmpty() ? QJsonObject() : streams.first().toObject();
}

inline QString probeFormatName(const QString& path)
{
    const auto out = runToolToPipe(QStringLiteral("ffprobe"),
                                   {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_format"),
                                    QStringLiteral("-of"), QStringLiteral("json"), path});
    return out ? QJsonDocument::fromJson(*out)
                     .object()
                     .value(QStringLiteral("format"))
                     .toObject()
                     .value(QStringLiteral("format_name"))
                     .toString()
               : QString();
}

// The mean grey of every frame of a movie of the given size, one value each.
// The file's first audio track as 8 kHz mono 16-bit samples, from the time 0 of the file: where a
// track starts later (an edit list's empty edit), silence first, as a player would play it.
inline std::vector<qint16> soundFromFilesStart(const QString& path)
{
    const std::optional<QByteArray> pcm =
        runToolToPipe(QStringLiteral("ffmpeg"), {"-v", "error", "-nostdin", "-i", path, "-map", "0:a:0", "-af",
                                                 "aresample=8000:first_pts=0", "-ac", "1", "-f", "s16le", "-"});
    if (!pcm)
        return {};
    std::vector<qint16> samples(size_t(pcm->size() / 2));
    std::memcpy(samples.data(), pcm->constData(), samples.size() * 2);
    return samples;
}

inline std::vector<int> frameGreyLevels(const QString& path, QSize size)
{
    const QByteArray pixels =
        runToolToPipe(QStringLiteral("ffmpeg"),
                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-i"),
                       path, QStringLiteral("-pix_fmt"), QStringLiteral("gray"), QStringLiteral("-f"),
                       QStringLiteral("rawvideo"), QStringLiteral("-")})
            .value_or(QByteArray());
    const qsizetype frameBytes = qsizetype(size.width()) * size.height();
    std::vector<int> levels;
    for (qsizetype at = 0; frameBytes > 0 && at + frameBytes <= pixels.size(); at += frameBytes) {
        qint64 sum = 0;
        for (qsizetype i = 0; i < frameBytes; ++i)
            sum += quint8(pixels[at + i]);
        levels.push_back(int(sum / frameBytes));
    }
    return levels;
}

struct TaskOutcome {
    bool finished = false;
    bool success = false;
    ZNError error;
};

} // namespace zn::test
