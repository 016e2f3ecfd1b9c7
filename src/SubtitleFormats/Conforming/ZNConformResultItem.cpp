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

double timeOf(const QString& text, const ZNTimeCodeOption& option)
{
    const Expected<double> time =
        option.timeCodeStringToTimeIntervalWithoutFrameLimitCheck(ZNConformResultItem::insideBrackets(text));
    return time ? *time : 0.0;
}

} // namespace

ZNConformResultItem::ZNConformResultItem(QString timecodeIn, QString timecodeOut, QString lineID, QString text,
                                         QString result, double inTime, double outTime)
    : m_lineID(std::move(lineID)), m_text(std::move(text)), m_timecodeIn(std::move(timecodeIn)),
      m_timecodeOut(std::move(timecodeOut)), m_result(std::move(result)), m_inTime(inTime), m_outTime(outTime)
{
    if (dropped())
        m_result = QStringLiteral("DROPPED");
}

void ZNConformResultItem::resolve(const std::optional<ZNConformOriginal>& original, const ZNTimeCodeOption& option)
{
    if (!original) {
        m_found = false;
        m_missing = true;
        m_character.clear();
        m_characterColor.reset();
        m_actionsStale = true;
        m_indexOfSelectedAction = 0;
        offeredActions();
        return;
    }
    m_found = true;
    m_missing = false;
    m_originalObjectId = original->objectId;
    m_originalStartTimecode = original->startTimecode;
    m_originalEndTimecode = original->endTimecode;
    // The anchors first: the times depend on them; then the actions again, with the times known.
    updatePossibleActions();
    updateTimeWithOption(option);
    updatePossibleActions();
    // A marker's "Conform" is offered only once its times are known: the conformed times follow
    // the default chosen now, or a marker would stay where it was.
    updateConformedTime();
    m_character = original->character;
    m_characterColor = original->characterColor;
}

QColor ZNConformResultItem::characterColor() const
{
    return m_characterColor.value_or(color());
}

bool ZNConformResultItem::marker() const
{
    return m_lineID.startsWith(QLatin1String(kMarkerPrefix));
}

bool ZNConformResultItem::dropped() const
{
    return isDroppedTimecode(m_timecodeIn) && isDroppedTimecode(m_timecodeOut);
}

bool ZNConformResultItem::valid() const
{
    if (m_timecodeIn.isEmpty() || m_timecodeOut.isEmpty())
        return false;
    return isDroppedTimecode(m_timecodeIn) || isDroppedTimecode(m_timecodeOut) || m_inTime <= m_outTime;
}

std::optional<QString> ZNConformResultItem::invalidReason() const
{
    if (valid())
        return std::nullopt;
    if (m_timecodeIn.isEmpty() || m_timecodeOut.isEmpty())
        return itemTr("Missing Timecode In and/or Out in the input file.");
    return itemTr("Timecode In (%1) is after than Timecoee Out(%2).").arg(m_timecodeIn, m_timecodeOut);
}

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
    return m_found ? ZNConformAction::Leave : ZNConformAction::Ignore;
}

const std::vector<ZNConformAction>& ZNConformResultItem::offeredActions()
{
    if (m_actionsStale) {
        m_offeredActions = buildPossibleActions();
        m_actionsStale = false;
        m_textsStale = true;
    }
    return m_offeredActions;
}

const QStringList& ZNConformResultItem::allPossibleActions()
{
    offeredActions();
    // The texts only for the rows the review shows: loading works with the values.
    if (m_textsStale) {
        m_allPossibleActions.clear();
        for (ZNConformAction action : m_offeredActions)
            m_allPossibleActions << actionNameForAction(action);
        m_textsStale = false;
    }
    return m_allPossibleActions;
}

std::vector<ZNConformAction> ZNConformResultItem::buildPossibleActions() const
{
    using A = ZNConformAction;
    if (!m_found)
        return {A::Ignore};
    if (marker()) {
        if (m_originalInTime != m_changedInTime)
            return {A::Leave, A::Drop, A::Conform};
        return {A::Leave, A::Drop};
    }
    if (dropped())
        return {A::Leave, A::Drop};
    if (!valid())
        return {A::Leave, A::Drop, A::AnchorIn, A::AnchorOut};
    if (isDroppedTimecode(m_timecodeIn))
        return {A::Leave, A::Drop, A::AnchorOut};
    if (isDroppedTimecode(m_timecodeOut))
        return {A::Leave, A::Drop, A::AnchorIn};
    if (m_changedOutTime - m_changedInTime == m_originalOutTime - m_originalInTime)
        return {A::Leave, A::Drop, A::Conform};
    return {A::Leave, A::Drop, A::Conform, A::AnchorIn, A::AnchorOut};
}

ZNConformAction ZNConformResultItem::selectedAction() const
{
    // The cached list, which the loader built before the review shows the item.
    std::vector<ZNConformAction> rebuilt;
    if (m_actionsStale)
        rebuilt = buildPossibleActions();
    const std::vector<ZNConformAction>& offered = m_actionsStale ? rebuilt : m_offeredActions;
    if (m_indexOfSelectedAction >= offered.size()) {
        qCWarning(lcSubtitleFormats, "Invalid Action %u/%zu", m_indexOfSelectedAction, offered.size());
        return m_found ? ZNConformAction::Leave : ZNConformAction::Ignore;
    }
    return offered[m_indexOfSelectedAction];
}

