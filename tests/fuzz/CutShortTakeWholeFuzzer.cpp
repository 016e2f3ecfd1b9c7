// An AAC take's working file as recovery finds it after a crash, taken the whole way: cut after its
// last whole fragment, then copied into one piece that skips the encoder's priming. A file that is
// no AAC take, or whose copy fails, stays exactly as the cut left it; one that is copied reads back
// as a single AAC track of sound; no copy is ever left beside it.

#include "DialogueRecording/ZNMp4TakeFile.h"
#include "FuzzSupport.h"
#include "Platform/Media/AudioTakeWriter.h"
#include "Platform/Media/MediaAsset.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstddef>
#include <cstdint>

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    av_log_set_level(AV_LOG_QUIET); // each mutant's complaints would fill the test's output
    zn::fuzz::ensureApplication();
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = zn::fuzz::writeScratchFile(QStringLiteral(".partial-L_fr_2021-03-04_15-05-06.m4a"), bytes);
    const QDir folder = QFileInfo(path).dir();
    const QStringList before = folder.entryList(QDir::Files | QDir::Hidden);
    if (!zn::ZNMp4TakeFile::keepWholeFragments(path))
        return 0;
    const QByteArray kept = contents(path);
    zn::ZNError error;
    if (zn::AudioTakeWriter::storeCutShortTakeWhole(path, &error)) {
        if (contents(path) != kept) {
            const auto description = zn::MediaAsset::describe(path);
            ZN_FUZZ_CHECK(description && description->tracks.size() == 1);
            const zn::MediaAssetTrackPtr& track = description->tracks.front();
            ZN_FUZZ_CHECK(track->isAudio() && track->codecName == QLatin1String("aac") && track->sampleRate > 0);
        }
    } else {
        ZN_FUZZ_CHECK(!error.message.isEmpty());
        ZN_FUZZ_CHECK(contents(path) == kept);
    }
    ZN_FUZZ_CHECK(folder.entryList(QDir::Files | QDir::Hidden) == before);
    zn::fuzz::settle();
    return 0;
}
