#pragma once

#include "Platform/Layers/Layer.h"

#include <QPointF>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace zn {

class ZNFilmedLine;
class ZNProjectSetting;
class ZNVideoOverlayController;

// The cue elements, in the order of their element sync.
enum class ZNOverlayElementKind {
    ScrollingText,
    TimeCode,
    WaveForm,
    LinePreview,
    Countdown,
    Ruler,
    Streamer,
    Mask,
    Progress,
    Teleprompt,
    RecordIndicator,
    PlaybackProgress,
};
inline constexpr int kZNOverlayElementCount = 12;

// One cue element over the picture: it owns its layers, the overlay controller adds them into
// the element's container and drives it in fixed orders. Operations an element does not take
// part in keep their empty defaults.
class ZNVideoOverlayElement {
public:
    virtual ~ZNVideoOverlayElement() = default;

    // A weak back-reference; line-based elements take their lines from the data window here.
    virtual void setOverlayController(ZNVideoOverlayController* controller) = 0;
    // The layers added into the element's container, in this order.
    virtual std::vector<LayerPtr> layers() const = 0;
    // Positions the layers for mainLayer's bounds and the time window, in its own transaction
    // (ZNVideoOverlayController::layoutTransaction).
    virtual void layout() = 0;

    virtual void prepareForTime(std::optional<double> startTime, std::optional<double> endTime,
                                std::optional<double> currentTime)
    {
        (void)startTime, (void)endTime, (void)currentTime;
    }
    virtual void reload() { }
    virtual void willUpdateData() { }
    virtual void didUpdateData() { }
    // The selection at load time, taken without further work.
    virtual void setSelectedFilmLines(const std::vector<ZNFilmedLine*>& lines) { (void)lines; }
    virtual void selectFilmLines(const std::vector<ZNFilmedLine*>& lines) { (void)lines; }

    // Whether the clock lets this element glide over one tick while the video plays.
    virtual bool animatesWhilePlaying() const { return false; }

    // Hit test and the rectangle a settings popover points at, in mainLayer coordinates.
    virtual bool containsPoint(const QPointF& point) const = 0;
    virtual QRectF popoverRect(const QPointF& point) const = 0;
    // The clicked part that the popover follows (band line, streamer bar, mask, name); null when
    // the element has no such parts.
    virtual LayerPtr layerAtPoint(const QPointF& point) const
    {
        (void)point;
        return nullptr;
    }
    // The rectangle of a remembered part, in mainLayer coordinates.
    virtual QRectF rectOfPart(const Layer& part) const
    {
        (void)part;
        return {};
    }
    // The settings popover's content; null when the element has none yet.
    virtual QWidget* makeSettingsView(ZNProjectSetting* setting)
    {
        (void)setting;
        return nullptr;
    }

    // Element-specific forwards.
    virtual void play() { }
    virtual void pause() { }
    virtual void show(bool blinking) { (void)blinking; }
    virtual void hide() { }
    virtual void setTimeCode(double seconds) { (void)seconds; }
    virtual void addMIDITriggerAtTime(double seconds) { (void)seconds; }
    virtual void resetAllMIDITriggers() { }
};

// Makers of the elements, registered by the libraries that build them; an element without a
// maker stays unloaded when it is switched on.
namespace ZNVideoOverlayElements {
using Maker = std::function<std::unique_ptr<ZNVideoOverlayElement>()>;
void registerMaker(ZNOverlayElementKind kind, Maker maker);
void unregisterMaker(ZNOverlayElementKind kind);
bool hasMaker(ZNOverlayElementKind kind);
std::unique_ptr<ZNVideoOverlayElement> make(ZNOverlayElementKind kind);
} // namespace ZNVideoOverlayElements

} // namespace zn
