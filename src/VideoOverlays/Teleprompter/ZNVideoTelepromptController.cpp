/*
 * Scrolls spoken lines as a column of text boxes past a trigger bar, with each box placed from the
 * current time, the speed and the bar's position. Three free functions do the arithmetic, and the
 * controller feeds them from the project settings. On a settings change prepareLine first picks
 * the lines that touch the time window, then layout turns that list into boxes, so layout shows
 * only what the last prepareLine left in m_visible. Both take their speed from speed() at
 * m_currentTime, which keeps window and boxes in step.
 */
#include "VideoOverlays/Teleprompter/ZNVideoTelepromptController.h"

#include "Models/ZNProjectSetting.h"
#include "Models/ZNSpokenLine.h"
#include "VideoOverlays/Cues/ZNCueSettingsView.h"
#include "VideoOverlays/ZNVideoOverlayController.h"

#include <QFontDatabase>

#include <cmath>

namespace zn {

qint64 telepromptSpeed(std::optional<double> storedBase, qint64 scrollMode, std::optional<double> lineHeight,
                       double lineDuration)
{
    // The cast drops the fraction before the check below, so a stored 1.9 scrolls at 1 and 0.9
    // becomes 0, then 200.
    qint64 base = storedBase ? qint64(*storedBase) : 200;
    if (base < 1)
        base = 200; // a slower stored speed would make the window endless
    // Written as !(x > 0) so that a NaN duration is turned away along with zero and negative ones.
    if (scrollMode != 2 || !lineHeight || !(lineDuration > 0))
        return base;
    const qint64 speed = qint64(std::round(*lineHeight / lineDuration));
    // A box 120 high over 2.5 s gives 48; one 40 high over 100 s rounds to 0 and takes the base,
    // since telepromptWindow divides by the result.
    return speed >= 1 ? speed : base;
}

// With height 600, speed 200, time 10 and p 0.5 the range is 3 s, from 8.5 to 11.5. The speed must
// not be 0; telepromptSpeed returns at least 1.
ZNTelepromptWindow telepromptWindow(double height, qint64 speed, double time, double p)
{
    ZNTelepromptWindow w;
    w.range = height / double(speed);
    w.start = time - p * w.range;
    w.end = time + (1 - p) * w.range;
    return w;
}

// Speed times range is the height again, so the p term is the bar's distance from the top. At
// height 600, speed 200, p 0.5 and box height 100, a line starting now gets 600 - 300 - 100 = 200:
// its top edge is at 300, on the bar. One second later the offset is 400.
double telepromptBoxOffset(double height, qint64 speed, double time, double p, double lineStart, double boxHeight)
{
    const ZNTelepromptWindow w = telepromptWindow(height, speed, time, p);
    return height - double(speed) * ((lineStart - time) + p * (w.end - w.start)) - boxHeight;
}

ZNVideoTelepromptController::ZNVideoTelepromptController()
{
    for (quint32 group : {ZNSettingGroup::Teleprompter, ZNSettingGroup::Direction, ZNSettingGroup::DoneLines})
        observeGroup(group, true, [this, group] {
            if (group == ZNSettingGroup::Teleprompter)
                syncLayer();
            prepareLine();
            layout();
            redraw();
        });
}

qint64 ZNVideoTelepromptController::scrollMode() const
{
    const ZNProjectSetting* s = setting();
    return s ? s->videoTelepromptScrollMode().value_or(0) : 0;
}

// The value passes through single precision, so 0.1 comes back slightly off; window() and layout()
// both read it here and share the same rounding.
double ZNVideoTelepromptController::triggerFromTop() const
{
    const ZNProjectSetting* s = setting();
    return double(float(s ? s->videoTelepromptTriggerPosition().value_or(0.5) : 0.5));
}

QFont ZNVideoTelepromptController::textFont() const
{
    const ZNProjectSetting* s = setting();
    const double size = telepromptFontSize(double(float(s ? s->videoTelepromptFontSize().value_or(30) : 30)));
    const QString name = s ? s->videoTelepromptFont().value_or(QString()) : QString();
    return telepromptFont(name, size);
}

void ZNVideoTelepromptController::syncLayer()
{
    const ZNProjectSetting* s = setting();
    if (!s)
        return;
    m_layer->setBackgroundColor(s->videoTelepromptBackgroundColorAsSystemColor());
    // The setting stores transparency, the layer wants opacity: 0.25 becomes 0.75, and an unset
    // value is fully opaque.
    m_layer->setOpacity(double(1.0f - float(s->videoTelepromptTransparency().value_or(0))));
    m_layer->setTriggerPosition(triggerFromTop());
}

// Height of the wrapped text plus 40, cut to a whole number: 72.6 gives 112. The width loses the
// same 40 and is held at 1 or more for very narrow bounds. Newlines become line separators, which
// break the line without starting a new paragraph.
double ZNVideoTelepromptController::constantHeight(const ZNSpokenLine* line) const
{
    const double width = mainBounds().width() - 40;
    StyledText text;
    text.text = line->name().value_or(QString()).replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.font = textFont();
    return std::trunc(TextKit::wrappedHeight(text, std::max(width, 1.0)) + 40);
}

// In mode 2 the speed follows the line under m_currentTime; in a gap between lines it falls back
// to the stored base.
qint64 ZNVideoTelepromptController::speed() const
{
    const ZNProjectSetting* s = setting();
    const std::optional<double> base = s ? s->videoTelepromptScrollSpeed() : std::nullopt;
    const qint64 mode = scrollMode();
    if (mode != 2)
        return telepromptSpeed(base, mode, std::nullopt, 0);
    const ZNSpokenLine* current = nullptr;
    // Searches all data lines, not m_visible, because prepareLine needs this speed to fill
    // m_visible. Both ends count, so where two lines meet, the one earlier in the list wins.
    for (const ZNSpokenLine* line : dataLines())
        if (ZNCueLines::start(line) <= m_currentTime && ZNCueLines::end(line) >= m_currentTime) {
            current = line;
            break;
        }
    if (!current)
        return telepromptSpeed(base, mode, std::nullopt, 0);
    return telepromptSpeed(base, mode, constantHeight(current), current->durationTime());
}

ZNTelepromptWindow ZNVideoTelepromptController::window() const
{
    return telepromptWindow(mainBounds().height(), speed(), m_currentTime, triggerFromTop());
}

// Outside mode 2 the box is as high as the distance scrolled while the line lasts: 2.5 s at 200 is
// 500. Its lower edge thus reaches the bar as the line ends.
double ZNVideoTelepromptController::heightForLine(const ZNSpokenLine* line) const
{
    if (scrollMode() == 2)
        return constantHeight(line);
    return line->durationTime() * double(speed());
}

void ZNVideoTelepromptController::prepareLine()
{
    const ZNProjectSetting* s = setting();
    // Without a setting the previous m_visible stays as it was.
    if (!s)
        return;
    const bool selectionMode = s->videoTelepromptLineMode().value_or(0) == 1;
    const bool hideDone = !s->videoShowDoneLines().value_or(true);
    const ZNTelepromptWindow w = window();
    m_visible.clear();
    // Lines that just touch the window stay: for 8.5 to 11.5, one ending at 8.5 is kept and one
    // starting at 12 is dropped. The pointers are bare and not deleted here.
    for (ZNSpokenLine* line : ZNCueLines::candidates(selectionMode, m_selection, dataLines(), language(), hideDone))
        if (!line->isDeleted() && !(ZNCueLines::end(line) < w.start) && !(ZNCueLines::start(line) > w.end))
            m_visible.push_back(line);
}

void ZNVideoTelepromptController::layout()
{
    if (!overlayController())
        return;
    auto tx = overlayController()->layoutTransaction(this);
    // The frame is set first, because the height read below comes from the layer's bounds.
    m_layer->setFrame(mainBounds());
    m_layer->setHidden(false);
    const ZNProjectSetting* s = setting();
    const double height = m_layer->bounds().height();
    const qint64 v = speed();
    const double p = triggerFromTop();
    // An unset colour mode counts as 1, the custom colour, as it does in the settings view.
    const bool characterColours = s && s->videoTelepromptColorMode().value_or(1) != 1;
    const QColor custom = s ? s->videoTelepromptCustomTextColorAsSystemColor() : QColor(Qt::white);
    ZNTelepromptLineLayer::Content content;
    content.fontName = s ? s->videoTelepromptFont().value_or(QString()) : QString();
    content.fontSize = double(float(s ? s->videoTelepromptFontSize().value_or(30) : 30));
    content.scrollMode = int(scrollMode());
    QStringList ids;
    for (const ZNSpokenLine* line : m_visible) {
        const QString id = line->uniqueKey();
        const double h = heightForLine(line);
        const QColor own = characterColours ? ZNCueLines::characterColour(line) : QColor();
        content.text = line->name().value_or(QString());
        // A line whose character has no valid colour falls back to the custom one.
        content.textColor = own.isValid() ? own : custom;
        m_layer->setLine(id, telepromptBoxOffset(height, v, m_currentTime, p, ZNCueLines::start(line), h), h, content);
        ids << id;
    }
    m_layer->setVisibleLineIdentifiers(ids);
    m_layer->layoutIfNeeded();
}

// The callbacks keep the bare setting pointer, and the font one also keeps this controller, so
// both must outlive the view's use of them.
QWidget* ZNVideoTelepromptController::makeSettingsView(ZNProjectSetting* s)
{
    if (!s)
        return nullptr;
    auto* view = new ZNCueSettingsView(s);
    view->addChoice(
        QObject::tr("Lines"), {QObject::tr("Off"), QObject::tr("Current line"), QObject::tr("All lines")},
        [s] { return s->videoTelepromptLineMode().value_or(0); }, [s](qint64 v) { s->setVideoTelepromptLineMode(v); });
    view->addChoice(
        QObject::tr("Scrolling"),
        {QObject::tr("Constant Speed (Auto Fit Text)"), QObject::tr("Constant Speed (Auto Fill Text)")},
        [s] { return s->videoTelepromptScrollMode().value_or(0); },
        [s](qint64 v) { s->setVideoTelepromptScrollMode(v); });
    view->addNumber(
        QObject::tr("Speed (points/s)"), 1, 2000, [s] { return s->videoTelepromptScrollSpeed().value_or(200); },
        [s](double v) { s->setVideoTelepromptScrollSpeed(v); });
    // Only the family is stored; a size or style picked with the font is dropped, and the size has
    // its own field.
    view->addFontButton(
        QObject::tr("Font"), [this] { return textFont(); },
        [s](const QFont& f) { s->setVideoTelepromptFont(f.family()); });
    view->addNumber(
        QObject::tr("Font size"), 5, 200, [s] { return s->videoTelepromptFontSize().value_or(30); },
        [s](double v) { s->setVideoTelepromptFontSize(v); });
    view->addChoice(
        QObject::tr("Text colour"), {QObject::tr("Character"), QObject::tr("Custom")},
        [s] { return s->videoTelepromptColorMode().value_or(1) == 1 ? 1 : 0; },
        [s](qint64 v) { s->setVideoTelepromptColorMode(v); });
    view->addColour(
        QObject::tr("Custom colour"), [s] { return s->videoTelepromptCustomTextColorAsSystemColor(); },
        [s](const QColor& c) { s->setVideoTelepromptCustomTextColorAsSystemColor(c); });
    view->addColour(
        QObject::tr("Background"), [s] { return s->videoTelepromptBackgroundColorAsSystemColor(); },
        [s](const QColor& c) { s->setVideoTelepromptBackgroundColorAsSystemColor(c); });
    view->addFraction(
        QObject::tr("Trigger position"), [s] { return s->videoTelepromptTriggerPosition().value_or(0.5); },
        [s](double v) { s->setVideoTelepromptTriggerPosition(v); });
    view->addFraction(
        QObject::tr("Transparency"), [s] { return s->videoTelepromptTransparency().value_or(0); },
        [s](double v) { s->setVideoTelepromptTransparency(v); });
    return view;
}

} // namespace zn
