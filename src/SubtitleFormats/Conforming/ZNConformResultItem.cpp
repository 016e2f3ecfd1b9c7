/*
 * Works out what can be done with one row of a change list and which times each choice leads to.
 * resolve() compares the row's timecodes with those found in the project, sets the anchors and a
 * default action, derives the changed times, and from these the conformed times that are later
 * applied. The chosen action is kept as an index into the offered list, so the list's order and
 * the index must be kept in step. When the index is changed from outside,
 * updateWithSelectedActionChange() must follow, or the anchors and conformed times still belong to
 * the previous choice.
 */
#include "SubtitleFormats/Conforming/ZNConformResultItem.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "SubtitleFormats/SubtitleFormatsLog.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <array>

namespace zn {

namespace {

QString itemTr(const char* text)
{
    return QCoreApplication::translate("zn::ZNConformResultItem", text);
}

constexpr const char* kMarkerPrefix = "Marker_";

QColor controlTextColour()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Text);
}

// Brackets are taken off first, so "[01:00:00:00]" is read as 01:00:00:00. A text that cannot be
// converted counts as 0.0.
double timeOf(QStringView text, const ZNTimeCodeOption& option)
{
    const Expected<double> time =
        option.timeCodeStringToTimeIntervalWithoutFrameLimitCheck(ZNConformResultItem::insideBrackets(text));
    return time ? *time : 0.0;
}

} // namespace

ZNConformResultItem::Actions::Actions(std::initializer_list<ZNConformAction> list)
{
    Q_ASSERT(list.size() <= values.size());
    // A list longer than the array stops at the assertion in a debug build; otherwise its surplus
    // entries are left out rather than written past the end.
    size = std::min(list.size(), values.size());
    std::copy_n(list.begin(), size, values.begin());
}

ZNConformResultItem::ZNConformResultItem(QString row, const std::array<QStringView, 5>& columns, double inTime,
                                         double outTime)
    : m_row(std::move(row)), m_inTime(inTime), m_outTime(outTime)
{
    // The views must point into the row's own buffer, which moving the string into the member does
    // not relocate. Offsets are kept instead of the views, so they stay right when the item is
    // copied or moved.
    const QChar* begin = m_row.constData();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const QStringView view = columns[i];
        // An empty view may have a null pointer, which cannot be measured against the buffer. Its
        // span stays 0, 0, which column() reads as empty text.
        if (view.isEmpty())
            continue;
        Q_ASSERT(view.data() >= begin && view.data() + view.size() <= begin + m_row.size());
        m_columns[i] = {view.data() - begin, view.size()};
    }
    if (dropped())
        m_resultWord = QStringLiteral("DROPPED");
}

void ZNConformResultItem::resolve(std::optional<ZNConformOriginal> original, const ZNTimeCodeOption& option)
{
    if (!original) {
        m_found = false;
        m_missing = true;
        m_character.clear();
        m_characterColor.reset();
        // The list is rebuilt at once, so that selectedAction(), which is const and cannot refresh
        // the cache, finds "Ignore" ready at index 0. The times are left as they were.
        m_actionsStale = true;
        m_indexOfSelectedAction = 0;
        offeredActions();
        return;
    }
    m_found = true;
    m_missing = false;
    m_originalObjectId = original->objectId;
    m_originalStartTimecode = std::move(original->startTimecode);
    m_originalEndTimecode = std::move(original->endTimecode);
    // The anchors first: the times depend on them; then the actions again, with the times known.
    updatePossibleActions();
    updateTimeWithOption(option);
    updatePossibleActions();
    // A marker's "Conform" is offered only once its times are known: the conformed times follow
    // the default chosen now, or a marker would stay where it was.
    updateConformedTime();
    m_character = std::move(original->character);
    m_characterColor = original->characterColor;
}

QColor ZNConformResultItem::characterColor() const
{
    return m_characterColor.value_or(color());
}

bool ZNConformResultItem::marker() const
{
    // Only the identifier's prefix tells a marker from a line, and the match is case-sensitive.
    return column(LineID).startsWith(QLatin1String(kMarkerPrefix));
}

bool ZNConformResultItem::dropped() const
{
    return isDroppedTimecode(column(TimecodeIn)) && isDroppedTimecode(column(TimecodeOut));
}

bool ZNConformResultItem::valid() const
{
    const QStringView in = column(TimecodeIn);
    const QStringView out = column(TimecodeOut);
    if (in.isEmpty() || out.isEmpty())
        return false;
    // One bracketed point is enough to skip the order test. With neither bracketed, in 5.0 and out
    // 5.0 pass, while in 5.1 and out 5.0 do not.
    return isDroppedTimecode(in) || isDroppedTimecode(out) || m_inTime <= m_outTime;
}

