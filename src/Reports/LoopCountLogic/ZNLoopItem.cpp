/*
 * Collects the spoken lines that fall in one window of time and hands them out by character.
 * prepareForCharacterNames has to come first, since addSpokenLine drops a line whose character is
 * not among the prepared names. The records come from the generator, and setLoopNumber later
 * passes this item on to the records held at that moment.
 */
#include "Reports/LoopCountLogic/ZNLoopItem.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNSpokenLine.h"
#include "Reports/LoopCountLogic/ZNLoopGenerator.h"

#include <algorithm>

namespace zn {

void ZNLoopItem::prepareForCharacterNames(const QSet<QString>& names)
{
    m_lines.clear();
    m_preparedNames = names;
    m_empty = true;
}

QString ZNLoopItem::description() const
{
    return QStringLiteral("Loop %1 (%2 ~ %3)")
        .arg(m_loopNumber ? QString::number(*m_loopNumber) : QStringLiteral("?"), startTimeString(), endTimeString());
}

QString ZNLoopItem::collectedLineResult() const
{
    // By name; each name's lines in the order added.
    std::vector<const std::pair<QString, std::shared_ptr<ZNLineInLoop>>*> byName;
    for (const auto& entry : m_lines)
        byName.push_back(&entry);
    std::stable_sort(byName.begin(), byName.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    QString out;
    // Sorting has put equal names side by side, so the inner loop uses up one name's run and
    // leaves the iterator at the next name: lines added for B, A, B give one row for A, then one
    // row for B with both its lines.
    for (auto at = byName.begin(); at != byName.end();) {
        const QString& name = (*at)->first;
        QStringList descriptions;
        for (; at != byName.end() && (*at)->first == name; ++at)
            descriptions << (*at)->second->description();
        out += name + QStringLiteral(": ") + descriptions.join(QStringLiteral(", ")) + u'\n';
    }
    return out;
}

// A line added after this call is not told, so the number belongs after the window's lines are in.
// Clearing the number tells no line.
void ZNLoopItem::setLoopNumber(std::optional<quint64> number)
{
    m_loopNumber = number;
    if (!number)
        return;
    for (const auto& entry : m_lines)
        entry.second->belongToLoop(this);
}

double ZNLoopItem::endTime() const
{
    return m_startTime + (m_loopGenerator ? m_loopGenerator->loopInterval() : 0.0);
}

QString ZNLoopItem::startTimeString() const
{
    return ZNTimeCodeOption::realtimeStringFromTimeInterval(m_startTime);
}

QString ZNLoopItem::endTimeString() const
{
    return ZNTimeCodeOption::realtimeStringFromTimeInterval(endTime());
}

void ZNLoopItem::addSpokenLine(ZNSpokenLine* line)
{
    if (!line || !m_loopGenerator)
        return;
    const ZNCharacter* character = line->character();
    // A line without a character, or with a nameless one, goes under the empty name and is kept
    // only if that name was prepared.
    const QString name = character ? character->name().value_or(QString()) : QString();
    if (m_preparedNames.contains(name))
        addLine(name, m_loopGenerator->lineInLoopForSpokenLine(line));
}

void ZNLoopItem::addLine(const QString& characterName, std::shared_ptr<ZNLineInLoop> line)
{
    // Compares records by pointer, which finds a repeat because the generator keeps one record per
    // spoken line.
    if (std::any_of(m_lines.begin(), m_lines.end(),
                    [&](const auto& entry) { return entry.second == line && entry.first == characterName; }))
        return;
    // Room for a window's usual few lines at once.
    if (m_lines.empty())
        m_lines.reserve(8);
    m_lines.emplace_back(characterName, std::move(line));
}

void ZNLoopItem::addSpokenLines(const std::vector<ZNSpokenLine*>& lines)
{
    for (ZNSpokenLine* line : lines)
        addSpokenLine(line);
}

std::optional<ZNLineInLoopList> ZNLoopItem::linesForCharacter(const QString& characterName) const
{
    ZNLineInLoopList lines;
    for (const auto& [name, line] : m_lines)
        if (name == characterName)
            lines.push_back(line);
    // A prepared character without lines gives an empty list, an unprepared one nullopt, so a
    // caller can tell the two apart.
    if (lines.empty() && !m_preparedNames.contains(characterName))
        return std::nullopt;
    return lines;
}

ZNLineInLoopList ZNLoopItem::sortedLinesForCharacter(const QString& characterName) const
{
    std::optional<ZNLineInLoopList> lines = linesForCharacter(characterName);
    if (!lines)
        return {};
    ZNLineInLoopList sorted = std::move(*lines);
    // Stable, so lines with the same start stay in the order added.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a->startTime < b->startTime; });
    return sorted;
}

} // namespace zn
