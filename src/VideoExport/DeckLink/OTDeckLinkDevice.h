#pragma once

#include "Platform/ZNError.h"
#include "VideoExport/DeckLink/OTDeckLinkAPI.h"

#include <QSizeF>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zn {

class OTDeckLinkDevice;

// One display mode of a card: its name, size and frame rate.
class OTDeckLinkDisplayMode {
public:
    OTDeckLinkDisplayMode() = default;
    ~OTDeckLinkDisplayMode();
    OTDeckLinkDisplayMode(const OTDeckLinkDisplayMode&) = delete;
    OTDeckLinkDisplayMode& operator=(const OTDeckLinkDisplayMode&) = delete;

    // Takes over the caller's reference.
    void setMode(IDeckLinkDisplayMode* mode);
    IDeckLinkDisplayMode* mode() const { return m_mode; }
    bool queryDisplayMode();

    QString name() const { return m_name; }
    QSizeF size() const { return m_size; }
    double fps() const { return m_fps; }
    DLTime frameDuration() const { return m_frameDuration; }
    DLTime frameTimescale() const { return m_frameTimescale; }
    quint64 index() const { return m_index; }
    void setIndex(quint64 index) { m_index = index; }

    QString description() const;
    QString displayModeName() const { return description(); }
    QString info() const;

private:
    IDeckLinkDisplayMode* m_mode = nullptr;
    DLTime m_frameDuration = 0;
    DLTime m_frameTimescale = 0;
    QString m_name;
    QSizeF m_size;
    double m_fps = 0.0;
    quint64 m_index = 0;
};

// Who draws the card's frames: sized before the start, asked for every frame on the card's
// thread; fills the whole BGRA buffer (4 × width bytes a row).
class OTDeckLinkDeviceDelegate {
public:
    virtual ~OTDeckLinkDeviceDelegate() = default;
    virtual void prepareWithSize(QSizeF size) = 0;
    virtual void renderFrameToDevice(OTDeckLinkDevice& device, uchar* frameBuffer,
                                     IDeckLinkMutableVideoFrame* completed, int result) = 0;
};

// One card's output: its modes, and scheduled playback that keeps the buffering time of frames
// queued ahead and asks the delegate for the next picture as each frame completes, holding a
// late picture for as many frame periods as it took.
class OTDeckLinkDevice {
public:
    using Clock = std::function<double()>; // wall-clock seconds

    OTDeckLinkDevice(QString displayName, QString modelName, IDeckLink* device);
    ~OTDeckLinkDevice();
    OTDeckLinkDevice(const OTDeckLinkDevice&) = delete;
    OTDeckLinkDevice& operator=(const OTDeckLinkDevice&) = delete;

    // Every card with its modes; none with the error when enumeration fails anywhere.
    static std::vector<std::unique_ptr<OTDeckLinkDevice>> allDeckLinkDevices(DeckLinkAPI& api, ZNError* error);

    bool queryDisplayModes(ZNError* error);
    // Starts scheduled playback; answers whether the card runs.
    bool startWithDisplayModeAtIndex(quint64 index, bool flip);
    bool startWithDisplayMode(OTDeckLinkDisplayMode* mode, bool flip);
    void stop();
    bool isCurrentlyRunning();

    QString deviceName() const { return QStringLiteral("%1 (%2)").arg(m_displayName, m_modelName); }
    IDeckLink* device() const { return m_device; }
    const std::vector<std::unique_ptr<OTDeckLinkDisplayMode>>& mode() const { return m_modes; }
    OTDeckLinkDisplayMode* currentDisplayMode() const { return m_currentDisplayMode; }
    double videoBufferingTime() const { return m_videoBufferingTime; }
    void setVideoBufferingTime(double seconds) { m_videoBufferingTime = seconds; }
    void setDelegate(OTDeckLinkDeviceDelegate* delegate) { m_delegate = delegate; }
    OTDeckLinkDeviceDelegate* delegate() const { return m_delegate; }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    quint64 totalFrames() const { return m_totalFrames; }
    double frametime() const { return m_frametime; }
    double lastFrameRenderedTime() const { return m_lastFrameRenderedTime; }

    // From the card's completion thread.
    void renderwithCompletedFrame(IDeckLinkMutableVideoFrame* completed, int result);

private:
    class RenderCallback;
    void preroll();
    bool schedule(DLTime duration);

    QString m_displayName;
    QString m_modelName;
    IDeckLink* m_device = nullptr;
    IDeckLinkOutput* m_output = nullptr;
    std::unique_ptr<RenderCallback> m_renderCallback;
    std::vector<std::unique_ptr<OTDeckLinkDisplayMode>> m_modes;
    OTDeckLinkDisplayMode* m_currentDisplayMode = nullptr;
    IDeckLinkMutableVideoFrame* m_videoFrame = nullptr;
    QSize m_frameSize;
    std::atomic<quint64> m_totalFrames{0};
    double m_frametime = 0.0;
    double m_videoBufferingTime = 0.1;
    double m_lastFrameRenderedTime = 0.0;
    OTDeckLinkDeviceDelegate* m_delegate = nullptr;
    Clock m_clock;
    // Stop waits for a render in progress; renders after it see no frame.
    std::mutex m_frameMutex;
    bool m_accepting = false;
};

} // namespace zn
