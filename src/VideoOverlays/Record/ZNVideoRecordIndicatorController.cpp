/*
 * Shows a recording dot in a corner of the picture, steady or blinking. show and hide set two
 * flags, from which scheduleIndicator starts or stops the timer and layout places, shows or hides
 * the dot. Each timer step flips the dot's opacity and books the next one, so blinking lasts until
 * the timer is cancelled. Looks and timing come from the project setting, with fallback values
 * when there is none.
 */
#include "VideoOverlays/Record/ZNVideoRecordIndicatorController.h"

#include "Models/ZNProjectSetting.h"
#include "Platform/Layers/LayerTransaction.h"
#include "VideoOverlays/Cues/ZNCueSettingsView.h"
#include "VideoOverlays/ZNVideoOverlayController.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zn {

QRectF recordDotFrame(const QRectF& bounds, double size, qint64 position)
{
    const double w = bounds.width();
    const double h = bounds.height();
    // For 1920 × 1080 and size 0.05 the diameter is 54; position 0 then gives x = 1920 − 54 − 30 =
    // 1836 and y = 996, the top right since y points up.
    const double d = std::trunc(std::min(w, h) * size);
    constexpr double m = 30;
    double x = m, y = m;
    switch (position) {
    case 0:
        x = w - d - m, y = h - d - m;
        break;
    case 1:
        x = m, y = h - m - d;
        break;
    case 2:
        x = w - d - m, y = m;
        break;
    default:
        break;
    }
    // Bounds with fractions would otherwise put the dot between whole points.
    return {std::trunc(x), std::trunc(y), d, d};
}

void ZNRecordingDotLayer::setDotColor(const QColor& colour)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    setNeedsDisplay();
}

void ZNRecordingDotLayer::drawInContext(QPainter& painter)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_colour);
    painter.drawEllipse(QRectF(QPointF(0, 0), bounds().size()));
}

ZNVideoRecordIndicatorController::ZNVideoRecordIndicatorController()
{
    m_container->setAnchorPoint({0, 0});
    m_dot->setAnchorPoint({0, 0});
    m_dot->setHidden(true);
    m_dot->setNeedsDisplayOnBoundsChange(true);
    m_container->addSublayer(m_dot);
    // A changed setting also restarts the timer, so a new blink rate counts at once and not only
    // after the pending step.
    observeGroup(ZNSettingGroup::RecordIndicator, false, [this] {
        syncRecordIndicatorLayer();
        scheduleIndicator();
        redraw();
    });
}

ZNVideoRecordIndicatorController::~ZNVideoRecordIndicatorController()
{
    // The pending call captures this, so it must not outlive the controller.
    m_blinkTimer.cancel();
}

double ZNVideoRecordIndicatorController::blinkRate() const
{
    const ZNProjectSetting* s = setting();
    const double rate = double(float(s ? s->videoRecordIndicatorBlinkRate().value_or(0.5) : 0.5));
    // A stored rate of 0 becomes 0.05 here; both the first step and the repeats take their delay
    // from this method.
    return std::max(rate, kMinimumBlinkRate);
}

void ZNVideoRecordIndicatorController::syncRecordIndicatorLayer()
{
    const ZNProjectSetting* s = setting();
    m_dot->setDotColor(s ? s->videoRecordIndicatorColorAsSystemColor() : QColor(Qt::red));
    // Transparency is applied to the container and blinking to the dot, so neither overwrites the
    // other's opacity. A transparency of 0.25 gives 0.75.
    m_container->setOpacity(double(1.0f - float(s ? s->videoRecordIndicatorTransparency().value_or(0) : 0)));
    m_dot->setNeedsDisplay();
    layout();
}

void ZNVideoRecordIndicatorController::layout()
{
    // Before the controller is attached there is no overlay controller to supply a transaction.
    auto tx = overlayController() ? overlayController()->layoutTransaction(this) : LayerTransaction::disabled();
    const QRectF b = mainBounds();
    m_container->setFrame(b);
    const ZNProjectSetting* s = setting();
    const double size = double(float(s ? s->videoRecordIndicatorSize().value_or(0.05) : 0.05));
    m_dot->setFrame(recordDotFrame(b, size, s ? s->videoRecordIndicatorPosition().value_or(1) : 1));
    m_dot->setHidden(!m_shouldShow);
}

