#pragma once

#include "Platform/ZNError.h"

#include <QByteArray>
#include <QString>

class QIODevice;

#include <cstdint>
#include <optional>

namespace zn {

// Status of loadWAVEHeader: 0 on success.
inline constexpr std::uint32_t kZNWaveNotIntegerPCM = 0x801200B0; // not RIFF/WAVE, or not integer PCM
inline constexpr std::uint32_t kZNWaveChunkNotFound = 0x801201F4; // no fmt or data chunk in the file

struct ZNWaveHeader {
    int bitsPerSample = 0;
    int channels = 0;
    int sampleRate = 0;
    bool formatFound = false;
    bool dataFound = false;
    std::int64_t dataOffset = 0; // of the samples, from the start of the file
    std::int64_t dataLength = 0; // in sample frames; 0 when the data chunk declares none
};

// Reads the fmt and data chunks of a WAVE file, stepping from chunk to chunk by their sizes
// through the whole of it, as far as its RIFF size says. Only integer PCM is accepted, also
// inside an extensible format chunk. Never reads past the bytes given.
std::uint32_t loadWAVEHeader(QIODevice& device, ZNWaveHeader& header);
std::uint32_t loadWAVEHeader(const QByteArray& bytes, ZNWaveHeader& header);

// Where a take's samples lie, checked against the file: frames never reach past its end, and a
// data chunk that declares no length (a take whose writing was cut short) runs to the end.
struct ZNWaveEssence {
    ZNWaveHeader header;
    std::int64_t frames = 0;
    int bytesPerFrame = 0;
};
std::optional<ZNWaveEssence> waveEssenceOfFile(const QString& path, ZNError* error);

} // namespace zn
