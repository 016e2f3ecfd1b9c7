// The audio thread of FFmpegPlayer (decoding, resampling and tempo into the ring) and the
// output's render callback that drains it.
#include "Platform/Media/Player/detail/FFmpegPlayerState.h"

#include <algorithm>

namespace zn {

using namespace playerdetail;

namespace {

// How far behind its schedule a play may fall before it catches up (1/100 s): less than the
// output's clock wavers would drop sound for nothing.
constexpr std::int64_t kSlipsPerSecond = 100;

} // namespace

void FFmpegPlayer::State::render(float* samples, qsizetype sampleFrames, const AudioOutput* from)
{
    inCallback = true;
    const std::size_t count = std::size_t(sampleFrames) * std::size_t(options.channelCount);
    std::size_t offset = 0;
    const float rate = playRate.load();
    const std::int64_t heard = from->renderingHostNanoseconds();
    const std::int64_t now = heard != 0 ? heard : HostClock::nowNanoseconds();
    mixHeardAt = now;
    // Ran dry while playing, the film's sound was heard late from there on, by as long as the
    // server played silence in its place, until caught up by an estimate: a break either way.
    const std::uint64_t underruns = from->underruns();
    if (from == underrunsOf && underruns != underrunsSeen && rate != 0.0f)
        ++soundBreaks;
    underrunsOf = from;
    underrunsSeen = underruns;
    if (!flushing.load() && rate != 0.0f && !waitingToPlay.load()) {
        const std::size_t channels = std::size_t(options.channelCount);
        if (const std::int64_t at = startHostNs.load(); at != 0) {
            const std::int64_t wait = at - now;
            const std::int64_t waitFrames = wait * options.sampleRate / 1000000000;
            if (waitFrames >= sampleFrames)
                offset = count; // the start lies beyond this period
            else {
                owedSamples = 0;
                scheduleConsumed = consumed.load();
                scheduleHostNs = at;
                if (waitFrames < 0) {
                    // The start time has passed: the clock jumps to where it would be by now.
                    owedSamples = std::size_t(-waitFrames) * channels;
                    consumed += -waitFrames;
                }
                offset = std::size_t(std::max<std::int64_t>(0, waitFrames)) * channels;
                startHostNs = 0;
                catchingUp = true;
            }
        } else if (scheduleHostNs != 0) {
            // The output fell behind its schedule (it ran dry on a loaded machine, and the server
            // played silence meanwhile) or the decoder did: every later sound would be heard that
            // much late, and a take recorded against it placed late. What is late is dropped.
            const std::int64_t due =
                scheduleConsumed + (now - scheduleHostNs) * options.sampleRate / 1000000000 - consumed.load();
            if (due > options.sampleRate / kSlipsPerSecond) {
                owedSamples += std::size_t(due) * channels;
                consumed += due;
                catchingUp = true;
                ++soundBreaks;
            }
        }
        std::fill(samples, samples + offset, 0.0f);
        consumedBeforePeriod = consumed.load();
        periodStartNs = now + std::int64_t(offset / channels) * 1000000000 / options.sampleRate;
        // On a play's schedule what is mixed in keeps it too, as the film does: the output's own
        // reckoning wavers by milliseconds from one period to the next.
        if (const std::int64_t at = scheduleHostNs.load(); at != 0)
            mixHeardAt =
                at + (consumedBeforePeriod.load() - std::int64_t(offset / channels) - scheduleConsumed.load()) *
                         1000000000 / options.sampleRate;
        if (owedSamples > 0)
            owedSamples -= ring.skip(owedSamples);
        const std::size_t wanted = offset < count ? count - offset : 0;
        const std::size_t got = owedSamples == 0 && wanted > 0 ? ring.read(samples + offset, wanted) : 0;
        consumed.fetch_add(std::int64_t(got / channels), std::memory_order_release);
        if (catchingUp && got < wanted) {
            // Not decoded yet: the clock keeps the host's schedule and the sound joins late.
            owedSamples += wanted - got;
            consumed += std::int64_t((wanted - got) / channels);
        } else if (got == wanted) {
            catchingUp = false;
        }
        const float g = muted.load() ? 0.0f : gain.load();
        for (std::size_t i = offset; i < offset + got; ++i)
            samples[i] *= g;
        offset += got;
    } else {
        catchingUp = false;
        scheduleHostNs = 0;
    }
    std::fill(samples + offset, samples + count, 0.0f); // paused, flushing or starved
    inCallback = false;
}

bool FFmpegPlayer::State::writeRing(const float* data, std::size_t count)
{
    while (count > 0) {
        const std::size_t written = ring.write(data, count);
        data += written;
        count -= written;
        if (written > 0)
            audioPrimed = true;
        if (count > 0) {
            // Until the output has taken about as much as is left: a handful of wake-ups a
            // second rather than one per few samples. A stop wakes it.
            const std::int64_t aheadFrames = std::int64_t(std::min(count, ring.capacity() / 4)) / options.channelCount;
            const std::int64_t ms = std::clamp<std::int64_t>(aheadFrames * 1000 / options.sampleRate, 2, 50);
            std::unique_lock lock(writerMutex);
            if (playRate.load() == 0.0f) // paused: nothing drains the ring until a start wakes it
                writerWake.wait(lock, [this] { return audioStopped() || playRate.load() != 0.0f; });
            else
                writerWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return audioStopped(); });
        }
        if (audioStopped())
            return false;
    }
    return !audioStopped();
}