void ZNConformResultItem::findIndexOfAction(ZNConformAction action)
{
    offeredActions();
    const auto found = std::find(m_offeredActions.begin(), m_offeredActions.end(), action);
    m_indexOfSelectedAction = found == m_offeredActions.end() ? 0 : quint32(found - m_offeredActions.begin());
}

void ZNConformResultItem::updatePossibleActions()
{
    m_actionsStale = true;
    if (!m_found)
        return;
    m_anchorTimecodeIn = false;
    m_anchorTimecodeOut = false;
    ZNConformAction defaultAction = ZNConformAction::Leave;
    if (dropped()) {
        // The user chooses to drop; the tool only says the picture went.
        m_result = QStringLiteral("DROPPED");
    } else if (hasSameTimecodeInAndOut()) {
        m_result = QStringLiteral("SAME");
    } else if (marker()) {
        defaultAction = ZNConformAction::Conform;
    } else if (isDroppedTimecode(m_timecodeIn) || isDroppedTimecode(m_timecodeOut)) {
        m_anchorTimecodeIn = isDroppedTimecode(m_timecodeOut);
        m_anchorTimecodeOut = isDroppedTimecode(m_timecodeIn);
        m_result = QStringLiteral("RESPOT");
        defaultAction = m_anchorTimecodeIn ? ZNConformAction::AnchorIn : ZNConformAction::AnchorOut;
    } else if (valid()) {
        defaultAction = ZNConformAction::Conform;
    } else {
        m_result = QStringLiteral("INVALID?");
        m_anchorTimecodeIn = true;
        defaultAction = ZNConformAction::AnchorIn;
    }
    findIndexOfAction(defaultAction);
}

void ZNConformResultItem::updateTimeWithOption(const ZNTimeCodeOption& option)
{
    m_originalInTime = timeOf(refinedOriginalTimecodeIn(), option);
    m_originalOutTime = timeOf(refinedOriginalTimecodeOut(), option);
    const double newIn = isDroppedTimecode(m_timecodeIn) ? m_originalInTime : m_inTime;
    const double newOut = isDroppedTimecode(m_timecodeOut) ? m_originalOutTime : m_outTime;
    const double duration = m_originalOutTime - m_originalInTime;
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

void ZNConformResultItem::updateWithSelectedActionChange()
{
    const ZNConformAction action = selectedAction();
    m_anchorTimecodeIn = action == ZNConformAction::AnchorIn;
    m_anchorTimecodeOut = action == ZNConformAction::AnchorOut;
    updateConformedTime();
}

bool ZNConformResultItem::isDroppedTimecode(const QString& timecode)
{
    return timecode.size() >= 2 && timecode.startsWith(u'[') && timecode.endsWith(u']');
}

QString ZNConformResultItem::insideBrackets(const QString& timecode)
{
    return isDroppedTimecode(timecode) ? timecode.mid(1, timecode.size() - 2) : timecode;
}

QString ZNConformResultItem::refinedTimecodeIn() const
{
    return isDroppedTimecode(m_timecodeIn) ? QStringLiteral("X") : m_timecodeIn;
}

QString ZNConformResultItem::refinedTimecodeOut() const
{
    return isDroppedTimecode(m_timecodeOut) ? QStringLiteral("X") : m_timecodeOut;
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
    return m_found && m_timecodeIn == m_originalStartTimecode;
}

bool ZNConformResultItem::hasSameTimecodeOut() const
{
    return m_found && m_timecodeOut == m_originalEndTimecode;
}

QString ZNConformResultItem::timecodeChange(const QString& original, const QString& timecode,
                                            const QString& refined) const
{
    // Nothing in the project to compare with: what the row says.
    if (!m_found)
        return dropped() ? itemTr("Already Dropped") : timecode;
    switch (selectedAction()) {
    case ZNConformAction::Drop:
        return QStringLiteral("%1 -> X").arg(original);
    case ZNConformAction::Leave:
        return original;
    default:
        return timecode == original ? timecode : QStringLiteral("%1 -> %2").arg(original, refined);
    }
}

QString ZNConformResultItem::timecodeInChange() const
{
    return timecodeChange(refinedOriginalTimecodeIn(), m_timecodeIn, refinedTimecodeIn());
}

QString ZNConformResultItem::timecodeOutChange() const
{
    return timecodeChange(refinedOriginalTimecodeOut(), m_timecodeOut, refinedTimecodeOut());
}

QColor ZNConformResultItem::color() const
{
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
    return m_anchorTimecodeOut ? QColor(Qt::lightGray) : color();
}

QColor ZNConformResultItem::timecodeOutChangeColor() const
{
    return m_anchorTimecodeIn ? QColor(Qt::lightGray) : color();
}

} // namespace zn