void ZNVideoRecordIndicatorController::show(bool blinking)
{
    // Both flags must be set before the calls below, which read them. Going from blinking to
    // steady also brings a faded dot back to full opacity, through scheduleIndicator.
    m_shouldBlink = blinking;
    m_shouldShow = true;
    scheduleIndicator();
    layout();
    redraw();
}

void ZNVideoRecordIndicatorController::hide()
{
    m_shouldBlink = false;
    m_shouldShow = false;
    scheduleIndicator();
    resetBlink();
    layout();
    redraw();
}

void ZNVideoRecordIndicatorController::scheduleIndicator()
{
    // Cancelling first keeps a single chain of steps when show is called again. While blinking
    // continues the phase is kept; otherwise resetBlink clears it.
    m_blinkTimer.cancel();
    m_blinkTimerRunning = m_shouldBlink && m_shouldShow;
    if (m_blinkTimerRunning)
        m_blinkTimer.schedule(blinkRate(), [this] { didBlink(); });
    else
        resetBlink();
}

void ZNVideoRecordIndicatorController::resetBlink()
{
    auto tx = LayerTransaction::disabled();
    m_blinkHiding = false;
    m_dot->setOpacity(1);
}

void ZNVideoRecordIndicatorController::didBlink()
{
    {
        // The inner scope ends this transaction before redraw runs.
        auto tx = LayerTransaction::disabled();
        const ZNProjectSetting* s = setting();
        // m_blinkHiding tells that the dot is in its faded half, so this step restores it. At a
        // rate of 0.5 a full cycle takes two steps, one second.
        m_dot->setOpacity(m_blinkHiding ? 1.0 : double(float(s ? s->videoRecordIndicatorBlinkAlpha().value_or(0) : 0)));
        m_blinkHiding = !m_blinkHiding;
    }
    redraw();
    // Repeats until stopped.
    m_blinkTimer.schedule(blinkRate(), [this] { didBlink(); });
}

QRectF ZNVideoRecordIndicatorController::recordIndicatorRect() const
{
    // Independent of the blink phase: a faded dot can still be hit, while a hidden one yields an
    // empty rectangle that contains no point.
    return m_shouldShow ? m_dot->frame() : QRectF();
}

bool ZNVideoRecordIndicatorController::containsPoint(const QPointF& point) const
{
    return recordIndicatorRect().contains(point);
}

QWidget* ZNVideoRecordIndicatorController::makeSettingsView(ZNProjectSetting* s)
{
    if (!s)
        return nullptr;
    auto* view = new ZNCueSettingsView(s);
    // The fallbacks in these getters have to match those in layout, blinkRate and didBlink, so
    // that the view shows the values in effect.
    view->addChoice(
        QObject::tr("Position"), ZNCueSettingsView::cornerTitles(),
        [s] { return s->videoRecordIndicatorPosition().value_or(1); },
        [s](qint64 v) { s->setVideoRecordIndicatorPosition(v); });
    view->addColour(
        QObject::tr("Colour"), [s] { return s->videoRecordIndicatorColorAsSystemColor(); },
        [s](const QColor& c) { s->setVideoRecordIndicatorColorAsSystemColor(c); });
    view->addFraction(
        QObject::tr("Size"), [s] { return s->videoRecordIndicatorSize().value_or(0.05); },
        [s](double v) { s->setVideoRecordIndicatorSize(v); });
    view->addFraction(
        QObject::tr("Transparency"), [s] { return s->videoRecordIndicatorTransparency().value_or(0); },
        [s](double v) { s->setVideoRecordIndicatorTransparency(v); });
    // The lower limit equals kMinimumBlinkRate, so a rate chosen here is not raised later.
    view->addNumber(
        QObject::tr("Blink rate (s)"), 0.05, 5, [s] { return s->videoRecordIndicatorBlinkRate().value_or(0.5); },
        [s](double v) { s->setVideoRecordIndicatorBlinkRate(v); });
    view->addFraction(
        QObject::tr("Blink opacity"), [s] { return s->videoRecordIndicatorBlinkAlpha().value_or(0); },
        [s](double v) { s->setVideoRecordIndicatorBlinkAlpha(v); });
    return view;
}

} // namespace zn
