// Media files as the import reads them: the description of the file's tracks, then each audio
// track decoded to the waveform's format and the first one also to the detection's.

#include "FuzzSupport.h"
#include "Platform/Media/AudioTrackReader.h"
#include "Platform/Media/MediaAsset.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

bool isCount(double value)
{
    return std::isfinite(value) && value >= 0;
}

// A few bytes can declare a sampling rate of 1 Hz and so hours of output: enough is decoded to
// exercise every path, and the rest is cancelled.
constexpr double kSecondsDecoded = 20.0;

void decode(const QString& path, int trackID, const zn::AudioOutputSettings& settings)
{
    const auto samples = zn::readAudioTrack(path, trackID, settings, [](double seconds) {
        ZN_FUZZ_CHECK(isCount(seconds));
        return seconds < kSecondsDecoded;
    });
    if (samples)
        ZN_FUZZ_CHECK(samples->size() % (settings.bitDepth / 8) == 0);
    else
        ZN_FUZZ_CHECK(!samples.error().message.isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
    zn::fuzz::ensureApplication();
    // A neutral name: the content alone decides the container.
    const QString path =
        zn::fuzz::writeScratchFile(QStringLiteral("input.media"), QByteArrayView(data, static_cast<qsizetype>(size)));

    const auto description = zn::MediaAsset::describe(path);
    if (!description) {
        ZN_FUZZ_CHECK(!zn::readAudioTrack(path, -1, zn::AudioOutputSettings{}));
        return 0;
    }
    ZN_FUZZ_CHECK(isCount(description->duration));
    bool first = true;
    for (const zn::MediaAssetTrackPtr& track : description->tracks) {
        ZN_FUZZ_CHECK(isCount(track->timeRange.start) && isCount(track->timeRange.duration));
        if (!track->isAudio())
            continue;
        ZN_FUZZ_CHECK(isCount(track->sampleRate) && track->channelsPerFrame >= 0);
        decode(path, track->trackID, zn::AudioOutputSettings{});
        if (first)
            decode(path, track->trackID, zn::AudioOutputSettings{zn::fourCharCode("lpcm"), 16, false, 1, 16000.0});
        first = false;
    }
    zn::fuzz::settle();
    return 0;
}
