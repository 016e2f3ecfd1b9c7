/*
 * Plays a stretch of 16 kHz samples through an audio output and derives the position from the
 * number of frames rendered. The output pulls its data through a callback that shares a Feed with
 * the player: the callback advances the counter, and the main thread reads it. Stopping either
 * cuts the output off or moves it to m_draining, where it runs on until a timer ends it. With no
 * feed, the position is the last one noted.
 */
#include "VoiceRecognition/UI/ZNAutoDetectionBlockPlayer.h"

#include "Common/Tone/ZNToneGenerator.h"
#include "Platform/Audio/AudioOutput.h"
#include "Platform/PartRegistry.h"
#include "VoiceRecognition/VoiceRecognitionLog.h"

#include <QtEndian>

namespace zn {

namespace {

constexpr int kSampleRate = 16000;
constexpr int kTickMilliseconds = 33;
// Longer than any device's queue: what was queued when the end was reached is heard.
constexpr int kDrainMilliseconds = 2000;

std::unique_ptr<AudioOutput> outputOnApplicationDevice()
{
    // Without a device the output renders only when pulled: the position would never move and
    // the block would play for ever.
    if (AudioOutput::availableDevices().empty()) {
        qCWarning(lcVoiceRecognition) << "Block preview: this machine has no audio output device";
        return nullptr;
    }
    std::optional<QByteArray> device;
    // Without a selector, or without a choice from it, an empty device id is passed on.
    if (const ZNToneGenerator::DeviceSelector selector = part(kZNToneDeviceSelector))
        device = selector();
    return AudioOutput::create(device.value_or(QByteArray()));
}

} // namespace

// What the render thread reads: the samples (shared, never written) and how many output frames
// it has rendered.
struct ZNAutoDetectionBlockPlayer::Feed {
    QByteArray samples;
    qint64 first = 0;
    int outputRate = kSampleRate;
    std::atomic<qint64> rendered{0};

    // Turns a count of output frames into a place in the 16 kHz samples. With first at 16000 and
    // output at 48000 Hz, 48 frames lead to 16000 + 48 * 16000 / 48000 = 16016, and one frame to
    // about 16000.33.
    double sourceFrame(qint64 outputFrames) const
    {
        return double(first) + double(outputFrames) * kSampleRate / outputRate;
    }
};

ZNAutoDetectionBlockPlayer::ZNAutoDetectionBlockPlayer(OutputFactory factory, QObject* parent)
    : QObject(parent), m_factory(factory ? std::move(factory) : OutputFactory(outputOnApplicationDevice))
{
    m_ticker.setInterval(kTickMilliseconds);
    m_drain.setSingleShot(true);
    m_drain.setInterval(kDrainMilliseconds);
    connect(&m_drain, &QTimer::timeout, this, [this] {
        if (m_draining)
            m_draining->stop();
        m_draining.reset();
    });
    // Ticks only report. They do not stop playback at the end of the block; whoever listens has to
    // do that.
    connect(&m_ticker, &QTimer::timeout, this, [this] {
        m_lastPosition = position();
        emit positionChanged(m_lastPosition);
    });
}

ZNAutoDetectionBlockPlayer::~ZNAutoDetectionBlockPlayer()
{
    pause();
}

bool ZNAutoDetectionBlockPlayer::playFrom(const QByteArray& samples, double start, double end)
{
    // Ends both a running output and a draining one, so two blocks are not heard over each other.
    pause();
    std::unique_ptr<AudioOutput> output = m_factory();
    if (!output)
        return false;
    std::shared_ptr<Feed> feed;
    // Devices that refuse 16 kHz get the same samples interpolated at 48 kHz.
    for (const int rate : {kSampleRate, 48000}) {
        // Each attempt gets its own feed, so the counter starts at 0 and a callback left from a
        // refused start cannot touch it.
        feed = std::make_shared<Feed>();
        feed->samples = samples;
        feed->first = std::max<qint64>(0, qint64(start * kSampleRate));
        feed->outputRate = rate;
        // Samples are two bytes wide. The limit is the smaller of what the data holds and what end
        // allows: an end of 2.5 s permits 40000 samples, and a negative end none.
        const qint64 count = std::min<qint64>(samples.size() / 2, qint64(std::max(0.0, end) * kSampleRate));
        // The callback owns a share of the feed, so the samples stay alive as long as the output
        // can still call it, even after m_feed is reset.
        auto render = [feed, count](float* out, qsizetype frames) {
            const auto* bytes = reinterpret_cast<const uchar*>(feed->samples.constData());
            auto sample = [&](qint64 i) {
                // Past the limit the callback yields silence. Dividing by 32768 brings 16-bit
                // values into the range from -1 to just below 1.
                return i < count ? qFromLittleEndian<qint16>(bytes + 2 * i) / 32768.0f : 0.0f;
            };
            // Only the callback writes the counter, so it can read it relaxed. The release store
            // at the end pairs with the acquire loads on the main thread.
            qint64 rendered = feed->rendered.load(std::memory_order_relaxed);
            for (qsizetype i = 0; i < frames; ++i, ++rendered) {
                const double at = feed->sourceFrame(rendered);
                const qint64 whole = qint64(at);
                const float fraction = float(at - double(whole));
                // Blends two neighbours linearly: at 100.25 it takes 0.75 of sample 100 and 0.25
                // of sample 101. At 16 kHz the fraction is 0 and samples pass unchanged.
                out[i] = sample(whole) * (1.0f - fraction) + (fraction > 0 ? sample(whole + 1) * fraction : 0.0f);
            }
            feed->rendered.store(rendered, std::memory_order_release);
        };
        ZNError error;
        if (output->start(AudioStreamFormat{rate, 1}, render, &error))
            break;
        qCWarning(lcVoiceRecognition) << "Block preview at" << rate << "Hz could not start:" << error.message;
        // A null feed after the loop means that neither rate could be started.
        feed.reset();
    }
    if (!feed)
        return false;
    m_feed = std::move(feed);
    m_output = std::move(output);
    m_lastPosition = start;
    m_ticker.start();
    return true;
}

// From here on isPlaying is false and the position stands still, although the output is still
// running.
void ZNAutoDetectionBlockPlayer::pauseAfterQueued()
{
    m_ticker.stop();
    if (m_feed)
        m_lastPosition = m_feed->sourceFrame(m_feed->rendered.load(std::memory_order_acquire)) / kSampleRate;
    // Only one output drains at a time; an earlier one is cut off.
    if (m_draining)
        m_draining->stop();
    m_draining = std::move(m_output);
    m_feed.reset();
    m_drain.start();
}

void ZNAutoDetectionBlockPlayer::pause()
{
    m_ticker.stop();
    m_drain.stop();
    if (m_draining)
        m_draining->stop();
    m_draining.reset();
    // The output is stopped before the counter is read, so the noted position includes the last
    // frames rendered.
    if (m_output)
        m_output->stop();
    if (m_feed)
        m_lastPosition = m_feed->sourceFrame(m_feed->rendered.load(std::memory_order_acquire)) / kSampleRate;
    m_output.reset();
    m_feed.reset();
}

// Counts frames handed to the output, which runs ahead of what is heard by the length of the
// device's queue.
double ZNAutoDetectionBlockPlayer::position() const
{
    return m_feed ? m_feed->sourceFrame(m_feed->rendered.load(std::memory_order_acquire)) / kSampleRate
                  : m_lastPosition;
}

} // namespace zn
