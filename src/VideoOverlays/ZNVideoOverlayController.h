#pragma once

#include "Platform/Layers/LayerTransaction.h"
#include "Platform/Layers/TextLayer.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "VideoOverlays/ZNVideoOverlayDataController.h"
#include "VideoOverlays/ZNVideoOverlayElement.h"
#include "VideoOverlays/ZNVideoOverlayServices.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace zn {

class Document;
class UserDefaults;
class ZNLanguage;
class ZNProjectSetting;
class ZNTextOverlayView;
class ZNVideoOverlayEventView;
class ZNVideoOverlayPopover;

// Everything drawn over the picture of a document's video window: the root layer and one
// container per cue element in a fixed stacking order, the elements that are switched on, the
// data window, the time window every element shares, the watermark and cloud user name, and
// the settings popover a click opens. Main thread.
class ZNVideoOverlayController final : public ZNVideoOverlayDataControllerDelegate, public ZNOverlayClockObserver {
public:
    // defaults and cloud: the standard user defaults and the cloud session the cloud service
    // provides (logged out without one) when null.
    explicit ZNVideoOverlayController(UserDefaults* defaults = nullptr, ZNOverlayCloudAccount* cloud = nullptr);
    ~ZNVideoOverlayController() override;
    ZNVideoOverlayController(const ZNVideoOverlayController&) = delete;
    ZNVideoOverlayController& operator=(const ZNVideoOverlayController&) = delete;
    const ZNOverlayCloudAccount& cloudAccount() const;

    // --- surroundings (set by the video window manager and the window)
    void setZnDocument(Document* document) { m_document = document; }
    Document* znDocument() const { return m_document; }
    void setTimelinePlayController(ZNOverlayTransport* transport) { m_transport = transport; }
    ZNOverlayTransport* timelinePlayController() const { return m_transport; }
    // The transport's time when the controller was made; the first seek goes there.
    void setTimeCode(std::optional<double> seconds) { m_timeCode = seconds; }
    std::optional<double> timeCode() const { return m_timeCode; }
    void setStartTimeOffset(double offset) { m_startTimeOffset = offset; }
    double startTimeOffset() const { return m_startTimeOffset; }
    void setTextOverlayView(ZNTextOverlayView* view);
    ZNTextOverlayView* textOverlayView() const;
    void setEventView(ZNVideoOverlayEventView* view);
    ZNVideoOverlayEventView* eventView() const;
    ZNProjectSetting* projectSetting() const;
    UserDefaults& userDefaults() const { return *m_defaults; }

    // --- lifecycle
    void prepare();
    void loadDataController();
    void prepareForWindow();
    void setupLayers();
    void prepareLayers();
    void layout();
    void syncOSDElements();
    void doSyncOSDElements();
    void preparePlayerObserver();
    void removePlayerObserver();

    // --- time
    void overlayClockDidPerformMainUpdate(ZNPlayerTime playerTime) override;
    void seekToTime(double seconds);
    void calculateTimeRange();
    std::optional<double> currentTime() const { return m_currentTime; }
    std::optional<double> timeRange() const { return m_timeRange; }
    double startTime() const;
    double endTime() const;
    double triggerPosition() const;
    qint64 textScrollPointsPerSecond() const;
    void selectFilmLines(const std::vector<ZNFilmedLine*>& lines);
    const std::vector<ZNFilmedLine*>& selectedFilmLines() const { return m_selectedFilmLines; }
    void textOverlayViewDidLayout();
    // Coalesced full reload on the next turn.
    void reload();
    void reloadOverlays();
    void intelligentReload(const Notification& notification);
    // The transaction an element's layout runs in: linear over one tick while the video plays
    // and the element glides, else without implicit animation.
    LayerTransaction layoutTransaction(const ZNVideoOverlayElement* element) const;

    // --- forwards
    void play();
    void pause();
    void showRecordingIndicator(bool blinking);
    void hideRecordingIndicator();
    void handleMIDIStreamerTriggerWithTargetTime(double seconds);
    void resetAllMIDITriggeredStreamers();
    void toggleOSDElements();

