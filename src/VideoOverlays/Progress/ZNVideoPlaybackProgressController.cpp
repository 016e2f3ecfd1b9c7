/*
 * Draws a bar whose block shows how far playback has got through a line or the selected lines.
 * Settings come from the user defaults and are copied into members; prepareForTime stores the time
 * and picks the stretch and line it falls in; layout turns these into frame, progress and colour.
 * prepareForTime does not lay out, so a layout call has to follow before the bar moves. A stretch
 * of zero duration is the shared sign for nothing to show.
 */
#include "VideoOverlays/Progress/ZNVideoPlaybackProgressController.h"

#include "Common/Utilities/ColorText.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/Layers/LayerTransaction.h"
#include "Platform/UserDefaults.h"
#include "VideoOverlays/Cues/ZNCueSettingsView.h"
#include "VideoOverlays/ZNVideoOverlayController.h"

#include <QPainter>

#include <algorithm>

namespace zn {

namespace {
const QString kShowOption = QStringLiteral("zn_playback_progress_show_option");
const QString kColourOption = QStringLiteral("zn_playback_progress_color_option");
const QString kColour = QStringLiteral("zn_playback_progress_color");
const QString kWidth = QStringLiteral("zn_playback_progress_width");
const QString kHeight = QStringLiteral("zn_playback_progress_height");
const QString kAltitude = QStringLiteral("zn_playback_progress_altitude");
} // namespace

ZNPlaybackProgressLayer::ZNPlaybackProgressLayer()
{
    setAnchorPoint({0, 0});
    // Block and outline are both painted from the bounds, so a resize needs a repaint, not a
    // stretched picture.
    setNeedsDisplayOnBoundsChange(true);
}

void ZNPlaybackProgressLayer::setProgress(double progress)
{
    m_progress = progress;
    setNeedsDisplay();
}

void ZNPlaybackProgressLayer::setProgressColor(const QColor& colour)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    setNeedsDisplay();
}

QRectF ZNPlaybackProgressLayer::blockRect(const QSizeF& size, double progress)
{
    // The block travels over the inner width less its own, so it stays inside the outline at both
    // ends. For a size of 104 × 24 the inner width is 100 and the block 5 wide; at progress 0.5
    // its left edge is 2 + 95 × 0.5 = 49.5.
    const QRectF inner = QRectF(QPointF(0, 0), size).adjusted(2, 2, -2, -2);
    const double bw = inner.width() * kIndicatorWidthMultiplier;
    return {inner.left() + (inner.width() - bw) * progress, inner.top(), bw, inner.height()};
}

void ZNPlaybackProgressLayer::drawInContext(QPainter& painter)
{
    // The outline's pen is 4 wide and centred on this rectangle, so an inset of 2 puts its outer
    // edge exactly on the bounds.
    const QRectF inner = QRectF(QPointF(0, 0), bounds().size()).adjusted(2, 2, -2, -2);
    painter.fillRect(blockRect(bounds().size(), m_progress), m_colour);
    painter.setPen(QPen(m_colour, 4));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(inner);
}

ZNPlaybackProgressState playbackProgressAt(double time, double stretchStart, double stretchDuration)
{
    // Written as a negated comparison so that a NaN duration is turned away along with zero and
    // negative ones, before the division. A stretch from 10 lasting 4 gives 0.25 at time 11 and 1
    // at 14.
    if (!(stretchDuration > 0) || time < stretchStart || time > stretchStart + stretchDuration)
        return {};
    return {true, (time - stretchStart) / stretchDuration};
}

QRectF playbackProgressFrame(const QRectF& b, double width, double height, double altitude)
{
    const double w = width * b.width();
    const double h = height * b.height();
    const double x = (1 - width) * 0.5 * b.width();
    // In a 1000 × 500 picture with height 0.05 and altitude 0.8, y is min(475, 100) = 100. At
    // altitude 0 it would be 500, so the minimum holds it at 475 and the bar stays in the picture.
    const double y = std::min(b.height() - h, (1 - altitude) * b.height());
    return {x, y, w, h};
}

ZNVideoPlaybackProgressController::ZNVideoPlaybackProgressController()
{
    m_layer->setHidden(true);
}

void ZNVideoPlaybackProgressController::didAttach()
{
    syncFromDefaults();
    // The settings are read at every attach, but the observer is registered once, or each change
    // would be handled several times.
    if (m_observingDefaults)
        return;
    m_observingDefaults = true;
    observeDefaults([this] {
        syncFromDefaults();
        layout();
        redraw();
    });
}

void ZNVideoPlaybackProgressController::syncFromDefaults()
{
    const UserDefaults& d = defaults();
    m_lineMode = d.integerForKey(kShowOption);
    m_width = double(float(d.doubleForKey(kWidth)));
    m_height = double(float(d.doubleForKey(kHeight)));
    m_altitude = double(float(d.doubleForKey(kAltitude)));
    m_useCharacterColour = d.integerForKey(kColourOption) == 0;
    const QString hex = d.stringForKey(kColour);
    // The hex string is parsed again only when it has changed or no valid colour is held yet.
    // While the character's colour is in use, m_colour is left as it was.
    if (!m_useCharacterColour && (hex != m_colourHex || !m_colour.isValid())) {
        m_colourHex = hex;
        m_colour = colorFromHexadecimalValue(hex);
    }
}

