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