std::optional<QString> ZNConformResultItem::invalidReason() const
{
    if (valid())
        return std::nullopt;
    const QStringView in = column(TimecodeIn);
    const QStringView out = column(TimecodeOut);
    if (in.isEmpty() || out.isEmpty())
        return itemTr("Missing Timecode In and/or Out in the input file.");
    return itemTr("Timecode In (%1) is after than Timecoee Out(%2).").arg(in, out);
}

// The names stand in the order of the enum's values, because the value is the index; a new action
// needs its name at the same place. They are translated at the first call and keep that language
// afterwards. A value outside the list gives a null string.
QString ZNConformResultItem::actionNameForAction(ZNConformAction action)
{
    // Looked up once: every row of a long list asks for them several times.
    static const std::array<QString, 6> names = {itemTr("Ignore"),  itemTr("Leave"),     itemTr("Drop"),
                                                 itemTr("Conform"), itemTr("Anchor In"), itemTr("Anchor Out")};
    const auto index = std::size_t(action);
    return index < names.size() ? names[index] : QString();
}

ZNConformAction ZNConformResultItem::actionNameToAction(const QString& name) const
{
    for (int value = 0; value <= int(ZNConformAction::AnchorOut); ++value)
        if (actionNameForAction(ZNConformAction(value)) == name)
            return ZNConformAction(value);
    // An unknown name falls back to the action that stands first in the item's offered list.
    return m_found ? ZNConformAction::Leave : ZNConformAction::Ignore;
}

// Rebuilds the list only when something marked it stale. The span points into the item itself, so
// it must not outlive the item, and its contents change with the next rebuild.
std::span<const ZNConformAction> ZNConformResultItem::offeredActions()
{
    if (m_actionsStale) {
        m_offeredActions = buildPossibleActions();
        m_actionsStale = false;
        m_textsStale = true;
    }
    return m_offeredActions.span();
}

const QStringList& ZNConformResultItem::allPossibleActions()
{
    // Called for its side effect: a rebuild marks the texts stale, without which the names of the
    // former list would be returned.
    offeredActions();
    // The texts only for the rows the review shows: loading works with the values.
    if (m_textsStale) {
        m_allPossibleActions.clear();
        for (ZNConformAction action : m_offeredActions.span())
            m_allPossibleActions << actionNameForAction(action);
        m_textsStale = false;
    }
    return m_allPossibleActions;
}

// The branches run from the most restricted row to the freest, and the first match decides.
// "Leave" stands first for every row found in the project, so index 0 is a choice that moves
// nothing.
ZNConformResultItem::Actions ZNConformResultItem::buildPossibleActions() const
{
    using A = ZNConformAction;
    if (!m_found)
        return {A::Ignore};
    if (marker()) {
        // On a new item's first pass in resolve() both times are still 0.0, so "Conform" is not
        // offered. Once they are known, say original in 10.0 and changed in 12.0, it appears at
        // index 2.
        if (m_originalInTime != m_changedInTime)
            return {A::Leave, A::Drop, A::Conform};
        return {A::Leave, A::Drop};
    }
    if (dropped())
        return {A::Leave, A::Drop};
    // "Conform" is missing here because the row's own in and out do not make a usable pair; an
    // anchor needs just one of them.
    if (!valid())
        return {A::Leave, A::Drop, A::AnchorIn, A::AnchorOut};
    if (isDroppedTimecode(column(TimecodeIn)))
        return {A::Leave, A::Drop, A::AnchorOut};
    if (isDroppedTimecode(column(TimecodeOut)))
        return {A::Leave, A::Drop, A::AnchorIn};
    // With equal durations the anchors would give the same result as "Conform": original 10 to 12
    // and changed 13 to 15 lead to 13 to 15 in all three cases.
    if (m_changedOutTime - m_changedInTime == m_originalOutTime - m_originalInTime)
        return {A::Leave, A::Drop, A::Conform};
    return {A::Leave, A::Drop, A::Conform, A::AnchorIn, A::AnchorOut};
}

