#pragma once

#include "Platform/Audio/AudioOutput.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace zn {

// An output that pulls its samples in real time, one period at a time, paced on HostClock, as a
// sound card would: into nothing, or into a WAV file (32-bit float) for trials and tests.
class PacedAudioOutput final : public AudioOutput {
public:
    static constexpr int kPeriodFrames = 480; // 10 ms at 48 kHz

    // An empty path plays into nothing. A latency pulls each period that long before it is
    // heard, as a device with a buffer does.
    explicit PacedAudioOutput(QString wavPath = {}, std::int64_t latencyNanoseconds = 0);
    ~PacedAudioOutput() override;

    [[nodiscard]] bool start(const AudioStreamFormat& format, RenderCallback render, ZNError* error) override;
    void stop() override;
    bool isRunning() const override { return m_running.load(); }
    // The host time (HostClock ns) the first sample was heard at; 0 before the start.
    std::int64_t startedAtNanoseconds() const { return m_startedAt.load(); }
    // Its own schedule: the start plus the periods before, however late the thread runs.
    std::int64_t renderingHostNanoseconds() const override { return m_renderingAt.load(); }
    // Idle, it sleeps until woken; the periods slept through were silence (a WAV file gets
    // them) and the schedule goes on with the period due at the wake.
    void setIdle(bool idle) override;
    // Tests: the periods pulled from the render callback so far, and whether it sleeps now.
    std::uint64_t periodsRendered() const { return m_periods.load(); }
    bool isAsleep() const { return m_asleep.load(); }
    // Tests: the most a period was pulled after the time it is heard at. A device would have
    // played silence meanwhile; this output's timeline goes on as if it had played the period.
    std::int64_t worstLateNanoseconds() const { return m_worstLate.load(); }

private:
    void run();

    QString m_path;
    std::int64_t m_latency;
    AudioStreamFormat m_format;
    RenderCallback m_render;
    std::atomic_bool m_running{false};
    std::atomic<std::int64_t> m_startedAt{0};
    std::atomic<std::int64_t> m_renderingAt{0};
    std::atomic<std::uint64_t> m_periods{0};
    std::atomic<std::int64_t> m_worstLate{0};
    std::atomic_bool m_asleep{false};
    bool m_idle = false; // guarded by m_wakeMutex
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    std::thread m_thread;
};

// The output a player plays through: ZN_AUDIO_OUTPUT=null plays into nothing,
// ZN_AUDIO_OUTPUT=wav:<path> into a WAV file; otherwise the sound server's stream to the device
// with the id (the default output for none), whose start says why it does not run where no server
// answers. Off the main thread: it may wait a moment for the first look at the server.
std::unique_ptr<AudioOutput> makePlayerAudioOutput(const QByteArray& deviceId);

} // namespace zn
