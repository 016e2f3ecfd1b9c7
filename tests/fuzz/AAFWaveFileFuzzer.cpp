// The header of a take's WAVE file as the AAF export reads it, before it copies the samples: a
// take written by another program, or cut short, must neither be read past its end nor place
// its samples outside the file.

#include "DialogueRecording/AAFExport/ZNAAFWaveFile.h"
#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    zn::ZNWaveHeader header;
    if (zn::loadWAVEHeader(bytes, header) == 0) {
        ZN_FUZZ_CHECK(header.formatFound && header.dataFound);
        ZN_FUZZ_CHECK(header.channels > 0 && header.sampleRate > 0 && header.bitsPerSample > 0);
        ZN_FUZZ_CHECK(header.dataOffset >= 20 && header.dataOffset <= bytes.size());
        ZN_FUZZ_CHECK(header.dataLength >= 0);
    }

    const QString path = zn::fuzz::writeScratchFile(QStringLiteral("take.wav"), bytes);
    zn::ZNError error;
    if (const auto essence = zn::waveEssenceOfFile(path, &error)) {
        ZN_FUZZ_CHECK(essence->bytesPerFrame > 0 && essence->frames >= 0);
        ZN_FUZZ_CHECK(essence->header.dataOffset + essence->frames * essence->bytesPerFrame <= bytes.size());
    } else {
        ZN_FUZZ_CHECK(!error.isNull());
    }
    zn::fuzz::settle();
    return 0;
}
