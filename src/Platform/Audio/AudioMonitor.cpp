/*
 * Passes captured samples to an output through a ring buffer that push fills and render empties
 * under one mutex.
 */
#include "Platform/Audio/AudioMonitor.h"

namespace zn {

AudioMonitor::AudioMonitor(std::unique_ptr<AudioOutput> output, QByteArray deviceUID, AudioStreamFormat format,
                           float volume)
    : m_output(std::move(output)), m_deviceUID(std::move(deviceUID)), m_format(format), m_volume(volume)
{
    // At 48000 Hz stereo this is 12000 frames, or 24000 samples. The size is a whole number of
    // frames, which keeps channels in step when the ring wraps.
    m_ring.assign(size_t(format.sampleRate / 4) * size_t(format.channelCount), 0.0f); // a quarter second
}

AudioMonitor::~AudioMonitor()
{
    // The output's callback uses this object, so it is stopped before the ring goes.
    m_output->stop();
}

bool AudioMonitor::start(ZNError* error)
{
    return m_output->start(
        m_format, [this](float* samples, qsizetype frames) { render(samples, frames); }, error);
}

void AudioMonitor::push(const float* samples, qsizetype frames)
{
    std::lock_guard lock(m_mutex);
    const size_t count = size_t(frames * m_format.channelCount);
    for (size_t i = 0; i < count; ++i) {
        m_ring[m_write] = samples[i];
        m_write = (m_write + 1) % m_ring.size();
        if (m_filled < m_ring.size())
            ++m_filled;
        else
            m_read = m_write; // the listener fell behind: the oldest goes
    }
}

void AudioMonitor::render(float* samples, qsizetype frames)
{
    const size_t count = size_t(frames * m_format.channelCount);
    // The render thread does not wait: if push holds the lock, this block is silence and the ring
    // keeps its samples for the next one.
    std::unique_lock lock(m_mutex, std::try_to_lock);
    const float volume = m_volume;
    for (size_t i = 0; i < count; ++i) {
        if (lock.owns_lock() && m_filled > 0) {
            samples[i] = m_ring[m_read] * volume;
            m_read = (m_read + 1) % m_ring.size();
            --m_filled;
        } else {
            samples[i] = 0.0f;
        }
    }
}

} // namespace zn
