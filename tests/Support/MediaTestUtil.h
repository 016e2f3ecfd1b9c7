#pragma once

// Media made at test time with the ffmpeg, sox and espeak-ng tools, in a temporary folder.

#include <QColor>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace zn::test {

inline bool hasTool(const QString& name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

// Skips the current test, with the reason, when a tool that makes its media is missing.
#define ZN_REQUIRE_TOOL(name)                                                                                          \
    do {                                                                                                               \
        if (!::zn::test::hasTool(QStringLiteral(name)))                                                                \
            GTEST_SKIP() << name << " is not installed; it makes this test's media";                                   \
    } while (false)

// Runs a tool with an argument list (no shell); fails the calling test when it does not succeed.
inline bool runTool(const QString& program, const QStringList& args, int timeoutMs = 300000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStandardPaths::findExecutable(program), args);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << ' ' << args.join(QLatin1Char(' ')).toStdString() << "\n"
                      << process.readAll().toStdString();
        return false;
    }
    return true;
}

// Runs a tool (no shell) and answers what it wrote to its standard output, which is a pipe: the
// tool cannot seek back to fill in lengths. Fails the calling test when the tool does not succeed.
inline std::optional<QByteArray> runToolToPipe(const QString& program, const QStringList& args, int timeoutMs = 300000)
{
    QProcess process;
    process.start(QStandardPaths::findExecutable(program), args);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << ' ' << args.join(QLatin1Char(' ')).toStdString() << "\n"
                      << process.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

// Where a sound first grows loud: the index of the first sample of at least a quarter of full
// scale (scale: full scale of the samples), or -1.
template <class Sample> qsizetype firstLoudSample(const Sample* samples, qsizetype count, double scale)
{
    for (qsizetype i = 0; i < count; ++i)
        if (std::abs(double(samples[i])) >= scale / 4)
            return i;
    return -1;
}

// The frame number a picture of MediaFolder::countingMovie shows, from one of its pixels.
inline int countingMovieFrameNumber(QRgb pixel)
{
    return int(std::lround(qGreen(pixel) * 219.0 / 255.0 / 2.0));
}

class MediaFolder {
public:
    QString path(const QString& fileName) const { return m_dir.filePath(fileName); }

    // ffmpeg -y <args> <file>; answers the file's path, or an empty string after a test failure.
    QString ffmpeg(const QString& fileName, const QStringList& args) const
    {
        const QString out = path(fileName);
        QStringList all{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"),
                        QStringLiteral("-y")};
        all << args << out;
        return runTool(QStringLiteral("ffmpeg"), all) ? out : QString();
    }

    // A sine of the given length (lavfi's sine source: amplitude 1/8 of full scale).
    QString sine(const QString& fileName, double seconds, int frequency = 440, int rate = 48000,
                 const QStringList& encoding = {}) const
    {
        QStringList args{
            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=frequency=%1:sample_rate=%2:duration=%3").arg(frequency).arg(rate).arg(seconds)};
        return ffmpeg(fileName, args + encoding);
    }

    // 4 s of 64 x 48 pictures at 25 a second whose frame n is grey with luma 16 + 2n (about 2.3
    // RGB levels apart), losslessly coded with B-frames and a key frame every 12 frames, so that
    // reordering and seeking both matter.
    QString countingMovie() const
    {
        return ffmpeg(QStringLiteral("counting.mp4"),
                      {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("color=black:size=64x48:rate=25:duration=4,format=yuv420p,"
                                      "geq=lum='16+2*N':cb=128:cr=128"),
                       QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-qp"), QStringLiteral("0"),
                       QStringLiteral("-g"), QStringLiteral("12"), QStringLiteral("-bf"), QStringLiteral("2"),
                       QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
    }

    // A movie whose sound starts apart from its picture, as other tools write them: 4 s of a test
    // pattern, and sound that is silent but for a 0.1 s burst of 1 kHz at 2.5 s on the picture's
    // clock (from its first frame). soundStart > 0: the sound starts that much after the picture
    // (ffmpeg's -itsoffset on the sound); < 0: before it (the picture copied in with -itsoffset,
    // which MP4 and QuickTime files keep as an edit list's empty edit). audio: its encoding.
    QString offsetSoundMovie(const QString& fileName, double soundStart, const QStringList& audio) const
    {
        const double burst = kOffsetSoundBurst - soundStart; // on the sound's own clock
        const QStringList sound{
            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("aevalsrc='if(between(t\\,%1\\,%2)\\,0.9*sin(2*PI*1000*t)\\,0)':s=48000:d=%3")
                .arg(burst)
                .arg(burst + 0.1)
                .arg(4.0 - soundStart)};
        const QStringList pattern{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                  QStringLiteral("testsrc=size=160x120:rate=25:duration=4")};
        const QStringList h264{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                               QStringLiteral("ultrafast")};
        const QStringList maps{QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"),
                               QStringLiteral("1:a")};
        if (soundStart >= 0)
            return ffmpeg(fileName, pattern + QStringList{QStringLiteral("-itsoffset"), QString::number(soundStart)} +
                                        sound + maps + h264 + audio);
        const QString picture = ffmpeg(QStringLiteral("picture-") + fileName + QStringLiteral(".mp4"), pattern + h264);
        if (picture.isEmpty())
            return {};
        return ffmpeg(fileName, QStringList{QStringLiteral("-itsoffset"), QString::number(-soundStart),
                                            QStringLiteral("-i"), picture} +
                                    sound + maps + QStringList{QStringLiteral("-c:v"), QStringLiteral("copy")} + audio);
    }
    static constexpr double kOffsetSoundBurst = 2.5;

    // Writes bytes to a file of the folder; answers its path, or an empty string.
    QString write(const QString& fileName, const QByteArray& bytes) const
    {
        QFile out(path(fileName));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return {};
        return out.fileName();
    }

    // Keeps the first fraction of a file's bytes, as a download or copy that stopped would.
    QString truncatedCopy(const QString& source, const QString& fileName, double fraction) const
    {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = in.readAll();
        return write(fileName, bytes.left(static_cast<qsizetype>(bytes.size() * fraction)));
    }

private:
    QTemporaryDir m_dir;
};

} // namespace zn::test
