/*
 * Shows the current position as a time code over the picture, placed and styled by the project's
 * settings. setTimeCode turns seconds into text through a timing option and keeps them in
 * m_seconds, so the label can be rebuilt when the option changes without a new tick.
 * syncTimeCodeLayer copies the look and the offsets, while layout sets the frame and the corner; a
 * change in the observed settings group runs both in that order. Hits and the popover go by the
 * text's rectangle, not the whole frame.
 */
#include "VideoOverlays/TimeCode/ZNVideoTimeCodeController.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/Document.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "VideoOverlays/Cues/ZNCueSettingsView.h"
#include "VideoOverlays/ZNVideoOverlayController.h"

namespace zn {

ZNVideoTimeCodeController::ZNVideoTimeCodeController()
{
    m_layer->setAnchorPoint({0, 0});
    observeGroup(ZNSettingGroup::TimeCode, false, [this] {
        syncTimeCodeLayer();
        layout();
    });
    // A new rate names the frame at rest otherwise: the label changes now, not at the next tick.
    observe(QString::fromLatin1(kZNTimeCodeOptionDidChangeNotification), [this] {
        setTimeCode(m_seconds);
        redraw();
    });
}

void ZNVideoTimeCodeController::didAttach()
{
    syncTimeCodeLayer();
    // Gives the label a text before the first tick, from the last time set or 0.
    setTimeCode(m_seconds);
}

void ZNVideoTimeCodeController::syncTimeCodeLayer()
{
    const ZNProjectSetting* s = setting();
    if (!s)
        return;
    // Without a setting the layer keeps its last look; with one, an unset transparency means fully
    // opaque.
    m_layer->setOpacity(double(1.0f - float(s->videoTimeCodeTransparency().value_or(0))));
    m_layer->setTextColor(s->videoTimeCodeColorAsSystemColor());
    m_layer->setTextBorderColor(s->videoTimeCodeBorderColorAsSystemColor());
    m_layer->setAltitude(double(float(s->videoTimeCodeAltitude().value_or(0))));
    m_layer->setHorizontal(double(float(s->videoTimeCodeHorizontal().value_or(0))));
    // An empty name makes the layer use the bold system font.
    m_layer->setFontName(s->videoTimeCodeFont().value_or(QString()));
    m_layer->setFontSize(double(float(s->videoTimeCodeSize().value_or(0.5))));
}

void ZNVideoTimeCodeController::layout()
{
    if (!overlayController())
        return;
    auto tx = overlayController()->layoutTransaction(this);
    m_layer->setFrame(mainBounds());
    const qint64 position = setting() ? setting()->videoTimeCodePosition().value_or(0) : 0;
    // Checked before narrowing to int, so a huge stored number cannot wrap round to a valid
    // corner. Out of range, the layer keeps the corner it had.
    if (position >= 0 && position <= 3)
        m_layer->setTextPosition(int(position));
    // Runs after the new frame is set, as the layer refits its font to the height during its
    // layout.
    m_layer->layoutIfNeeded();
}

// The option comes from the transport, then from the project, then from the default, so it can be
// used below without a null check.
void ZNVideoTimeCodeController::setTimeCode(double seconds)
{
    m_seconds = seconds;
    ZNVideoOverlayController* overlay = overlayController();
    const ZNOverlayTransport* transport = overlay ? overlay->timelinePlayController() : nullptr;
    std::shared_ptr<ZNTimeCodeOption> option = transport ? transport->timeCodeOption() : nullptr;
    // The project's own timing (drop frames included) when the transport has none to give.
    if (!option && overlay && overlay->znDocument() && overlay->znDocument()->project())
        option = overlay->znDocument()->project()->timeCodeOption();
    if (!option)
        option = ZNTimeCodeOption::defaultTimeCodeOption();
    // Playing, the picture holds the frame that started at or before the time. At rest the
    // transport shows the frame a time is nearest, as every label names it: from the later half
    // of a frame (a line's start between frames) that is the next one, not the one begun.
    const bool playing = transport && transport->isPlaying();
    // At 25 frames per second, 1.03 s is 25.75 frames: playing names frame 25, which began at
    // 1.00, while at rest the nearest is frame 26.
    m_layer->setTime(playing ? option->startOfFrameShownAt(seconds) : seconds, option);
}

bool ZNVideoTimeCodeController::containsPoint(const QPointF& point) const
{
    // The point arrives in the superlayer's coordinates, but the text's rectangle is in the
    // layer's own.
    return m_layer->layerContainsPoint(m_layer->convertPointFromSuperlayer(point));
}

QRectF ZNVideoTimeCodeController::popoverRect(const QPointF&) const
{
    // The way back from containsPoint: a text at (600, 0) in a frame at (0, 40) is reported at
    // (600, 40).
    return m_layer->timeCodeRect().translated(m_layer->frame().topLeft());
}

// The callbacks keep the bare setting pointer, so it must outlive their use. They write to the
// setting and leave the layer alone. Their fallbacks match those in syncTimeCodeLayer and layout,
// so an unset value is shown as it is drawn.
QWidget* ZNVideoTimeCodeController::makeSettingsView(ZNProjectSetting* s)
{
    if (!s)
        return nullptr;
    auto* view = new ZNCueSettingsView(s);
    // The number is stored as chosen and read back by layout as a Corner, so the titles must keep
    // the enum's order.
    view->addChoice(
        QObject::tr("Position"), ZNCueSettingsView::cornerTitles(),
        [s] { return s->videoTimeCodePosition().value_or(0); }, [s](qint64 v) { s->setVideoTimeCodePosition(v); });
    view->addFontButton(
        QObject::tr("Font"), [s] { return s->videoTimeCodeFontAsSystemFont(); },
        [s](const QFont& f) { s->setVideoTimeCodeFont(f.family()); });
    view->addFraction(
        QObject::tr("Size"), [s] { return s->videoTimeCodeSize().value_or(0.5); },
        [s](double v) { s->setVideoTimeCodeSize(v); });
    view->addFraction(
        QObject::tr("Horizontal"), [s] { return s->videoTimeCodeHorizontal().value_or(0); },
        [s](double v) { s->setVideoTimeCodeHorizontal(v); });
    view->addFraction(
        QObject::tr("Altitude"), [s] { return s->videoTimeCodeAltitude().value_or(0); },
        [s](double v) { s->setVideoTimeCodeAltitude(v); });
    view->addFraction(
        QObject::tr("Transparency"), [s] { return s->videoTimeCodeTransparency().value_or(0); },
        [s](double v) { s->setVideoTimeCodeTransparency(v); });
    view->addColour(
        QObject::tr("Colour"), [s] { return s->videoTimeCodeColorAsSystemColor(); },
        [s](const QColor& c) { s->setVideoTimeCodeColorAsSystemColor(c); });
    view->addColour(
        QObject::tr("Outline"), [s] { return s->videoTimeCodeBorderColorAsSystemColor(); },
        [s](const QColor& c) { s->setVideoTimeCodeBorderColorAsSystemColor(c); });
    return view;
}

} // namespace zn
