#pragma once

#include "Platform/NotificationCenter.h"
#include "VideoExport/DeckLink/OTDeckLinkDevice.h"
#include "VideoOverlays/ZNVideoOverlayServices.h"
#include "VideoWindow/GLWindow/ZNVideoWindowScene.h"
#include "VideoWindow/OpenGL/ZNScrollingTextDataProvider.h"
#include "VideoWindow/ZNVideoOutput.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zn {

class OTAVVideoRenderer;
class UserDefaults;
class ZNOpenGLOffscreenView;
class ZNVideoOverlayAppearance;
class ZNVideoWindowManager;

// The external output's picture: no window; the scene (picture and every cue) is rendered
// offscreen at the card's mode size and read into each card frame when the card asks for it, on
// its own thread. The main thread only samples the clock and hands the time, the texts, the
// band data and the settings over; the card's thread extrapolates the time from the last
// sample while playing, so the output keeps the card's frame rate.
class ZNDeckLinkOpenGLOutputRenderer final : public OTDeckLinkDeviceDelegate,
                                             public ZNVideoOutput,
                                             public ZNOverlayClockObserver,
                                             public ZNSyncTimingDataChangeObserver {
public:
    using Clock = std::function<double()>; // monotonic seconds

    // `defaults`: the standard ones when null; `sceneMaker`: the picture with every cue when empty.
    ZNDeckLinkOpenGLOutputRenderer(ZNVideoWindowManager& manager, UserDefaults* defaults = nullptr,
                                   ZNVideoWindowSceneMaker sceneMaker = {});
    ~ZNDeckLinkOpenGLOutputRenderer() override;

    // Main thread, once, before the card starts: the offscreen context, the scene, the band
    // data, the settings and the clock. False, with the reason, when no OpenGL context opens.
    [[nodiscard]] bool prepareRenderers(ZNError* error);
    void reloadOverlaySettings();
    void update();
    void setClock(Clock clock) { m_now = std::move(clock); }

    // --- OTDeckLinkDeviceDelegate
    void prepareWithSize(QSizeF size) override;
    void renderFrameToDevice(OTDeckLinkDevice& device, uchar* frameBuffer, IDeckLinkMutableVideoFrame* completed,
                             int result) override;

    // --- ZNVideoOutput
    void openVideoWindow() override { }
    bool configForReopenWindow() override { return true; }
    bool videoWindowVisible() const override { return m_videoWindowVisible; }
    void setVideoWindowVisible(bool visible) { m_videoWindowVisible = visible; }
    QSize videoSize() const override;
    bool play() override;
    bool pause() override;
    bool triggerMIDIStreamerAtTime(double seconds) override;
    bool render() override;
    bool updateForSeek() override { return render(); }
    bool setSyncTimingData(const QVariantMap& data) override;
    bool setPlayer(ZNVideoFrameSource* player) override;
    void unloadOpenGLResources() override;

    // --- clock and band data (main thread)
    void overlayClockDidPerformMainUpdate(ZNPlayerTime playerTime) override;
    void syncTimingDataDidChange(const std::shared_ptr<const ZNSyncTimingSnapshot>& snapshot) override;

    // The band's span across the output's width, and its ends around t (seconds).
    double timeRange() const;
    double startTime(double t) const;
    double endTime(double t) const;
    ZNOpenGLOffscreenView* openGLOffscreenView() const { return m_view.get(); }
    ZNVideoWindowScene* sceneRenderer() const { return m_scene.get(); }
    const std::shared_ptr<ZNVideoOverlayAppearance>& settings() const { return m_settings; }
    double playTimeSampledAt() const { return m_playTimeSampledAt.load(); }

private:
    void registerAsNotificationObserver();
    ZNOverlayTransport* transport() const;
    std::shared_ptr<ZNTimeCodeOption> timeCodeOption() const;
    // Main thread: the part of the hand-over that f changes.
    template <typename F> void handOver(F&& f);

    ZNVideoWindowManager& m_manager;
    UserDefaults* m_defaults;
    ZNVideoWindowSceneMaker m_sceneMaker;
    Clock m_now;
    std::unique_ptr<ZNOpenGLOffscreenView> m_view;
    std::shared_ptr<ZNVideoWindowScene> m_scene;
    std::shared_ptr<OTAVVideoRenderer> m_videoRenderer;
    std::unique_ptr<ZNScrollingTextDataProvider> m_textDataProvider;
    std::shared_ptr<ZNVideoOverlayAppearance> m_settings; // main thread's latest
    std::shared_ptr<ZNVideoOverlayAppearance> m_appliedSettings; // card thread's
    ZNOverlayClock* m_clock = nullptr;
    std::vector<ScopedObserver> m_observers;
    QSize m_frameSize;
    bool m_videoWindowVisible = false;
    std::atomic<double> m_playTimeSampledAt{0.0};
    std::atomic_bool m_playing{false};
    // A card frame in progress holds it; unloading waits for it.
    std::mutex m_renderMutex;
};

} // namespace zn
