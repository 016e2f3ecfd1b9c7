/*
 * Chooses which spoken line to show at the current time and puts its text in a box over the
 * picture, in three-line mode with the neighbouring lines in two fainter boxes. prepareLine turns
 * settings, selection and time into m_line, m_prevLine and m_nextLine; layout then reads only
 * those to fill, place or hide the boxes. The order therefore matters: the callbacks here run
 * prepareLine, then layout, then redraw. m_neighboursOf remembers which filmed line the neighbours
 * belong to, and clearing it forces a new search.
 */
#include "VideoOverlays/LinePreview/ZNVideoLinePreviewController.h"

#include "Document/Document.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/UserDefaults.h"
#include "VideoOverlays/Cues/ZNCueSettingsView.h"
#include "VideoOverlays/VideoOverlaysLog.h"
#include "VideoOverlays/ZNVideoOverlayController.h"

#include <algorithm>

namespace zn {

namespace {
const QString kThreeLines = QStringLiteral("zn_3_line_previewing");
const QString kCustomFont = QStringLiteral("zn_use_custom_font_preview");
const QString kStyledComments = QStringLiteral("zn_prev_italic_on_scrren_comments");

// A strict order: two lines with equal start and creation time are not earlier than each other,
// whichever way they are asked. lineNeighbours relies on this for ties.
bool earlier(const ZNFilmedLine* a, const ZNFilmedLine* b)
{
    if (a->startTime() != b->startTime())
        return a->startTime() < b->startTime();
    return a->createdAt().value_or(QDateTime()) < b->createdAt().value_or(QDateTime());
}
} // namespace

// With t = 10 and a preroll of 1, a line from 10.8 to 12 already counts because 10.8 < 11, one
// starting at 11 does not, and one from 8 to 10 still counts because its end is not before t. If
// the first and last overlap like this, the one starting at 8 is returned.
ZNSpokenLine* linePreviewLineAt(const std::vector<ZNSpokenLine*>& candidates, double t, double preroll, bool allLines,
                                bool subtitleMode)
{
    ZNSpokenLine* current = nullptr;
    for (ZNSpokenLine* line : candidates) {
        if (line->isDeleted() || !(ZNCueLines::start(line) < t + preroll) || ZNCueLines::end(line) < t)
            continue;
        // Strictly less, so of lines with the same start the first in the candidates stays.
        if (!current || ZNCueLines::start(line) < ZNCueLines::start(current))
            current = line;
    }
    // The fallback below keeps text on screen in the gaps between lines; subtitles should vanish
    // there, and a selection shows only its current line.
    if (current || !allLines || subtitleMode)
        return current;
    ZNSpokenLine* last = nullptr;
    // Ended lines are ranked by start, not by end: at t = 10, of 1 to 9 and 3 to 5, the second is
    // returned.
    for (ZNSpokenLine* line : candidates)
        if (!line->isDeleted() && ZNCueLines::end(line) < t &&
            (!last || ZNCueLines::start(line) > ZNCueLines::start(last)))
            last = line;
    return last;
}

// A single pass that keeps the best candidate on each side, so the list need not be sorted and the
// line itself need not be in it. A null line gives two null neighbours.
ZNLineNeighbours lineNeighbours(const std::vector<ZNFilmedLine*>& lines, const ZNFilmedLine* line)
{
    ZNLineNeighbours out;
    if (!line)
        return out;
    for (ZNFilmedLine* other : lines) {
        if (other == line || other->isDeleted())
            continue;
        // A line that ties with the given one in start and creation time is not earlier, so it
        // falls to the next side.
        if (earlier(other, line)) {
            if (!out.previous || earlier(out.previous, other))
                out.previous = other;
        } else if (!out.next || earlier(other, out.next)) {
            out.next = other;
        }
    }
    return out;
}

ZNVideoLinePreviewController::ZNVideoLinePreviewController()
{
    // The neighbour boxes stay hidden until a layout in three-line mode has lines for them.
    m_previous->setHidden(true);
    m_next->setHidden(true);
    observeGroup(ZNSettingGroup::LinePreview, false, [this] {
        prepareLine();
        layout();
        redraw();
    });
    observeGroup(ZNSettingGroup::DoneLines, true, [this] {
        prepareLine();
        layout();
        redraw();
    });
    // The band's font is the preview's too when the custom font is chosen.
    observe(QStringLiteral("rb_font_changed"), [this] {
        // look() takes the custom font's name only while this default is on, so otherwise the new
        // font changes nothing here.
        if (!overlayController() || !defaults().boolForKey(kCustomFont))
            return;
        prepareLine();
        layout();
        redraw();
    });
}

// May run more than once: the three-line flag is read afresh each time, but the defaults observer
// is registered just once, or each change would be handled repeatedly.
void ZNVideoLinePreviewController::didAttach()
{
    m_threeLines = defaults().boolForKey(kThreeLines);
    if (m_observingDefaults)
        return;
    m_observingDefaults = true;
    observeDefaults([this] { syncUserDefaults(); });
}

void ZNVideoLinePreviewController::syncUserDefaults()
{
    // The callback does not say which default changed. Only the three-line switch affects the
    // neighbours; the font and comment style are read again by look() during layout, so layout
    // runs in any case.
    const bool three = defaults().boolForKey(kThreeLines);
    if (three != m_threeLines) {
        m_threeLines = three;
        m_neighboursOf = nullptr;
    }
    prepareLine();
    layout();
    redraw();
}

void ZNVideoLinePreviewController::reload()
{
    // Without this, prepareLine would keep the old neighbours as long as the main line has the
    // same filmed line, even if the project's lines had changed.
    m_neighboursOf = nullptr;
    prepareLine();
    layout();
}

void ZNVideoLinePreviewController::prepareLine()
{
    const ZNProjectSetting* s = setting();
    if (!s)
        return;
    // An unset mode means all lines. Any value but 2 takes the candidates from the selection.
    const qint64 mode = s->videoLinePreviewMode().value_or(2);
    const bool allLines = mode == 2;
    const bool hideDone = !s->videoShowDoneLines().value_or(true);
    const double preroll = double(float(s->videoLinePreviewPreroll().value_or(1)));
    std::vector<ZNSpokenLine*> data = dataLines();
    // linePreviewLineAt calls into each candidate without a null check, so null entries have to go
    // first.
    if (allLines && std::find(data.begin(), data.end(), nullptr) != data.end()) {
        qCWarning(lcOverlays, "Spoken Lines array contains [NSNull null]!");
        std::erase(data, nullptr);
    }
    // The selection's lines: the done state is not looked at there.
    const auto candidates = ZNCueLines::candidates(!allLines, m_selection, data, language(), allLines && hideDone);
    m_line = linePreviewLineAt(candidates, m_currentTime, preroll, allLines,
                               s->videoLinePreviewSubtitleMode().value_or(false));
    // Forgetting the filmed line too makes the next line that appears look up its neighbours
    // again.
    if (!m_threeLines || !m_line) {
        m_prevLine = m_nextLine = nullptr;
        m_neighboursOf = nullptr;
        return;
    }
    const ZNFilmedLine* filmed = m_line->filmedLine();
    // Skips walking the project's lines while the main line stays within one filmed line.
    if (filmed == m_neighboursOf)
        return;
    m_neighboursOf = filmed;
    // The neighbours come from the project's own list, not from the candidates, so the selection
    // and the done setting read above are not applied to them here.
    ZNProject* project = overlayController()->znDocument() ? overlayController()->znDocument()->project() : nullptr;
    const ZNLineNeighbours n =
        project ? lineNeighbours(project->sortedFilmedLinesWithoutFiltering(), filmed) : ZNLineNeighbours();
    // A neighbour without a default spoken line gives null, and layout then hides its box.
    m_prevLine = n.previous ? n.previous->currentlyDefaultSpokenLine() : nullptr;
    m_nextLine = n.next ? n.next->currentlyDefaultSpokenLine() : nullptr;
}

// Holds what the three boxes have in common; layout fills in yShift and scale for each box.
ZNLinePreviewLayer::Look ZNVideoLinePreviewController::look() const
{
    ZNLinePreviewLayer::Look l;
    const ZNProjectSetting* s = setting();
    if (!s)
        return l;
    auto single = [](auto v) { return double(float(v)); };
    l.showName = s->videoLinePreviewShowCharacterName().value_or(false);
    l.contentMode = int(s->videoLinePreviewContentMode().value_or(0));
    l.maxFontSize = single(s->videoLinePreviewTextMaximumFontSize().value_or(50));
    l.minFontSize = single(s->videoLinePreviewTextMinimumFontSize().value_or(10));
    l.width = single(s->videoLinePreviewWidth().value_or(0));
    l.xOffset = single(s->videoLinePreviewHorizontal().value_or(0));
    l.yOffset = single(s->videoLinePreviewAltitude().value_or(0));
    const bool customFont = defaults().boolForKey(kCustomFont);
    // A custom font implies styled text, even when the default for styled comments is off.
    l.styled = customFont || defaults().boolForKey(kStyledComments);
    l.customFontName = customFont ? overlayController()->customPreviewFontName() : QString();
    return l;
}

QColor ZNVideoLinePreviewController::boxColour(const ZNSpokenLine* line) const
{
    const ZNProjectSetting* s = setting();
    // Every mode other than 0 means the custom colour; the settings view shows such values as
    // Custom as well.
    if (s && s->videoLinePreviewBackgroundColorMode().value_or(0) != 0)
        return s->videoLinePreviewBackgroundColorAsSystemColor();
    return ZNCueLines::characterColour(line);
}

void ZNVideoLinePreviewController::layout()
{
    if (!overlayController())
        return;
    // Held in a local until the function returns, so that it spans all the layer changes below.
    auto tx = overlayController()->layoutTransaction(this);
    if (!m_line) {
        for (const auto& box : {m_main, m_previous, m_next})
            box->setHidden(true);
        return;
    }
    const ZNProjectSetting* s = setting();
    const double transparency = double(float(s ? s->videoLinePreviewTransparency().value_or(0) : 0));
    // A margin of 50 on each side: 640 by 360 leaves 540 by 260. At 100 or less in either
    // direction nothing is left, the rectangle is invalid and the boxes get an empty frame.
    const QRectF area = mainBounds().adjusted(50, 50, -50, -50);
    const ZNLinePreviewLayer::Look base = look();
    // Line, look and frame have to be set before layoutBox, which builds the text and places the
    // container from them.
    auto place = [&](ZNLinePreviewLayer& box, ZNSpokenLine* line, double yShift, double scale, double opacity) {
        ZNLinePreviewLayer::Look l = base;
        l.yShift = yShift;
        l.scale = scale;
        box.setHidden(line == nullptr);
        box.setSpokenLine(line);
        box.setLook(l);
        box.setFrame(area.isValid() ? area : QRectF());
        box.setOpacity(opacity);
        box.setBoxColour(boxColour(line));
        box.layoutBox();
    };
    // The main box comes first because its laid-out height decides how far the neighbours move.
    place(*m_main, m_line, 0, 1, 1 - transparency);
    if (!m_threeLines) {
        m_previous->setHidden(true);
        m_next->setHidden(true);
        return;
    }
    // Positive shifts go up, negative ones down: with a main box 80 high, the previous line gets
    // 80 and the next one -80. At a transparency of 0.2 the main box has opacity 0.8 and the
    // neighbours 0.6.
    const double h = m_main->containerHeight();
    place(*m_previous, m_prevLine, h, 0.95, (1 - transparency) * 0.75);
    place(*m_next, m_nextLine, -h, 0.95, (1 - transparency) * 0.75);
}

// The container's frame is relative to its box, so the box's origin is added. A hidden box gives
// an empty rectangle, which contains no point, so clicks miss it.
QRectF ZNVideoLinePreviewController::linePreviewRect() const
{
    if (m_main->isHidden())
        return {};
    return m_main->containerLayer()->frame().translated(m_main->frame().topLeft());
}

// The callbacks keep the raw setting pointer, so the setting must outlive the view. Their
// fallbacks for unset values match those in prepareLine, look and layout; change them together.
QWidget* ZNVideoLinePreviewController::makeSettingsView(ZNProjectSetting* s)
{
    if (!s)
        return nullptr;
    auto* view = new ZNCueSettingsView(s);
    // An entry's position is the stored mode, so reordering the entries would change what saved
    // projects mean.
    view->addChoice(
        QObject::tr("Lines"), {QObject::tr("Off"), QObject::tr("Current line"), QObject::tr("All lines")},
        [s] { return s->videoLinePreviewMode().value_or(2); }, [s](qint64 v) { s->setVideoLinePreviewMode(v); });
    view->addChoice(
        QObject::tr("Content"),
        {QObject::tr("Line only"), QObject::tr("On Screen Comment only"), QObject::tr("Line & On Screen Comment")},
        [s] { return s->videoLinePreviewContentMode().value_or(0); },
        [s](qint64 v) { s->setVideoLinePreviewContentMode(v); });
    view->addCheck(
        QObject::tr("Character name"), [s] { return s->videoLinePreviewShowCharacterName().value_or(false); },
        [s](bool on) { s->setVideoLinePreviewShowCharacterName(on); });
    view->addCheck(
        QObject::tr("Subtitle mode"), [s] { return s->videoLinePreviewSubtitleMode().value_or(false); },
        [s](bool on) { s->setVideoLinePreviewSubtitleMode(on); });
    view->addNumber(
        QObject::tr("Preroll (s)"), 0, 10, [s] { return s->videoLinePreviewPreroll().value_or(1); },
        [s](double v) { s->setVideoLinePreviewPreroll(v); });
    // Stored as a whole number, so 12.7 becomes 12. Nothing here keeps it below the largest size;
    // if it is above, the smallest size wins.
    view->addNumber(
        QObject::tr("Smallest font"), 5, 200,
        [s] { return double(s->videoLinePreviewTextMinimumFontSize().value_or(10)); },
        [s](double v) { s->setVideoLinePreviewTextMinimumFontSize(qint64(v)); });
    view->addNumber(
        QObject::tr("Largest font"), 5, 200,
        [s] { return double(s->videoLinePreviewTextMaximumFontSize().value_or(50)); },
        [s](double v) { s->setVideoLinePreviewTextMaximumFontSize(qint64(v)); });
    view->addChoice(
        QObject::tr("Box colour"), {QObject::tr("Character"), QObject::tr("Custom")},
        [s] { return std::min<qint64>(s->videoLinePreviewBackgroundColorMode().value_or(0), 1); },
        [s](qint64 v) { s->setVideoLinePreviewBackgroundColorMode(v); });
    view->addColour(
        QObject::tr("Custom colour"), [s] { return s->videoLinePreviewBackgroundColorAsSystemColor(); },
        [s](const QColor& c) { s->setVideoLinePreviewBackgroundColorAsSystemColor(c); });
    view->addFraction(
        QObject::tr("Width"), [s] { return s->videoLinePreviewWidth().value_or(0); },
        [s](double v) { s->setVideoLinePreviewWidth(v); });
    view->addNumber(
        QObject::tr("Horizontal"), -1, 1, [s] { return s->videoLinePreviewHorizontal().value_or(0); },
        [s](double v) { s->setVideoLinePreviewHorizontal(v); });
    view->addNumber(
        QObject::tr("Altitude"), -1, 1, [s] { return s->videoLinePreviewAltitude().value_or(0); },
        [s](double v) { s->setVideoLinePreviewAltitude(v); });
    view->addFraction(
        QObject::tr("Transparency"), [s] { return s->videoLinePreviewTransparency().value_or(0); },
        [s](double v) { s->setVideoLinePreviewTransparency(v); });
    return view;
}

} // namespace zn