ZNConformAction ZNConformResultItem::selectedAction() const
{
    // The cached list, which the loader built before the review shows the item: the preview
    // asks every row of a long list at each frame.
    std::optional<Actions> rebuilt;
    if (m_actionsStale)
        rebuilt = buildPossibleActions();
    const Actions& offered = rebuilt ? *rebuilt : m_offeredActions;
    // setIndexOfSelectedAction() takes any number, and a rebuilt list can be shorter than the one
    // the index was chosen from, so the index is checked at each read.
    if (m_indexOfSelectedAction >= offered.size) {
        qCWarning(lcSubtitleFormats, "Invalid Action %u/%zu", m_indexOfSelectedAction, offered.size);
        return m_found ? ZNConformAction::Leave : ZNConformAction::Ignore;
    }
    return offered.values[m_indexOfSelectedAction];
}

// An action that is not offered selects index 0, which is "Leave" for a row found in the project
// and "Ignore" otherwise.
void ZNConformResultItem::findIndexOfAction(ZNConformAction action)
{
    const std::span<const ZNConformAction> offered = offeredActions();
    const auto found = std::find(offered.begin(), offered.end(), action);
    m_indexOfSelectedAction = found == offered.end() ? 0 : quint32(found - offered.begin());
}

// Chooses the default from the row's texts and replaces any selection made before. The order of
// the tests matters: a marker is caught before the test for a single dropped point, so it is never
// anchored.
void ZNConformResultItem::updatePossibleActions()
{
    m_actionsStale = true;
    if (!m_found)
        return;
    m_anchorTimecodeIn = false;
    m_anchorTimecodeOut = false;
    ZNConformAction defaultAction = ZNConformAction::Leave;
    const bool droppedIn = isDroppedTimecode(column(TimecodeIn));
    const bool droppedOut = isDroppedTimecode(column(TimecodeOut));
    if (droppedIn && droppedOut) {
        // The user chooses to drop; the tool only says the picture went.
        m_resultWord = QStringLiteral("DROPPED");
    } else if (hasSameTimecodeInAndOut()) {
        m_resultWord = QStringLiteral("SAME");
    } else if (marker()) {
        // When the marker's in time is unchanged "Conform" is not offered, and the search below
        // settles on "Leave".
        defaultAction = ZNConformAction::Conform;
    } else if (droppedIn || droppedOut) {
        // The point that survived becomes the anchor: a dropped out anchors the in, and the
        // reverse.
        m_anchorTimecodeIn = droppedOut;
        m_anchorTimecodeOut = droppedIn;
        m_resultWord = QStringLiteral("RESPOT");
        defaultAction = m_anchorTimecodeIn ? ZNConformAction::AnchorIn : ZNConformAction::AnchorOut;
    } else if (valid()) {
        defaultAction = ZNConformAction::Conform;
    } else {
        m_resultWord = QStringLiteral("INVALID?");
        // The in point leads, and the out follows from the original duration.
        m_anchorTimecodeIn = true;
        defaultAction = ZNConformAction::AnchorIn;
    }
    findIndexOfAction(defaultAction);
}

// Needs the anchors already set by updatePossibleActions(). A dropped point has no new time, so it
// starts from the original one, and the anchor then replaces it.
void ZNConformResultItem::updateTimeWithOption(const ZNTimeCodeOption& option)
{
    const bool droppedIn = isDroppedTimecode(column(TimecodeIn));
    const bool droppedOut = isDroppedTimecode(column(TimecodeOut));
    // As refinedOriginalTimecodeIn/Out, without making their texts.
    const auto original = [&](const QString& found, Column own, bool ownDropped) {
        if (m_found)
            return timeOf(found, option);
        return ownDropped ? timeOf(u"X", option) : timeOf(column(own), option);
    };
    m_originalInTime = original(m_originalStartTimecode, TimecodeIn, droppedIn);
    m_originalOutTime = original(m_originalEndTimecode, TimecodeOut, droppedOut);
    const double newIn = droppedIn ? m_originalInTime : m_inTime;
    const double newOut = droppedOut ? m_originalOutTime : m_outTime;
    const double duration = m_originalOutTime - m_originalInTime;
    // With an original of 10 to 12, a new in of 15 and a dropped out, the changed times become 15
    // to 17.
    if (m_anchorTimecodeIn) {
        m_changedInTime = newIn;
        m_changedOutTime = newIn + duration;
    } else if (m_anchorTimecodeOut) {
        m_changedOutTime = newOut;
        m_changedInTime = newOut - duration;
    } else {
        m_changedInTime = newIn;
        m_changedOutTime = newOut;
    }
}

