/*
 * Announces coming lines as name tags that travel down a column and reach a finish bar at its
 * bottom as their line is due. prepareLine collects the lines whose start lies within the duration
 * ahead of the reference time; layout gives each a tag with its progress from 0 to 1, then drops
 * the tags no longer listed. Both steps must use the same reference and duration, or tags would
 * leave the column's range. ZNProgressLayer keeps the tags in a pool keyed by the line, so a tag
 * carries on from one layout to the next.
 */
#include "VideoOverlays/Progress/ZNVideoCharacterProgressController.h"

#include "Models/ZNProjectSetting.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/Layers/LayerTransaction.h"
#include "VideoOverlays/Cues/ZNCueSettingsView.h"
#include "VideoOverlays/ZNVideoOverlayController.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace zn {

namespace {
QFont tagFont(double size)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // QFont rejects point sizes of zero or less, so these become 20, the same as an unset font
    // size.
    font.setPointSizeF(size > 0 ? size : 20);
    return font;
}
} // namespace

// Weighted brightness from 0 to 255, since the eye sees green as brighter than red or blue. Pure
// green gives about 150 and gets black text; pure red gives about 76, pure blue about 29, and both
// get white.
QColor progressTagTextColour(const QColor& c)
{
    const double brightness = (299 * 255 * c.redF() + 587 * 255 * c.greenF() + 114 * 255 * c.blueF()) / 1000;
    return brightness >= 125 ? QColor(Qt::black) : QColor(Qt::white);
}

// Measured against a one-pixel image, so the result follows that image's resolution and not a
// screen's. The 4 is the inset of 2 above and below that drawInContext leaves; a line spacing of
// 23.2 gives 27.2, rounded up to 28.
int progressTagHeight(double fontSize)
{
    static const QImage device = TextKit::makeImage(QSize(1, 1));
    return int(std::ceil(QFontMetricsF(tagFont(fontSize), &device).lineSpacing() + 4));
}

double progressOfLine(double lineStart, double reference, double duration)
{
    return 1 - (lineStart - reference) / duration;
}

// Moves the tag's lower edge from the top of the column down to the finish bar. For a column of
// 200, a tag of 28 and a bar of 10, progress 0 gives 172, 0.5 gives 91 and 1 gives 10.
double progressTagY(double progress, double columnHeight, int tagHeight)
{
    return ZNProgressLayer::kFinishBarHeight +
           (1 - progress) * (columnHeight - ZNProgressLayer::kFinishBarHeight - tagHeight);
}

// Both ends are excluded: with a reference of 10 and a duration of 3, lines starting at exactly 10
// or 13 have no tag.
bool isInProgressWindow(double lineStart, double reference, double duration)
{
    return reference < lineStart && lineStart < reference + duration;
}

ZNProgressNameLayer::ZNProgressNameLayer()
{
    setAnchorPoint({0, 0});
    // The fill covers the bounds, so a new size needs a new drawing.
    setNeedsDisplayOnBoundsChange(true);
}

void ZNProgressNameLayer::setLook(const QString& name, const QColor& colour, double fontSize)
{
    // layout calls this for every visible tag on each pass; returning early avoids redrawing tags
    // that only move.
    if (name == m_name && colour == m_colour && fontSize == m_fontSize)
        return;
    if (colour != m_colour)
        m_foreground = progressTagTextColour(colour);
    m_name = name;
    m_colour = colour;
    m_fontSize = fontSize;
    setNeedsDisplay();
}

void ZNProgressNameLayer::drawInContext(QPainter& painter)
{
    // Without a valid colour or a name the tag stays blank.
    if (!m_colour.isValid() || m_name.isEmpty())
        return;
    painter.fillRect(QRectF(QPointF(0, 0), bounds().size()), m_colour);
    StyledText text;
    text.text = m_name;
    text.font = tagFont(m_fontSize);
    text.color = m_foreground;
    const TextKit::LineMetrics m = TextKit::measureLine(text);
    // Text is drawn from its baseline, so the ascent is added to the inset of 2 from the edge.
    TextKit::drawLine(painter, text, QPointF(2, 2 + m.ascent));
}

ZNProgressLayer::ZNProgressLayer()
{
    setAnchorPoint({0, 0});
    m_finishBar->setAnchorPoint({0, 0});
    m_finishBar->setBackgroundColor(Qt::white);
    addSublayer(m_finishBar);
}

// Existing tags pick up the new font only at their next setName, so this has to be followed by a
// layout from the controller.
void ZNProgressLayer::setFontSize(double size)
{
    if (size == m_fontSize)
        return;
    m_fontSize = size;
    m_nameHeight = progressTagHeight(size);
    setNeedsLayout();
}

