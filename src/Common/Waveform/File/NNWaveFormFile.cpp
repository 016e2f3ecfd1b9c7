#include "Common/Waveform/File/NNWaveFormFile.h"

#include "Platform/Media/AudioTrackReader.h"

namespace zn {

std::optional<QByteArray> NNWaveformData(const QString& audioFilePath, double samplingRate)
{
    AudioOutputSettings settings;
    settings.sampleRate = samplingRate > 0 ? samplingRate : 8000.0;
    auto samples = readAudioTrack(audioFilePath, -1, settings);
    if (!samples)
        return std::nullopt;
    return std::move(*samples);
}

} // namespace zn
