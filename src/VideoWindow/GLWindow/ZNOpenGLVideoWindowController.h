#pragma once

#include "Platform/NotificationCenter.h"
#include "VideoOverlays/ZNVideoOverlayServices.h"
#include "VideoWindow/OpenGL/ZNScrollingTextDataProvider.h"
#include "VideoWindow/GLWindow/ZNVideoWindowScene.h"
#include "VideoWindow/ZNVideoWindowBaseController.h"

#include <QPointer>

#include <memory>
#include <vector>

namespace zn {

class OTAVVideoRenderer;
class ZNOpenGLView;
class ZNTimeCodeOption;

// The video window of the OpenGL drawing method: one scene draws the picture and every cue into
// the window's OpenGL view. The controller keeps the scene fed: a settings snapshot rebuilt on
// every settings or band-data change, and before each frame the time, timecode text, band data,
// visible range and selection; it follows the playback clock and forwards play, pause and MIDI
// streamer triggers. Main thread.
class ZNOpenGLVideoWindowController final : public ZNVideoWindowBaseController,
                                            public ZNOverlayClockObserver,
                                            public ZNSyncTimingDataChangeObserver {
    Q_OBJECT
public:
    ZNOpenGLVideoWindowController(UserDefaults* defaults, ZNVideoWindowSceneMaker sceneMaker,
                                  QObject* parent = nullptr);
    ~ZNOpenGLVideoWindowController() override;

    // Made on first use (the picture with every cue without a maker).
    ZNVideoWindowScene& sceneRenderer();
    void setSceneRenderer(std::unique_ptr<ZNVideoWindowScene> scene);
    // The picture's renderer, shared with the scene.
    void setVideoRenderer(std::shared_ptr<OTAVVideoRenderer> renderer);
    OTAVVideoRenderer* videoRenderer() const { return m_videoRenderer.get(); }
    ZNOpenGLView* openGLView() const;
    const std::shared_ptr<ZNVideoOverlayAppearance>& settings() const { return m_settings; }
    // The band data the scene draws; replaced whole by the document's data provider.
    void setSyncTimingSnapshot(std::shared_ptr<const ZNSyncTimingSnapshot> data);
    const std::shared_ptr<const ZNSyncTimingSnapshot>& syncTimingSnapshot() const { return m_syncTimingData; }

    // --- ZNVideoOutput
    bool play() override;
    bool pause() override;
    bool triggerMIDIStreamerAtTime(double seconds) override;
    bool render() override;
    bool updateForSeek() override { return render(); }
    bool setSyncTimingData(const QVariantMap& data) override;
    bool setPlayer(ZNVideoFrameSource* player) override;
    void unloadOpenGLResources() override;

    // --- per frame, seconds
    void update();
    // The span across the view's width at the settings' scrolling speed; 0 without a speed.
    double timeRange() const;
    double startTime() const;
    double endTime() const;
    void overlayClockDidPerformMainUpdate(ZNPlayerTime playerTime) override;
    // Ignored off the main thread: the snapshot in use stays until a call on it.
    void reloadOverlaySettings();
    void syncTimingDataDidChange(const std::shared_ptr<const ZNSyncTimingSnapshot>& snapshot) override;
    ZNScrollingTextDataProvider* textDataProvider() const { return m_textDataProvider.get(); }

protected:
    void awakeFromNib() override;
    void windowDidLoad() override;
    void windowWillClose() override;

private:
    void prepareRenderers();
    void startBandData();
    void registerAsNotificationObserver();
    ZNOverlayTransport* transport() const;
    std::shared_ptr<ZNTimeCodeOption> timeCodeOption() const;
    // Runs fn with the view's context current, restoring what was current before.
    void withViewContext(const std::function<void()>& fn);

    ZNVideoWindowSceneMaker m_sceneMaker;
    std::unique_ptr<ZNScrollingTextDataProvider> m_textDataProvider;
    std::unique_ptr<ZNVideoWindowScene> m_scene;
    std::shared_ptr<OTAVVideoRenderer> m_videoRenderer;
    std::shared_ptr<const ZNSyncTimingSnapshot> m_syncTimingData;
    QPointer<ZNOpenGLView> m_openGLView;
    std::shared_ptr<ZNVideoOverlayAppearance> m_settings;
    ZNOverlayClock* m_clock = nullptr; // joined at load, left at unload
    std::vector<ScopedObserver> m_observers;
};

} // namespace zn
