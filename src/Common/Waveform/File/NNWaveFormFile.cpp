/*
 * Decodes an audio file into raw sample bytes by passing the requested rate, or the shared
 * default, to the track reader; a failed read becomes an empty optional.
 */
#include "Common/Waveform/File/NNWaveFormFile.h"

#include "Common/Waveform/NNWaveFormHelper.h"
#include "Platform/Media/AudioTrackReader.h"

namespace zn {

std::optional<QByteArray> NNWaveformData(const QString& audioFilePath, double samplingRate)
{
    AudioOutputSettings settings;
    settings.sampleRate = samplingRate > 0 ? samplingRate : kNNWaveformDefaultSamplingRate;
    auto samples = readAudioTrack(audioFilePath, -1, settings);
    if (!samples)
        return std::nullopt;
    return std::move(*samples);
}

} // namespace zn