void FFmpegPlayer::State::wakeWriter()
{
    {
        std::lock_guard lock(writerMutex);
    }
    writerWake.notify_all();
}

void FFmpegPlayer::State::audioLoop(double startSeconds, float runTempo)
{
    const int sr = options.sampleRate;
    const int channels = options.channelCount;
    const CompositionTrack* track = composition->firstTrack(MediaType::Audio);
    std::unique_ptr<TempoFilter> filter;
    if (runTempo != 1.0f) {
        filter = std::make_unique<TempoFilter>();
        if (!filter->open(runTempo, sr, channels))
            filter.reset();
    }
    std::vector<float> filtered;
    auto out = [&](const float* data, std::size_t sampleFrames) {
        if (!filter)
            return writeRing(data, sampleFrames * std::size_t(channels));
        filtered.clear();
        filter->process(data, int(sampleFrames), filtered);
        return writeRing(filtered.data(), filtered.size());
    };
    const std::vector<float> silence(std::size_t(1024 * channels), 0.0f);

    std::unique_ptr<SourceDecoder>& decoder = audioDecoder;
    ResamplerPtr resampler;
    std::vector<float> pending; // resampled, from pendingSrc on (source samples at sr)
    std::int64_t pendingSrc = -1;
    std::vector<float> convertedSamples(std::size_t(8192 * channels));
    bool decoderEnded = false;

    std::int64_t pos = std::llround(startSeconds * sr);
    while (!audioStopped()) {
        const CompositionTrack::Position at =
            track ? track->segmentAt(MediaTime(pos, sr)) : CompositionTrack::Position{};
        if (!at.segment) { // past the end: silence keeps the clock going
            if (!out(silence.data(), 1024))
                return;
            pos += 1024;
            continue;
        }
        const CompositionSegment& segment = *at.segment;
        const std::int64_t segStart = toSample(at.segmentStart, sr);
        const std::int64_t segEnd = toSample(at.segmentStart + segment.duration, sr);
        if (segEnd <= pos) { // a segment shorter than one sample
            pos = segEnd + (segEnd == pos ? 1 : 0);
            continue;
        }
        if (segment.empty || segment.source.kind == CompositionSource::Kind::Silence) {
            const std::int64_t n = std::min<std::int64_t>(1024, segEnd - pos);
            if (!out(silence.data(), std::size_t(n)))
                return;
            pos += n;
            continue;
        }
        const std::int64_t wantSrc = pos - segStart + toSample(segment.sourceStart, sr);
        const bool sameSource = decodes(decoder, segment.source);
        const bool continuous = sameSource && pendingSrc >= 0 && wantSrc >= pendingSrc &&
                                wantSrc <= pendingSrc + std::int64_t(pending.size() / std::size_t(channels)) + sr / 10;
        if (!continuous) {
            if (!sameSource && !openSource(decoder, segment.source))
                return;
            decoder->seek(double(wantSrc) / sr);
            AVCodecContext* c = decoder->codec();
            AVChannelLayout outLayout;
            av_channel_layout_default(&outLayout, channels);
            SwrContext* swr = nullptr;
            swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLT, sr, &c->ch_layout, c->sample_fmt, c->sample_rate,
                                0, nullptr);
            resampler.reset(swr);
            if (!swr || swr_init(swr) < 0) {
                fail(mediaError(MediaErrorCode::UnsupportedSettings,
                                QStringLiteral("Cannot resample %1").arg(segment.source.path)));
                return;
            }
            pending.clear();
            pendingSrc = -1;
            decoderEnded = false;
        }
        // Decode until the samples wanted are at hand.
        while (!decoderEnded && (pendingSrc < 0 || pendingSrc + std::int64_t(pending.size() / channels) <= wantSrc)) {
            if (audioStopped())
                return;
            ZNError error;
            AVFrame* frame = decoder->next(&error);
            if (!frame) {
                if (!error.message.isEmpty()) {
                    fail(error);
                    return;
                }
                decoderEnded = true;
                break;
            }
            const int capacity = swr_get_out_samples(resampler.get(), frame->nb_samples);
            if (std::size_t(capacity * channels) > convertedSamples.size())
                convertedSamples.resize(std::size_t(capacity * channels));
            uint8_t* outData[] = {reinterpret_cast<uint8_t*>(convertedSamples.data())};
            const int made = swr_convert(resampler.get(), outData, capacity,
                                         const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
            if (made <= 0)
                continue;
            if (pendingSrc < 0) {
                const double seconds = decoder->frameSeconds(frame);
                pendingSrc = std::isnan(seconds) ? wantSrc : std::llround(seconds * sr);
            }
            pending.insert(pending.end(), convertedSamples.begin(), convertedSamples.begin() + made * channels);
            // Keep only what lies at or after the sample wanted.
            if (pendingSrc < wantSrc) {
                const std::int64_t drop =
                    std::min<std::int64_t>(wantSrc - pendingSrc, std::int64_t(pending.size() / channels));
                pending.erase(pending.begin(), pending.begin() + drop * channels);
                pendingSrc += drop;
            }
        }
        const std::int64_t available = pendingSrc >= 0 && pendingSrc <= wantSrc
                                           ? std::int64_t(pending.size() / channels) - (wantSrc - pendingSrc)
                                           : 0;
        if (available <= 0) {
            // The file ends early (or has a hole): silence up to the segment's end.
            const std::int64_t n = std::min<std::int64_t>(1024, segEnd - pos);
            if (pendingSrc > wantSrc && !decoderEnded) {
                const std::int64_t gap = std::min(n, pendingSrc - wantSrc);
                if (!out(silence.data(), std::size_t(gap)))
                    return;
                pos += gap;
                continue;
            }
            if (!out(silence.data(), std::size_t(n)))
                return;
            pos += n;
            continue;
        }
        const std::int64_t skip = wantSrc - pendingSrc;
        const std::int64_t n = std::min<std::int64_t>({available, segEnd - pos, 4096});
        if (!out(pending.data() + skip * channels, std::size_t(n)))
            return;
        pending.erase(pending.begin(), pending.begin() + (skip + n) * channels);
        pendingSrc += skip + n;
        pos += n;
    }
}

} // namespace zn
