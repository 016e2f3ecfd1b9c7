#include "Reports/LoopCountLogic/ZNLoopItem.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNSpokenLine.h"
#include "Reports/LoopCountLogic/ZNLoopGenerator.h"

#include <algorithm>

namespace zn {

void ZNLoopItem::prepareForCharacterNames(const QSet<QString>& names)
{
    m_linesPerCharacter.clear();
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
    std::vector<const std::pair<QString, ZNLineInLoopList>*> byName;
    for (const auto& entry : m_linesPerCharacter)
        byName.push_back(&entry);
    std::sort(byName.begin(), byName.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    QString out;
    for (const auto* entry : byName) {
        const auto& [name, lines] = *entry;
        if (lines.empty())
            continue;
        QStringList descriptions;
        for (const auto& line : lines)
            descriptions << line->description();
        out += name + QStringLiteral(": ") + descriptions.join(QStringLiteral(", ")) + u'\n';
    }
    return out;
}

void ZNLoopItem::setLoopNumber(std::optional<quint64> number)
{
    m_loopNumber = number;
    if (!number)
        return;
    for (auto& [name, lines] : m_linesPerCharacter)
        for (const auto& line : lines)
            line->belongToLoop(this);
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
    const QString name = character ? character->name().value_or(QString()) : QString();
    if (m_preparedNames.contains(name))
        addLine(name, m_loopGenerator->lineInLoopForSpokenLine(line));
}

void ZNLoopItem::addLine(const QString& characterName, std::shared_ptr<ZNLineInLoop> line)
{
    auto found = std::find_if(m_linesPerCharacter.begin(), m_linesPerCharacter.end(),
                              [&](const auto& entry) { return entry.first == characterName; });
    if (found == m_linesPerCharacter.end()) {
        m_linesPerCharacter.emplace_back(characterName, ZNLineInLoopList{std::move(line)});
        return;
    }
    ZNLineInLoopList& lines = found->second;
    if (std::find(lines.begin(), lines.end(), line) == lines.end())
        lines.push_back(std::move(line));
}

void ZNLoopItem::addSpokenLines(const std::vector<ZNSpokenLine*>& lines)
{
    for (ZNSpokenLine* line : lines)
        addSpokenLine(line);
}

const ZNLineInLoopList* ZNLoopItem::linesForCharacter(const QString& characterName) const
{
    static const ZNLineInLoopList none;
    const auto found = std::find_if(m_linesPerCharacter.begin(), m_linesPerCharacter.end(),
                                    [&](const auto& entry) { return entry.first == characterName; });
    if (found != m_linesPerCharacter.end())
        return &found->second;
    return m_preparedNames.contains(characterName) ? &none : nullptr;
}

ZNLineInLoopList ZNLoopItem::sortedLinesForCharacter(const QString& characterName) const
{
    const ZNLineInLoopList* lines = linesForCharacter(characterName);
    if (!lines)
        return {};
    ZNLineInLoopList sorted = *lines;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a->startTime < b->startTime; });
    return sorted;
}

} // namespace zn