void ZNProgressLayer::setName(const QString& identifier, double progress, const QColor& colour, const QString& name)
{
    bool reposition = false;
    const auto tag = m_pool.dequeue(*this, identifier, &reposition);
    // Kept on the tag because layoutSublayers works out its position again from it whenever the
    // column's size changes.
    tag->progress = progress;
    tag->setLook(name, colour, m_fontSize);
    setNeedsLayout();
    if (reposition) {
        // A new or reused tag shows up at its place instead of sliding from an old one.
        auto tx = LayerTransaction::disabled();
        tag->setFrame(
            QRectF(0, progressTagY(progress, bounds().height(), m_nameHeight), bounds().width(), m_nameHeight));
    }
}

// Call it after setName has run for all current lines: tags whose identifier is not listed are
// taken out of view.
void ZNProgressLayer::setVisibleNameIdentifiers(const QStringList& identifiers)
{
    m_pool.keepOnly(identifiers);
    setNeedsLayout();
}

void ZNProgressLayer::layoutSublayers()
{
    const double w = bounds().width(), h = bounds().height();
    m_finishBar->setFrame(QRectF(0, 0, w, kFinishBarHeight));
    for (const auto& tag : m_pool.visible())
        tag->setFrame(QRectF(0, progressTagY(tag->progress, h, m_nameHeight), w, m_nameHeight));
}

ZNVideoCharacterProgressController::ZNVideoCharacterProgressController()
{
    // Changes in any of these groups can alter which lines qualify, but only the Progress group
    // affects the column's look. That is updated first, because setName hands the layer's font
    // size to the tags.
    for (quint32 group : {ZNSettingGroup::Progress, ZNSettingGroup::Direction, ZNSettingGroup::DoneLines})
        observeGroup(group, true, [this, group] {
            if (group == ZNSettingGroup::Progress)
                syncProgressLayer();
            prepareLine();
            layout();
            redraw();
        });
}

void ZNVideoCharacterProgressController::syncProgressLayer()
{
    const ZNProjectSetting* s = setting();
    if (!s)
        return;
    m_layer->setOpacity(double(1.0f - float(s->videoProgressTransparency().value_or(0))));
    m_layer->setFontSize(double(float(s->videoProgressFontSize().value_or(20))));
    m_layer->setBackgroundColor(s->videoProgressBackgroundColorAsSystemColor());
}

// In trigger mode 1 a tag reaches the bar when the current time reaches its line's start; in the
// other modes m_endTime takes the current time's place.
double ZNVideoCharacterProgressController::reference() const
{
    const ZNProjectSetting* s = setting();
    return s && s->videoProgressTriggerMode().value_or(0) == 1 ? m_currentTime : m_endTime;
}

void ZNVideoCharacterProgressController::prepareLine()
{
    const ZNProjectSetting* s = setting();
    if (!s)
        return;
    const bool selectionMode = s->videoProgressLineMode().value_or(0) == 1;
    const bool hideDone = !s->videoShowDoneLines().value_or(true);
    const double duration = double(float(s->videoProgressDuration().value_or(3)));
    const double ref = reference();
    // The list is rebuilt from scratch each time, so lines that have passed the reference drop out
    // here and lose their tags in the next layout.
    m_visible.clear();
    for (ZNSpokenLine* line : ZNCueLines::candidates(selectionMode, m_selection, dataLines(), language(), hideDone))
        if (!line->isDeleted() && isInProgressWindow(ZNCueLines::start(line), ref, duration))
            m_visible.push_back(line);
}

