/*
 * Gives cue elements access to their overlay controller and its notifications, and holds the rules
 * by which line cues pick their lines. The getters work without an owner and then return neutral
 * values such as null or an empty rectangle. Attaching stores the owner before calling
 * didAttach(), so a subclass can use the getters there. A line cue stores its new time window or
 * selection first and then calls prepareLine(), which reads that stored state.
 */
#include "VideoOverlays/Cues/ZNOverlayCue.h"

#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/UserDefaults.h"
#include "VideoOverlays/ZNTextOverlayView.h"
#include "VideoOverlays/ZNVideoOverlayController.h"
#include "VideoOverlays/detail/OverlayNotifications.h"

#include <algorithm>

namespace zn {

ZNOverlayCue::~ZNOverlayCue() = default;

// didAttach() runs on every call, also when the controller is null, so overrides have to cope with
// a missing owner.
void ZNOverlayCue::setOverlayController(ZNVideoOverlayController* controller)
{
    m_overlay = controller;
    didAttach();
}

ZNProjectSetting* ZNOverlayCue::setting() const
{
    return m_overlay ? m_overlay->projectSetting() : nullptr;
}

UserDefaults& ZNOverlayCue::defaults() const
{
    return m_overlay ? m_overlay->userDefaults() : UserDefaults::standard();
}

QRectF ZNOverlayCue::mainBounds() const
{
    return m_overlay && m_overlay->mainLayer() ? m_overlay->mainLayer()->bounds() : QRectF();
}

ZNLanguage* ZNOverlayCue::language() const
{
    return m_overlay ? m_overlay->language() : nullptr;
}

std::vector<ZNSpokenLine*> ZNOverlayCue::dataLines() const
{
    const ZNVideoOverlayDataController* data = m_overlay ? m_overlay->dataController() : nullptr;
    return data ? data->spokenLines() : std::vector<ZNSpokenLine*>();
}

void ZNOverlayCue::redraw() const
{
    if (ZNTextOverlayView* view = m_overlay ? m_overlay->textOverlayView() : nullptr)
        view->update();
}

// Without an owner the speed is 200 points per second, so callers that divide by it don't meet a
// zero from here.
double ZNOverlayCue::scrollPointsPerSecond() const
{
    return m_overlay ? double(m_overlay->textScrollPointsPerSecond()) : 200.0;
}

int ZNOverlayCue::scrollDirection() const
{
    const ZNVideoOverlayDataController* data = m_overlay ? m_overlay->dataController() : nullptr;
    return data ? data->scrollDirection() : 0;
}

bool ZNOverlayCue::isOwnSetting(const Notification& notification) const
{
    const ZNProjectSetting* own = setting();
    // The null check matters: without settings, a notification whose sender is null would
    // otherwise count as our own.
    return own && notification.sender == own;
}

// The sender is checked on delivery, not at registration, so the cue follows whichever settings
// its owner has by then.
void ZNOverlayCue::observeGroup(quint32 group, bool ownOnly, std::function<void()> handler)
{
    m_observers.emplace_back(NotificationCenter::defaultCenter().addObserver(
        detail::settingGroupNotification(group), nullptr,
        [this, ownOnly, handler = std::move(handler)](const Notification& n) {
            if (!ownOnly || isOwnSetting(n))
                handler();
        }));
}

void ZNOverlayCue::observe(const QString& name, std::function<void()> handler)
{
    m_observers.emplace_back(NotificationCenter::defaultCenter().addObserver(
        name, nullptr, [handler = std::move(handler)](const Notification&) { handler(); }));
}

void ZNOverlayCue::observeDefaults(std::function<void()> handler)
{
    // The store is the one defaults() returns now; a call before attaching binds to the standard
    // one. m_context as the receiver ends the connection when the cue is destroyed.
    QObject::connect(&defaults(), &UserDefaults::valueChanged, &m_context,
                     [handler = std::move(handler)] { handler(); });
}

// Missing times become 0, so prepareLine() can't tell them from a real 0. Unlike reload(), this
// doesn't call layout().
void ZNLineCue::prepareForTime(std::optional<double> start, std::optional<double> end, std::optional<double> current)
{
    m_startTime = start.value_or(0);
    m_endTime = end.value_or(0);
    m_currentTime = current.value_or(0);
    prepareLine();
}

void ZNLineCue::reload()
{
    prepareLine();
    layout();
}

// Unlike setSelectedFilmLines(), which just stores the selection, this also chooses the lines
// again and lays them out.
void ZNLineCue::selectFilmLines(const std::vector<ZNFilmedLine*>& lines)
{
    m_selection = lines;
    prepareLine();
    layout();
}

namespace ZNCueLines {

double start(const ZNSpokenLine* line)
{
    return line->start().value_or(0.0);
}

double end(const ZNSpokenLine* line)
{
    return line->end().value_or(0.0);
}

// A spoken line without a filmed line counts as not done, so hiding done lines keeps it.
bool isDone(const ZNSpokenLine* line)
{
    const ZNFilmedLine* filmed = line->filmedLine();
    return filmed && filmed->isDone();
}

// Each end is the filmed start plus the duration of the default spoken line, or the start itself
// without one. Lines at 10 for 2 s and at 11 for 4 s give 10 to 15.
Stretch selectionStretch(const std::vector<ZNFilmedLine*>& lines)
{
    Stretch s;
    for (const ZNFilmedLine* line : lines) {
        const ZNSpokenLine* spoken = line->currentlyDefaultSpokenLine();
        const double start = line->startTime();
        const double end = start + (spoken ? spoken->durationTime() : 0.0);
        s.start = std::min(s.start, start);
        s.end = std::max(s.end, end);
    }
    return s;
}

// Languages are compared by pointer, so the argument must be the very object the spoken lines
// refer to.
ZNSpokenLine* overlayLineOf(const ZNFilmedLine* line, const ZNLanguage* language, bool hideDone)
{
    if (hideDone && line->isDone())
        return nullptr;
    for (ZNSpokenLine* spoken : line->spokenLines())
        if (spoken->language() == language && spoken->shouldShowInOverlay())
            return spoken;
    return nullptr;
}

// Selection mode yields at most one spoken line per filmed line, in selection order, and needs
// non-null entries. Data mode skips null entries and doesn't check the language, so there the
// language argument has no effect.
std::vector<ZNSpokenLine*> candidates(bool selectionMode, const std::vector<ZNFilmedLine*>& selection,
                                      const std::vector<ZNSpokenLine*>& data, const ZNLanguage* language, bool hideDone)
{
    std::vector<ZNSpokenLine*> out;
    if (selectionMode) {
        for (const ZNFilmedLine* line : selection)
            if (ZNSpokenLine* spoken = overlayLineOf(line, language, hideDone))
                out.push_back(spoken);
        return out;
    }
    for (ZNSpokenLine* line : data)
        if (line && line->shouldShowInOverlay() && !(hideDone && isDone(line)))
            out.push_back(line);
    return out;
}

// Without a line or a character the colour is invalid, which a caller can test with isValid().
QColor characterColour(const ZNSpokenLine* line)
{
    const ZNCharacter* c = line ? line->character() : nullptr;
    return c ? c->color() : QColor();
}

QString characterName(const ZNSpokenLine* line)
{
    const ZNCharacter* c = line ? line->character() : nullptr;
    return c ? c->name().value_or(QString()) : QString();
}

} // namespace ZNCueLines
} // namespace zn