void ZNVideoPlaybackProgressController::reload()
{
    // The mode read here decides which branch prepareLine takes, and layout uses the results of
    // both.
    syncFromDefaults();
    prepareLine();
    layout();
}

void ZNVideoPlaybackProgressController::prepareForTime(std::optional<double>, std::optional<double>,
                                                       std::optional<double> current)
{
    m_currentTime = current.value_or(0);
    prepareLine();
}

void ZNVideoPlaybackProgressController::prepareLine()
{
    const double t = m_currentTime;
    if (m_lineMode == 2) {
        // Cleared first: if no line holds the time, the duration stays 0 and layout hides the bar.
        m_rangeStart = 0;
        m_rangeDuration = 0;
        m_currentLine = nullptr;
        for (const ZNSpokenLine* line : dataLines()) {
            const double start = ZNCueLines::start(line), end = ZNCueLines::end(line);
            // Both ends count, so where lines touch or overlap the first in the list wins: with
            // 1–3 and 3–5, time 3 belongs to the first, at progress 1.
            if (start <= t && t <= end) {
                m_rangeStart = start;
                m_rangeDuration = end - start;
                m_currentLine = line->filmedLine();
                break;
            }
        }
    } else if (m_lineMode == 1) {
        // Progress runs over the stretch of the whole selection, while the line is looked up
        // separately for its colour. At a time that no selected line contains, the line is null
        // and layout takes the custom colour.
        const ZNCueLines::Stretch s = ZNCueLines::selectionStretch(m_selection);
        m_rangeStart = s.start;
        m_rangeDuration = s.end - s.start;
        m_currentLine = nullptr;
        for (ZNFilmedLine* line : m_selection)
            if (ZNCueLines::selectionStretch({line}).contains(t)) {
                m_currentLine = line;
                break;
            }
    }
}

void ZNVideoPlaybackProgressController::setSelectedFilmLines(const std::vector<ZNFilmedLine*>& lines)
{
    // These pointers are kept and read again by later prepareLine calls, so the lines must stay
    // alive until another selection replaces them.
    m_selection = lines;
    const ZNCueLines::Stretch s = ZNCueLines::selectionStretch(lines);
    m_rangeStart = s.start;
    m_rangeDuration = s.end - s.start;
    layout();
}

void ZNVideoPlaybackProgressController::layout()
{
    const ZNPlaybackProgressState state = playbackProgressAt(m_currentTime, m_rangeStart, m_rangeDuration);
    auto tx = LayerTransaction::disabled();
    // Set even when the bar is about to be hidden, as containsPoint and popoverRect read this
    // frame.
    m_layer->setFrame(playbackProgressFrame(mainBounds(), m_width, m_height, m_altitude));
    if (!state.shown) {
        m_layer->setHidden(true);
        return;
    }
    m_layer->setProgress(state.progress);
    QColor colour = m_colour;
    if (m_useCharacterColour) {
        // Without a character colour to take, the custom colour.
        const QColor own =
            m_currentLine ? ZNCueLines::characterColour(m_currentLine->currentlyDefaultSpokenLine()) : QColor();
        // Read from the defaults and not from m_colour, which syncFromDefaults does not refresh in
        // this mode.
        colour = own.isValid() ? own : colorFromHexadecimalValue(defaults().stringForKey(kColour));
    }
    m_layer->setProgressColor(colour);
    m_layer->setHidden(false);
    m_layer->removeAllAnimations();
}

QWidget* ZNVideoPlaybackProgressController::makeSettingsView(ZNProjectSetting*)
{
    // The setters only write to the defaults; the observer from didAttach carries a change on to
    // the bar.
    UserDefaults* d = &defaults();
    auto* view = new ZNCueSettingsView();
    view->addChoice(
        QObject::tr("Show"), {QObject::tr("Off"), QObject::tr("Current line(s)"), QObject::tr("All lines")},
        [d] { return d->integerForKey(kShowOption); }, [d](qint64 v) { d->setInteger(kShowOption, v); });
    // Stored values above 1 are listed as Custom, just as syncFromDefaults treats them.
    view->addChoice(
        QObject::tr("Colour from"), {QObject::tr("Character"), QObject::tr("Custom")},
        [d] { return std::min<qint64>(d->integerForKey(kColourOption), 1); },
        [d](qint64 v) { d->setInteger(kColourOption, v); });
    view->addColour(
        QObject::tr("Bar colour"),
        [d] {
            const QString hex = d->stringForKey(kColour);
            return hex.isEmpty() ? QColor(Qt::yellow) : colorFromHexadecimalValue(hex);
        },
        [d](const QColor& c) {
            const QString hex = hexadecimalValueOfAnNSColor(c);
            if (hex != d->stringForKey(kColour))
                d->setString(kColour, hex);
        });
    view->addFraction(
        QObject::tr("Width"), [d] { return d->doubleForKey(kWidth); }, [d](double v) { d->setDouble(kWidth, v); });
    view->addFraction(
        QObject::tr("Height"), [d] { return d->doubleForKey(kHeight); }, [d](double v) { d->setDouble(kHeight, v); });
    view->addFraction(
        QObject::tr("Altitude"), [d] { return d->doubleForKey(kAltitude); },
        [d](double v) { d->setDouble(kAltitude, v); });
    return view;
}

} // namespace zn
