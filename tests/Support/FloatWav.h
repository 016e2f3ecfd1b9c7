#pragma once

// The samples of a 32-bit float WAV file with the plain 44-byte header, as PacedAudioOutput
// writes them.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstring>
#include <vector>

namespace zn::test {

// Empty when the file cannot be read.
inline std::vector<float> readFloatWav(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 44)
        return {};
    std::vector<float> samples(std::size_t(bytes.size() - 44) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData() + 44, samples.size() * sizeof(float));
    return samples;
}

} // namespace zn::test
