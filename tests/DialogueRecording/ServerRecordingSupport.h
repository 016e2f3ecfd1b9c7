#pragma once

// The test server of scripts/with-audio-server as the recording tests use it: an engine on its
// microphone, and clicks played at host times on its output.

#include "DialogueRecording/OTDialogueRecordingManager.h"
#include "Platform/AppPaths.h"
#include "Platform/UserDefaults.h"
#include "RecordingTestSupport.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QBuffer>
#include <QIODevice>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zn::test {

// Plays silence with one click at a given host time: each period is placed by the output's own
// clock (what the server says is being played now), so the click reaches the microphone when asked
// whatever the output's buffers hold. The click is 8 frames of the height given. Read on the
// output's thread, asked for on another.
class ClickAtHostTime final : public QIODevice {
public:
    explicit ClickAtHostTime(int rate) : m_rate(rate) { }
    void setSink(const QAudioSink* sink) { m_sink = sink; }
    void clickAt(std::int64_t hostTime, float height = 0.8f)
    {
        std::lock_guard lock(m_mutex);
        m_click = hostTime;
        m_height = height;
        m_clicked = false;
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return 1 << 20; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 frames = maxSize / qint64(sizeof(float));
        auto* samples = reinterpret_cast<float*>(data);
        std::fill(samples, samples + frames, 0.0f);
        // The host time at which the first frame of this period will be played.
        const std::int64_t played = HostClock::nowNanoseconds() + m_written * 1'000'000'000 / m_rate -
                                    (m_sink ? m_sink->processedUSecs() * 1000 : 0);
        std::lock_guard lock(m_mutex);
        const std::int64_t at = (m_click - played) * m_rate / 1'000'000'000;
        if (m_click != 0 && !m_clicked && at < frames) {
            const qint64 from = std::max<qint64>(0, at);
            std::fill(samples + from, samples + std::min<qint64>(frames, from + 8), m_height);
            m_clicked = true;
        }
        m_written += frames;
        return frames * qint64(sizeof(float));
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    int m_rate;
    std::int64_t m_written = 0;
    const QAudioSink* m_sink = nullptr;
    std::mutex m_mutex;
    std::int64_t m_click = 0; // the rest guarded by m_mutex
    float m_height = 0.8f;
    bool m_clicked = false;
};

// A ClickAtHostTime on the test server's default output, fed from a thread of its own with a
// second in hand (a click is asked for a second or more ahead): on the thread that runs the test,
// with 60 ms, it ran dry whenever that thread was held up (decoding a take, a loaded machine), and
// a click written before a dry spell is heard late by as long, which the output's clock does not
// tell.
class ClickOutput {
public:
    explicit ClickOutput(int rate) : m_click(rate)
    {
        m_thread.setObjectName(QStringLiteral("test-click-output"));
        m_thread.start();
        m_context.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_context,
            [this, rate] {
                const QAudioFormat format = floatFormat(rate);
                m_click.open(QIODevice::ReadOnly);
                m_sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), format);
                m_sink->setBufferSize(format.bytesForDuration(1'000'000));
                m_click.setSink(m_sink.get());
                QObject::connect(m_sink.get(), &QAudioSink::stateChanged, &m_context, [this](QAudio::State state) {
                    if (state == QAudio::IdleState && m_sink->error() == QAudio::UnderrunError)
                        ++m_underruns;
                });
                m_sink->start(&m_click);
                m_ok = m_sink->error() == QAudio::NoError;
            },
            Qt::BlockingQueuedConnection);
    }
    ~ClickOutput()
    {
        QThread* const home = QThread::currentThread();
        QMetaObject::invokeMethod(
            &m_context,
            [this, home] {
                m_sink->stop();
                m_sink.reset();
                m_context.moveToThread(home);
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    bool ok() const { return m_ok; }
    void clickAt(std::int64_t hostTime, float height = 0.8f) { m_click.clickAt(hostTime, height); }
    // How often the output ran dry: each time puts a click written before it late.
    int underruns() const { return m_underruns; }

    static QAudioFormat floatFormat(int rate)
    {
        QAudioFormat format;
        format.setSampleRate(rate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Float);
        return format;
    }

private:
    QThread m_thread;
    QObject m_context; // lives on m_thread while the output runs
    ClickAtHostTime m_click;
    std::unique_ptr<QAudioSink> m_sink; // made and destroyed on m_thread
    std::atomic<bool> m_ok{false};
    std::atomic<int> m_underruns{0};
};

// The first frame whose sample passes the threshold (a negative one looks for a dip); none when
// none does.
inline std::optional<qsizetype> firstPast(const std::vector<float>& samples, float threshold)
{
    for (qsizetype i = 0; i < qsizetype(samples.size()); ++i)
        if (threshold > 0 ? samples[size_t(i)] > threshold : samples[size_t(i)] < threshold)
            return i;
    return std::nullopt;
}

// Clicks on the test server's default output, and what its microphone hears meanwhile. The null
// sink renders ahead as far as its slowest client lets it, and its monitor hears what it renders
// at once, before the output's clock says it is played: this capture, asking 10 ms, keeps that
// look-ahead short.
class ClickOnTheServer {
public:
    ClickOnTheServer(const QAudioDevice& microphone, int rate)
        : m_click(rate), m_listener(microphone, ClickOutput::floatFormat(rate))
    {
        m_heard.open(QIODevice::WriteOnly);
        m_listener.setBufferSize(ClickOutput::floatFormat(rate).bytesForDuration(10'000));
        m_listener.start(&m_heard);
    }
    ~ClickOnTheServer() { m_listener.stop(); }
    bool ok() const { return m_click.ok() && m_listener.error() == QAudio::NoError; }
    void clickAt(std::int64_t hostTime, float height = 0.8f) { m_click.clickAt(hostTime, height); }
    int underruns() const { return m_click.underruns(); }
    qsizetype framesHeard() const { return m_heard.size() / qsizetype(sizeof(float)); }
    std::vector<float> heardSince(qsizetype frame) const
    {
        const auto* data = reinterpret_cast<const float*>(m_heard.data().constData());
        return std::vector<float>(data + std::min(frame, framesHeard()), data + framesHeard());
    }

private:
    ClickOutput m_click;
    QBuffer m_heard;
    QAudioSource m_listener;
};

// An engine whose session runs on the test server's microphone, writing takes of the format,
// rate and channels given into takes.
inline std::unique_ptr<OTDialogueRecordingManager> serverEngine(UserDefaults& defaults, const QString& takes,
                                                                const QString& format, int rate, int channels)
{
    registerRecordingDefaults(defaults);
    defaults.setString(QStringLiteral("ot_rec_pref_last_selected_capture_dev"), QStringLiteral("zn_test_microphone"));
    defaults.setString(QStringLiteral("ot_rec_pref_output_format"), format);
    defaults.setInteger(QStringLiteral("ot_rec_pref_sampling_rate"), rate);
    defaults.setInteger(QStringLiteral("ot_rec_pref_num_channels"), channels);
    OTDialogueRecordingManager::Environment env;
    env.defaults = &defaults;
    env.watchSystemDevices = false;
    auto engine = std::make_unique<OTDialogueRecordingManager>(std::move(env));
    engine->setWorkingDirectoryPath(takes);
    engine->startSession();
    return engine;
}

// A wav engine on the test server's microphone beside a click on its output.
struct ClickedBooth {
    ClickedBooth(const QAudioDevice& microphone, int rate)
        : defaults(dir.filePath(QStringLiteral("defaults.ini"))),
          engine(serverEngine(defaults, dir.filePath(QStringLiteral("Takes")), QStringLiteral("wav"), rate, 1)),
          click(microphone, rate)
    {
    }
    QTemporaryDir dir;
    UserDefaults defaults;
    std::unique_ptr<OTDialogueRecordingManager> engine;
    ClickOnTheServer click;
};

} // namespace zn::test
