// A take's working file as recovery finds it after a crash: linear PCM whose lengths were never
// written, or an MPEG-4 file cut inside a fragment. Recovery must neither read past the file nor
// make it longer; it writes only length fields (an MPEG-4 file it only cuts); a file it cannot
// repair stays exactly as it was, and a second pass changes nothing.

#include "DialogueRecording/ZNMp4TakeFile.h"
#include "DialogueRecording/ZNPcmTakeFile.h"
#include "DialogueRecording/ZNPcmTakeFileChunks.h"
#include "FuzzSupport.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where a repair may write in the original file: the container's size, the chunks' size fields
// and an AIFF COMM chunk's frame count, each inside its own chunk.
std::vector<std::pair<qint64, qint64>> lengthFields(const QByteArray& bytes)
{
    std::vector<std::pair<qint64, qint64>> fields{{4, 8}};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const std::optional<zn::ZNPcmTakeFileChunks::Kind> kind = zn::ZNPcmTakeFileChunks::kindOf(buffer);
    if (!kind)
        return fields;
    zn::ZNPcmTakeFileChunks chunks(buffer, *kind);
    while (const std::optional<zn::ZNPcmTakeFileChunks::Chunk> chunk = chunks.next()) {
        fields.emplace_back(chunk->at + 4, chunk->at + 8);
        if (chunk->id == "COMM" && chunk->size >= 18)
            fields.emplace_back(chunk->contentAt() + 2, chunk->contentAt() + 6);
    }
    return fields;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString pcm = zn::fuzz::writeScratchFile(QStringLiteral("take.wav"), bytes);
    if (zn::ZNPcmTakeFile::completeLengths(pcm)) {
        const QByteArray repaired = contents(pcm);
        ZN_FUZZ_CHECK(repaired.size() <= bytes.size());
        const std::vector<std::pair<qint64, qint64>> fields = lengthFields(bytes);
        for (qsizetype i = 0; i < repaired.size(); ++i)
            if (repaired[i] != bytes[i])
                ZN_FUZZ_CHECK(std::any_of(fields.begin(), fields.end(),
                                          [&](const auto& f) { return i >= f.first && i < f.second; }));
        const std::optional<zn::ZNPcmTakeFile> take = zn::ZNPcmTakeFile::read(pcm);
        ZN_FUZZ_CHECK(take && take->frameBytes > 0 && take->soundStart <= repaired.size() &&
                      take->soundStart + take->soundBytes <= repaired.size());
        ZN_FUZZ_CHECK(zn::ZNPcmTakeFile::completeLengths(pcm) && contents(pcm) == repaired);
    } else {
        ZN_FUZZ_CHECK(contents(pcm) == bytes);
    }
    const QString mp4 = zn::fuzz::writeScratchFile(QStringLiteral("take.m4a"), bytes);
    if (zn::ZNMp4TakeFile::keepWholeFragments(mp4)) {
        const QByteArray kept = contents(mp4);
        ZN_FUZZ_CHECK(kept.size() <= bytes.size() && bytes.startsWith(kept));
        ZN_FUZZ_CHECK(zn::ZNMp4TakeFile::keepWholeFragments(mp4) && contents(mp4) == kept);
    } else {
        ZN_FUZZ_CHECK(contents(mp4) == bytes);
    }
    zn::fuzz::settle();
    return 0;
}