    // --- clicks and popovers
    void mouseDown(const QPointF& pointInMainLayer);
    void dismissCurrentPopoverIfShould();
    void handleOverlayValueUpdate();
    ZNVideoOverlayPopover* currentPopover() const { return m_popover.get(); }
    std::optional<ZNOverlayElementKind> currentPopoverElement() const { return m_popoverElement; }

    // --- watermark and cloud user name
    void syncWatermarkLayer();
    void syncCloudAccountWatermarkLayer();

    // --- data
    ZNVideoOverlayDataController* dataController() const { return m_dataController.get(); }
    ZNLanguage* language() const;
    QString customPreviewFontName() const;
    void overlayDataControllerWillUpdateData() override;
    void overlayDataControllerDidUpdateData() override;
    void overlayDataControllerSceneDidChange(ZNScene* scene) override;

    // --- layers and elements
    const LayerPtr& mainLayer() const { return m_mainLayer; }
    const LayerPtr& containerLayer(ZNOverlayElementKind kind) const;
    const TextLayerPtr& watermarkLayer() const { return m_watermarkLayer; }
    const TextLayerPtr& cloudUsernameLayer() const { return m_cloudUsernameLayer; }
    ZNVideoOverlayElement* element(ZNOverlayElementKind kind) const { return m_elements[std::size_t(kind)].get(); }
    // The element's switch as the settings (or, for the playback progress, the user defaults) say.
    bool isElementSwitchedOn(ZNOverlayElementKind kind) const;
    // Keeps an element out whatever the settings say (a movie export shows no streamers).
    void holdOffElement(ZNOverlayElementKind kind);
    void loadElement(ZNOverlayElementKind kind);
    void removeElement(ZNOverlayElementKind kind);

    // The watermark values last applied.
    struct WatermarkState {
        bool shown = false;
        QString text;
        QString fontName;
        QString colourHex;
        double x = 0, y = 0, size = 0, alpha = 0;
        bool applied = false;
    };
    const WatermarkState& watermarkState() const { return m_watermark; }

private:
    bool isOwnSetting(const Notification& notification) const;
    void observeNotifications();
    void syncElement(ZNOverlayElementKind kind);
    void openPopover(ZNOverlayElementKind kind, const QPointF& point);
    void showPopoverAt(const QRectF& rectInMainLayer);
    void layoutAndReseek();
    void requestRedraw();

    UserDefaults* m_defaults = nullptr;
    ZNOverlayCloudAccount* m_cloud = nullptr; // else the one the cloud service provides
    Document* m_document = nullptr;
    ZNOverlayTransport* m_transport = nullptr;
    QPointer<QWidget> m_hostView;
    QPointer<QWidget> m_eventView;
    std::unique_ptr<ZNVideoOverlayDataController> m_dataController;
    std::optional<double> m_timeCode;
    double m_startTimeOffset = 0;
    std::optional<double> m_currentTime;
    std::optional<double> m_timeRange;
    std::vector<ZNFilmedLine*> m_selectedFilmLines;

    LayerPtr m_mainLayer;
    std::array<LayerPtr, kZNOverlayElementCount> m_containers;
    TextLayerPtr m_watermarkLayer;
    TextLayerPtr m_cloudUsernameLayer;
    std::array<std::unique_ptr<ZNVideoOverlayElement>, kZNOverlayElementCount> m_elements;
    std::array<bool, kZNOverlayElementCount> m_heldOff{};
    bool m_observingClock = false;

    std::unique_ptr<ZNVideoOverlayPopover> m_popover;
    std::optional<ZNOverlayElementKind> m_popoverElement;
    WeakLayerPtr m_popoverPart; // the clicked band line, streamer bar, mask or name

    WatermarkState m_watermark;
    DelayedCall m_syncCall;
    DelayedCall m_reloadCall;
    std::vector<ScopedObserver> m_observers;
    QObject m_context; // receives user-defaults changes on the main thread
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0); // watched by queued follow-ups
};

} // namespace zn