void ZNVideoCharacterProgressController::layout()
{
    if (!overlayController())
        return;
    auto tx = overlayController()->layoutTransaction(this);
    const ZNProjectSetting* s = setting();
    const QRectF b = mainBounds();
    const double width = double(float(s ? s->videoProgressWidth().value_or(1) : 1)) * b.width();
    const double position = double(float(s ? s->videoProgressPosition().value_or(0) : 0));
    // The position divides the free width: in a picture 1000 wide, a column of 200 at 0.5 starts
    // at 400, and at 1 it ends at the right edge. At full width the position has no effect.
    m_layer->setFrame(QRectF(position * (b.width() - width), b.y(), width, b.height()));
    m_layer->setHidden(false);
    // Must have the same fallback as in prepareLine, or admitted lines could get a progress
    // outside 0 to 1.
    const double duration = double(float(s ? s->videoProgressDuration().value_or(3) : 3));
    const bool custom = s && s->videoProgressColorMode().value_or(0) == 1;
    const QColor customColour = s ? s->videoProgressColorAsSystemColor() : QColor(Qt::blue);
    const double ref = reference();
    QStringList ids;
    for (const ZNSpokenLine* line : m_visible) {
        // Left invalid when the custom colour is chosen; the custom colour also steps in when the
        // character has no valid one.
        const QColor own = custom ? QColor() : ZNCueLines::characterColour(line);
        // The unique key ties the tag to its line, so on the next pass the same tag moves on
        // instead of a new one appearing.
        m_layer->setName(line->uniqueKey(), progressOfLine(ZNCueLines::start(line), ref, duration),
                         own.isValid() ? own : customColour, ZNCueLines::characterName(line));
        ids << line->uniqueKey();
    }
    // Only now is the list complete; any tag not in it belongs to a line that has left the window.
    m_layer->setVisibleNameIdentifiers(ids);
    m_layer->layoutIfNeeded();
}

// Tags are tested before the finish bar, so a tag wins where they meet. Empty parts of the column
// give null.
LayerPtr ZNVideoCharacterProgressController::layerAtPoint(const QPointF& point) const
{
    const QPointF local = point - m_layer->frame().topLeft();
    for (const auto& tag : m_layer->visibleNames())
        if (tag->frame().contains(local))
            return tag;
    return m_layer->finishBar()->frame().contains(local) ? m_layer->finishBar() : nullptr;
}

// Falls back to the whole column when the point hits neither a tag nor the bar.
QRectF ZNVideoCharacterProgressController::popoverRect(const QPointF& point) const
{
    const LayerPtr part = layerAtPoint(point);
    return part ? rectOfPart(*part) : m_layer->frame();
}

// The callbacks hold the raw setting pointer, so the setting must outlive the view.
QWidget* ZNVideoCharacterProgressController::makeSettingsView(ZNProjectSetting* s)
{
    if (!s)
        return nullptr;
    auto* view = new ZNCueSettingsView(s);
    view->addChoice(
        QObject::tr("Lines"), {QObject::tr("Off"), QObject::tr("Current line"), QObject::tr("All lines")},
        [s] { return s->videoProgressLineMode().value_or(0); }, [s](qint64 v) { s->setVideoProgressLineMode(v); });
    // The entry's position is the stored trigger mode; reference() tests for 1, the second entry.
    view->addChoice(
        QObject::tr("Arrives"), {QObject::tr("When Appear on Screen"), QObject::tr("When Reach Trigger Bar")},
        [s] { return s->videoProgressTriggerMode().value_or(0); },
        [s](qint64 v) { s->setVideoProgressTriggerMode(v); });
    // Stored values above 1 are shown as Custom, but layout uses the custom colour first only for
    // exactly 1.
    view->addChoice(
        QObject::tr("Tag colour"), {QObject::tr("Character"), QObject::tr("Custom")},
        [s] { return std::min<qint64>(s->videoProgressColorMode().value_or(0), 1); },
        [s](qint64 v) { s->setVideoProgressColorMode(v); });
    view->addColour(
        QObject::tr("Custom colour"), [s] { return s->videoProgressColorAsSystemColor(); },
        [s](const QColor& c) { s->setVideoProgressColorAsSystemColor(c); });
    view->addColour(
        QObject::tr("Background"), [s] { return s->videoProgressBackgroundColorAsSystemColor(); },
        [s](const QColor& c) { s->setVideoProgressBackgroundColorAsSystemColor(c); });
    // The range starts above zero because progressOfLine divides by the duration.
    view->addNumber(
        QObject::tr("Duration (s)"), 0.5, 30, [s] { return s->videoProgressDuration().value_or(3); },
        [s](double v) { s->setVideoProgressDuration(v); });
    view->addFraction(
        QObject::tr("Width"), [s] { return s->videoProgressWidth().value_or(1); },
        [s](double v) { s->setVideoProgressWidth(v); });
    view->addFraction(
        QObject::tr("Position"), [s] { return s->videoProgressPosition().value_or(0); },
        [s](double v) { s->setVideoProgressPosition(v); });
    view->addNumber(
        QObject::tr("Font size"), 5, 100, [s] { return s->videoProgressFontSize().value_or(20); },
        [s](double v) { s->setVideoProgressFontSize(v); });
    view->addFraction(
        QObject::tr("Transparency"), [s] { return s->videoProgressTransparency().value_or(0); },
        [s](double v) { s->setVideoProgressTransparency(v); });
    return view;
}

} // namespace zn
