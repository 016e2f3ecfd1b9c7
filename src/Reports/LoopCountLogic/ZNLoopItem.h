#pragma once

#include "Reports/LoopCountLogic/ZNLineInLoop.h"

#include <QSet>

#include <utility>
#include <vector>

namespace zn {

class ZNLoopGenerator;
class ZNSpokenLine;

// One loop: a window of the generator's loop length in one scene, from startTime up to but
// excluding endTime, and the recorded lines of each counted character that fall in it.
class ZNLoopItem {
public:
    explicit ZNLoopItem(ZNLoopGenerator* generator) : m_loopGenerator(generator) { }

    void prepareForCharacterNames(const QSet<QString>& names);
    QString description() const;
    QString collectedLineResult() const;

    ZNLoopGenerator* loopGenerator() const { return m_loopGenerator; }
    bool isEmpty() const { return m_empty; }
    void setEmpty(bool empty) { m_empty = empty; }
    const std::optional<quint64>& loopNumber() const { return m_loopNumber; }
    // Also tells every recorded line when a number is given.
    void setLoopNumber(std::optional<quint64> number);

    double startTime() const { return m_startTime; }
    void setStartTime(double time) { m_startTime = time; }
    // The start plus the generator's loop length as it is now.
    double endTime() const;
    QString startTimeString() const;
    QString endTimeString() const;
    QString sceneUUID;
    QString sceneTitle;
    std::optional<qint64> sceneReel;

    // Through the generator's one record per spoken line; a character not prepared adds nothing.
    void addSpokenLine(ZNSpokenLine* line);
    void addSpokenLines(const std::vector<ZNSpokenLine*>& lines);
    // The record of a line of a prepared character, made by the generator (once a line).
    void addLine(const QString& characterName, std::shared_ptr<ZNLineInLoop> line);
    // The character's lines by start; none when the character was not prepared.
    ZNLineInLoopList sortedLinesForCharacter(const QString& characterName) const;
    // In the order added; none when the character was not prepared and has no line here.
    std::optional<ZNLineInLoopList> linesForCharacter(const QString& characterName) const;

private:
    ZNLoopGenerator* m_loopGenerator; // owns this item
    // Only the characters with lines: a window holds a few of the many a count may prepare.
    QSet<QString> m_preparedNames;
    // Each line with its character's name, in the order added, a line once per name: one list
    // for all, as a window holds a few lines of each of a few characters.
    std::vector<std::pair<QString, std::shared_ptr<ZNLineInLoop>>> m_lines;
    bool m_empty = true;
    std::optional<quint64> m_loopNumber;
    double m_startTime = 0.0;
};

} // namespace zn
