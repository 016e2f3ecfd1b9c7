/*
 * Hides parts of the picture behind three plain rectangles: a strip at the top, one at the bottom,
 * and a line mask over everything that opens while a line is running. The controller's prepareLine
 * works out whether the time falls in a line, syncMask combines that with the settings into one
 * State, and ZNMaskLayer applies it to its sublayers. prepareLine must run before syncMask, which
 * reads m_stretch and m_lineIsCurrent as they stand. Only the strips react to clicks, not the line
 * mask.
 */
#include "VideoOverlays/Masks/ZNVideoMaskController.h"

#include "Models/ZNProjectSetting.h"
#include "Models/ZNSpokenLine.h"
#include "VideoOverlays/Cues/ZNCueSettingsView.h"
#include "VideoOverlays/ZNVideoOverlayController.h"

namespace zn {

// All parts start hidden until setState shows them. The strips stay black; only the line mask's
// colour comes from the state.
ZNMaskLayer::ZNMaskLayer()
{
    setAnchorPoint({0, 0});
    for (const LayerPtr& part : {m_picture, m_upper, m_lower}) {
        part->setAnchorPoint({0, 0});
        part->setHidden(true);
        addSublayer(part);
    }
    m_upper->setBackgroundColor(Qt::black);
    m_lower->setBackgroundColor(Qt::black);
    m_picture->setBackgroundColor(m_state.pictureColour);
}

void ZNMaskLayer::setState(const State& s)
{
    // Compared before m_state is overwritten. Only the strip sizes affect frames; the other values
    // go straight to the sublayers, and hidden parts are laid out too, so showing one needs no new
    // layout.
    if (s.upperSize != m_state.upperSize || s.lowerSize != m_state.lowerSize)
        setNeedsLayout();
    m_state = s;
    m_picture->setHidden(!s.showPicture);
    m_upper->setHidden(!s.showUpper);
    m_lower->setHidden(!s.showLower);
    m_picture->setOpacity(1 - s.pictureTransparency);
    m_upper->setOpacity(1 - s.upperTransparency);
    m_lower->setOpacity(1 - s.lowerTransparency);
    m_picture->setBackgroundColor(s.pictureColour);
}

// The y axis points up, so the upper strip ends at h and the lower one starts at 0. With a height
// of 400 and both sizes 0.2, the upper strip covers 320 to 400 and the lower one 0 to 80.
void ZNMaskLayer::layoutSublayers()
{
    const double w = bounds().width(), h = bounds().height();
    m_picture->setFrame(bounds());
    m_upper->setFrame(QRectF(0, h - m_state.upperSize * h, w, m_state.upperSize * h));
    m_lower->setFrame(QRectF(0, 0, w, m_state.lowerSize * h));
}

bool lineMaskCovers(qint64 lineMode, double time, const ZNCueLines::Stretch& selection, bool lineIsCurrent)
{
    if (lineMode == 0)
        return false;
    if (lineMode == 1)
        return !selection.contains(time);
    // Reached by every mode except 0 and 1, the same split as in prepareLine.
    return !lineIsCurrent;
}

ZNVideoMaskController::ZNVideoMaskController()
{
    // No mask setting changes the layer's frame, so syncMask is enough here.
    observeGroup(ZNSettingGroup::Mask, false, [this] {
        prepareLine();
        syncMask();
        redraw();
    });
    observeGroup(ZNSettingGroup::DoneLines, true, [this] {
        prepareLine();
        layout();
        redraw();
    });
}

// Both an unset mode and a missing project setting count as 0, which keeps the line mask off.
qint64 ZNVideoMaskController::lineMode() const
{
    const ZNProjectSetting* s = setting();
    return s ? s->videoMaskLineMode().value_or(0) : 0;
}

// Updates only the value its mode needs. The other one may be out of date, but lineMaskCovers does
// not read it in that mode.
void ZNVideoMaskController::prepareLine()
{
    const qint64 mode = lineMode();
    if (mode == 1) {
        m_stretch = ZNCueLines::selectionStretch(m_selection);
    } else if (mode != 0) {
        const ZNProjectSetting* s = setting();
        const bool hideDone = s && !s->videoShowDoneLines().value_or(true);
        m_lineIsCurrent = false;
        // Looks at all lines rather than the selection. Both ends count, so a line from 5 to 8 is
        // current at 5 and at 8, and one hit is enough to open the mask.
        for (const ZNSpokenLine* line : ZNCueLines::candidates(false, {}, dataLines(), nullptr, hideDone))
            if (!line->isDeleted() && ZNCueLines::start(line) <= m_currentTime &&
                m_currentTime <= ZNCueLines::end(line)) {
                m_lineIsCurrent = true;
                break;
            }
    }
}

void ZNVideoMaskController::syncMask()
{
    const ZNProjectSetting* s = setting();
    if (!s)
        return;
    ZNMaskLayer::State state = m_layer->state();
    // The fallback of 0.2 for the strip sizes equals the defaults in State and those shown in the
    // settings view.
    auto fraction = [](std::optional<double> v, double unset) { return double(float(v.value_or(unset))); };
    state.showLower = s->videoMaskShowLowerPictureMask().value_or(false);
    state.showUpper = s->videoMaskShowUpperPictureMask().value_or(false);
    state.upperSize = fraction(s->videoMaskUpperPictureMaskSize(), 0.2);
    state.upperTransparency = fraction(s->videoMaskUpperPictureTransparency(), 0);
    state.lowerSize = fraction(s->videoMaskLowerPictureMaskSize(), 0.2);
    state.lowerTransparency = fraction(s->videoMaskLowerPictureTransparency(), 0);
    state.pictureTransparency = fraction(s->videoMaskTransparency(), 0);
    state.pictureColour = s->videoMaskColorAsSystemColor();
    // Uses the results of the last prepareLine, so a changed mode or time needs that call first.
    state.showPicture = lineMaskCovers(lineMode(), m_currentTime, m_stretch, m_lineIsCurrent);
    m_layer->setState(state);
    // setState only marks the layout as needed; this moves the strips to their new sizes at once.
    m_layer->layoutIfNeeded();
}

void ZNVideoMaskController::layout()
{
    auto tx = overlayController()->layoutTransaction(this);
    // The frame comes first because the strips are fractions of the layer's height, which syncMask
    // then lays out.
    m_layer->setFrame(mainBounds());
    syncMask();
}

// The strips' frames are relative to the mask layer, so the point is converted first. Where they
// overlap, as with sizes of 0.6 and 0.6, the lower strip is found first. Elsewhere the result is
// null, and containsPoint is false.
LayerPtr ZNVideoMaskController::layerAtPoint(const QPointF& point) const
{
    const QPointF local = point - m_layer->frame().topLeft();
    for (const LayerPtr& strip : {m_layer->lowerMaskLayer(), m_layer->upperMaskLayer()})
        if (!strip->isHidden() && strip->frame().contains(local))
            return strip;
    return nullptr;
}

// Points at the strip that was hit, or at the whole mask when there is none.
QRectF ZNVideoMaskController::popoverRect(const QPointF& point) const
{
    const LayerPtr strip = layerAtPoint(point);
    return strip ? rectOfPart(*strip) : m_layer->frame();
}

// The callbacks hold the raw setting pointer, so the setting must outlive the view.
QWidget* ZNVideoMaskController::makeSettingsView(ZNProjectSetting* s)
{
    if (!s)
        return nullptr;
    auto* view = new ZNCueSettingsView(s);
    // The entry's position is the stored mode: 1 opens the mask over the selection's stretch, 2
    // over any current line.
    view->addChoice(
        QObject::tr("Line mask"), {QObject::tr("Off"), QObject::tr("Current line(s)"), QObject::tr("All lines")},
        [s] { return s->videoMaskLineMode().value_or(0); }, [s](qint64 v) { s->setVideoMaskLineMode(v); });
    view->addColour(
        QObject::tr("Line mask colour"), [s] { return s->videoMaskColorAsSystemColor(); },
        [s](const QColor& c) { s->setVideoMaskColorAsSystemColor(c); });
    view->addFraction(
        QObject::tr("Line mask transparency"), [s] { return s->videoMaskTransparency().value_or(0); },
        [s](double v) { s->setVideoMaskTransparency(v); });
    view->addCheck(
        QObject::tr("Upper mask"), [s] { return s->videoMaskShowUpperPictureMask().value_or(false); },
        [s](bool on) { s->setVideoMaskShowUpperPictureMask(on); });
    view->addFraction(
        QObject::tr("Upper size"), [s] { return s->videoMaskUpperPictureMaskSize().value_or(0.2); },
        [s](double v) { s->setVideoMaskUpperPictureMaskSize(v); });
    view->addFraction(
        QObject::tr("Upper transparency"), [s] { return s->videoMaskUpperPictureTransparency().value_or(0); },
        [s](double v) { s->setVideoMaskUpperPictureTransparency(v); });
    view->addCheck(
        QObject::tr("Lower mask"), [s] { return s->videoMaskShowLowerPictureMask().value_or(false); },
        [s](bool on) { s->setVideoMaskShowLowerPictureMask(on); });
    view->addFraction(
        QObject::tr("Lower size"), [s] { return s->videoMaskLowerPictureMaskSize().value_or(0.2); },
        [s](double v) { s->setVideoMaskLowerPictureMaskSize(v); });
    view->addFraction(
        QObject::tr("Lower transparency"), [s] { return s->videoMaskLowerPictureTransparency().value_or(0); },
        [s](double v) { s->setVideoMaskLowerPictureTransparency(v); });
    return view;
}

} // namespace zn