void ZNConformResultItem::updateConformedTime()
{
    if (m_missing)
        return;
    const double duration = m_originalOutTime - m_originalInTime;
    // For an original of 10 to 12 and changed times of 13 to 16, "Conform" gives 13 to 16, "Anchor
    // In" 13 to 15 and "Anchor Out" 14 to 16. The other actions give back the original times.
    switch (selectedAction()) {
    case ZNConformAction::Conform:
        m_conformedInTime = m_changedInTime;
        m_conformedOutTime = m_changedOutTime;
        break;
    case ZNConformAction::AnchorIn:
        m_conformedInTime = m_changedInTime;
        m_conformedOutTime = m_changedInTime + duration;
        break;
    case ZNConformAction::AnchorOut:
        m_conformedInTime = m_changedOutTime - duration;
        m_conformedOutTime = m_changedOutTime;
        break;
    default:
        m_conformedInTime = m_originalInTime;
        m_conformedOutTime = m_originalOutTime;
        break;
    }
}

// The changed times stay as they are: they describe the row, while the anchors and conformed times
// follow the choice.
void ZNConformResultItem::updateWithSelectedActionChange()
{
    const ZNConformAction action = selectedAction();
    m_anchorTimecodeIn = action == ZNConformAction::AnchorIn;
    m_anchorTimecodeOut = action == ZNConformAction::AnchorOut;
    updateConformedTime();
}

bool ZNConformResultItem::isDroppedTimecode(QStringView timecode)
{
    // The length is tested first because front() and back() may not be asked of an empty view.
    // "[]" counts as dropped.
    return timecode.size() >= 2 && timecode.front() == u'[' && timecode.back() == u']';
}

QStringView ZNConformResultItem::insideBrackets(QStringView timecode)
{
    return isDroppedTimecode(timecode) ? timecode.sliced(1, timecode.size() - 2) : timecode;
}

QString ZNConformResultItem::refinedTimecodeIn() const
{
    const QStringView in = column(TimecodeIn);
    return isDroppedTimecode(in) ? QStringLiteral("X") : in.toString();
}

QString ZNConformResultItem::refinedTimecodeOut() const
{
    const QStringView out = column(TimecodeOut);
    return isDroppedTimecode(out) ? QStringLiteral("X") : out.toString();
}

QString ZNConformResultItem::refinedOriginalTimecodeIn() const
{
    return m_found ? m_originalStartTimecode : refinedTimecodeIn();
}

QString ZNConformResultItem::refinedOriginalTimecodeOut() const
{
    return m_found ? m_originalEndTimecode : refinedTimecodeOut();
}

bool ZNConformResultItem::hasSameTimecodeIn() const
{
    // Texts are compared, not times, so the same instant written differently is not the same.
    return m_found && column(TimecodeIn) == m_originalStartTimecode;
}

bool ZNConformResultItem::hasSameTimecodeOut() const
{
    return m_found && column(TimecodeOut) == m_originalEndTimecode;
}

QString ZNConformResultItem::timecodeChange(const QString& original, QStringView timecode, const QString& refined) const
{
    // Nothing in the project to compare with: what the row says.
    if (!m_found)
        return dropped() ? itemTr("Already Dropped") : timecode.toString();
    switch (selectedAction()) {
    case ZNConformAction::Drop:
        return QStringLiteral("%1 -> X").arg(original);
    case ZNConformAction::Leave:
        return original;
    default:
        // The row's raw text is compared but the refined one is shown, so a bracketed point reads
        // "00:00:10:00 -> X".
        return timecode == original ? original : QStringLiteral("%1 -> %2").arg(original, refined);
    }
}

QString ZNConformResultItem::timecodeInChange() const
{
    return timecodeChange(refinedOriginalTimecodeIn(), column(TimecodeIn), refinedTimecodeIn());
}

QString ZNConformResultItem::timecodeOutChange() const
{
    return timecodeChange(refinedOriginalTimecodeOut(), column(TimecodeOut), refinedTimecodeOut());
}

QColor ZNConformResultItem::color() const
{
    // Tested before the action, so an invalid row stays red whatever is chosen for it.
    if (!valid())
        return Qt::red;
    switch (selectedAction()) {
    case ZNConformAction::AnchorIn:
    case ZNConformAction::AnchorOut:
        return QColor(255, 128, 0);
    case ZNConformAction::Leave:
    case ZNConformAction::Conform:
        return controlTextColour();
    default:
        return Qt::lightGray;
    }
}

QColor ZNConformResultItem::timecodeInChangeColor() const
{
    // With the out anchored, the in is derived from the duration and not taken from the row, so it
    // is greyed.
    return m_anchorTimecodeOut ? QColor(Qt::lightGray) : color();
}

QColor ZNConformResultItem::timecodeOutChangeColor() const
{
    return m_anchorTimecodeIn ? QColor(Qt::lightGray) : color();
}

} // namespace zn
