// A take's working file as recovery finds it after a crash: linear PCM whose lengths were never
// written, or an MPEG-4 file cut inside a fragment. Recovery must neither read past the file nor
// make it longer, and a file it makes whole keeps whole on a second pass.

#include "DialogueRecording/ZNMp4TakeFile.h"
#include "DialogueRecording/ZNPcmTakeFile.h"
#include "FuzzSupport.h"

#include <QFileInfo>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString pcm = zn::fuzz::writeScratchFile(QStringLiteral("take.wav"), bytes);
    if (zn::ZNPcmTakeFile::completeLengths(pcm)) {
        ZN_FUZZ_CHECK(QFileInfo(pcm).size() <= bytes.size());
        const std::optional<zn::ZNPcmTakeFile> take = zn::ZNPcmTakeFile::read(pcm);
        ZN_FUZZ_CHECK(take && take->frameBytes > 0 && take->soundStart <= QFileInfo(pcm).size());
    }
    const QString mp4 = zn::fuzz::writeScratchFile(QStringLiteral("take.m4a"), bytes);
    if (zn::ZNMp4TakeFile::keepWholeFragments(mp4)) {
        const qint64 kept = QFileInfo(mp4).size();
        ZN_FUZZ_CHECK(kept <= bytes.size());
        ZN_FUZZ_CHECK(zn::ZNMp4TakeFile::keepWholeFragments(mp4) && QFileInfo(mp4).size() == kept);
    }
    zn::fuzz::settle();
    return 0;
}
