#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

namespace zn {

class AudioOutput;

// Plays the detection audio (16 kHz signed 16-bit mono) from a time on, through an output of
// the application's device, and reports the position every 33 ms from the frames the output
// has taken. Past the end of the audio it plays silence. Main thread.
class ZNAutoDetectionBlockPlayer final : public QObject {
    Q_OBJECT
public:
    using OutputFactory = std::function<std::unique_ptr<AudioOutput>()>;
    // Without a factory: the output device the application's tone generator uses.
    explicit ZNAutoDetectionBlockPlayer(OutputFactory factory = {}, QObject* parent = nullptr);
    ~ZNAutoDetectionBlockPlayer() override;

    // Plays from start to end (seconds), then silence; false when no output could be started
    // (it then stays paused).
    bool playFrom(const QByteArray& samples, double start, double end);
    // Stops at once.
    void pause();
    // Stops once what the device holds has been heard (past the end it is silence).
    void pauseAfterQueued();
    bool isPlaying() const { return bool(m_output); }
    // Seconds from the start of the audio.
    double position() const;

signals:
    void positionChanged(double seconds);

private:
    struct Feed;
    OutputFactory m_factory;
    std::unique_ptr<AudioOutput> m_output;
    std::unique_ptr<AudioOutput> m_draining;
    QTimer m_drain;
    std::shared_ptr<Feed> m_feed;
    QTimer m_ticker;
    double m_lastPosition = 0;
};

} // namespace zn
