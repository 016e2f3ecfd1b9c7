/*
 * Turns the record of one spoken line into the texts and numbers that loop reports show.
 * belongToLoop collects the line's loop numbers in a small ascending set, and the string methods
 * format that set, the scene and the times. Timecodes come from one of two sources, ready texts or
 * project settings, and the setter called last decides which. The list functions filter records or
 * group their loop numbers by scene number, so equal loop numbers in different scenes stay apart.
 */
#include "Reports/LoopCountLogic/ZNLineInLoop.h"

#include "Common/Timecode/ZNTimeCodeClock.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Reports/LoopCountLogic/ZNLoopItem.h"

#include <algorithm>
#include <map>
#include <set>

namespace zn {

namespace {

// Copies the pointers, not the records, so a change to a line in the result shows in the source
// list too. Each entry is dereferenced unchecked: the lists must hold no null.
template <typename Keep> ZNLineInLoopList filtered(const ZNLineInLoopList& lines, Keep keep)
{
    ZNLineInLoopList out;
    for (const auto& line : lines)
        if (keep(*line))
            out.push_back(line);
    return out;
}

QString joinedNumbers(const ZNLoopNumberSet& numbers)
{
    QStringList parts;
    for (const quint64 n : numbers)
        parts << QString::number(n);
    return parts.join(QStringLiteral(", "));
}

// Each scene's loop numbers, scenes and numbers ascending.
std::map<quint64, std::set<quint64>> loopNumbersByScene(const ZNLineInLoopList& lines)
{
    // The map and the sets do both the sorting and the dropping of duplicates. A line whose set
    // exists but is empty still creates an entry for its scene, so callers must expect a scene
    // without numbers.
    std::map<quint64, std::set<quint64>> byScene;
    for (const auto& line : lines)
        if (const std::optional<ZNLoopNumberSet>& loops = line->loopNumbers())
            byScene[line->sceneNumber].insert(loops->begin(), loops->end());
    return byScene;
}

QString loopNumberText(quint64 scene, quint64 loop, bool prefixed)
{
    return prefixed ? QString::number(scene) + u':' + QString::number(loop) : QString::number(loop);
}

} // namespace

const QString& ZNLineInLoop::noText()
{
    // The accessors return references, so the empty text has to outlive the call; a temporary
    // would dangle.
    static const QString none;
    return none;
}

void ZNLineInLoop::belongToLoop(const ZNLoopItem* loop)
{
    if (!loop)
        return;
    // Done before the number is looked at: a loop without a number still leaves the line with an
    // empty set, which loopNumbers() tells apart from none.
    if (!m_loops)
        m_loops.emplace();
    if (const std::optional<quint64>& number = loop->loopNumber()) {
        // Numbers mostly come in ascending order: the end is where most go.
        const auto at = std::lower_bound(m_loops->begin(), m_loops->end(), *number);
        // Keeps the set ascending and free of duplicates. With {4, 7}, a 5 finds the 7 and goes in
        // before it; a second 5 finds itself and is dropped.
        if (at == m_loops->end() || *at != *number)
            m_loops->insert(at, *number);
    }
}

QString ZNLineInLoop::loopNumberString() const
{
    return m_loops ? joinedNumbers(*m_loops) : QString();
}

// Scene 3 with loops 4 and 5 gives "3:4, 5"; without loops the colon stays, as "3:".
QString ZNLineInLoop::sceneLoopNumber() const
{
    return QString::number(sceneNumber) + u':' + loopNumberString();
}

namespace {

QString timeCodeOf(double time, const ZNLineInLoop::TimeCodeSettings& settings)
{
    return ZNTimeCodeOption(settings.frameRate, settings.dropFrames, settings.asFeetAndFrames)
        .timeCodeStringFromTimeInterval(time);
}

} // namespace

QString ZNLineInLoop::startTimeCode() const
{
    // Ready texts win; otherwise the timecode is worked out anew at each call, so it follows a
    // later change of startTime.
    if (m_timeCodeTexts)
        return m_timeCodeTexts->first;
    return m_timeCodeSettings ? timeCodeOf(startTime, *m_timeCodeSettings) : QString();
}

QString ZNLineInLoop::endTimeCode() const
{
    if (m_timeCodeTexts)
        return m_timeCodeTexts->second;
    return m_timeCodeSettings ? timeCodeOf(endTime, *m_timeCodeSettings) : QString();
}

// Dropping the settings keeps a single source for the timecodes. It also switches realTimeString
// to its plain form, which knows no frame rate.
void ZNLineInLoop::setTimeCodes(const QString& start, const QString& end)
{
    m_timeCodeTexts = std::make_shared<const std::pair<QString, QString>>(start, end);
    m_timeCodeSettings.reset();
}

void ZNLineInLoop::setTimeCodeSettings(const TimeCodeSettings& settings)
{
    m_timeCodeSettings = settings;
    m_timeCodeTexts.reset();
}

// The seconds of the label the project shows: at 23.976 non-drop they run 0.1 % behind the
// picture's, 3.6 s an hour.
QString ZNLineInLoop::realTimeString(double time) const
{
    if (!m_timeCodeSettings)
        return ZNTimeCodeOption::realtimeStringFromTimeInterval(time);
    return znLabelSecondsString(ZNTimeCodeOption(m_timeCodeSettings->frameRate, m_timeCodeSettings->dropFrames), time);
}

QString ZNLineInLoop::startRealTimeString() const
{
    return realTimeString(startTime);
}

QString ZNLineInLoop::endRealTimeString() const
{
    return realTimeString(endTime);
}

QString ZNLineInLoop::description() const
{
    // The script text goes in with the last call, which fills its places in one pass, so a "%1"
    // within the script is left as it is.
    QString text = QStringLiteral("%1(%2): %3 ~ %4 %5")
                       .arg(sceneName())
                       .arg(sceneNumber)
                       .arg(startRealTimeString(), endRealTimeString(), scriptText);
    if (m_loops && !m_loops->empty())
        text += QStringLiteral(" (Loop %1)").arg(loopNumberString());
    return text;
}

// Names and uuids are compared exactly, letter case included. An empty character name picks the
// lines that have no character set or one with an empty name.
ZNLineInLoopList ZNLineInLoop::subArrayOf(const ZNLineInLoopList& lines, const QString& characterName,
                                          const QString& sceneUUID)
{
    return filtered(
        lines, [&](const ZNLineInLoop& l) { return l.characterName() == characterName && l.sceneUUID() == sceneUUID; });
}

ZNLineInLoopList ZNLineInLoop::subArrayOfWithSceneNumber(const ZNLineInLoopList& lines, const QString& characterName,
                                                         quint64 sceneNumber)
{
    return filtered(lines, [&](const ZNLineInLoop& l) {
        return l.characterName() == characterName && l.sceneNumber == sceneNumber;
    });
}

ZNLineInLoopList ZNLineInLoop::subArrayOfWithCharacterName(const ZNLineInLoopList& lines, const QString& characterName)
{
    return filtered(lines, [&](const ZNLineInLoop& l) { return l.characterName() == characterName; });
}

ZNLineInLoopList ZNLineInLoop::subArrayOfWithSceneUUID(const ZNLineInLoopList& lines, const QString& sceneUUID)
{
    return filtered(lines, [&](const ZNLineInLoop& l) { return l.sceneUUID() == sceneUUID; });
}

// In a reel-based count several scenes can share a number, and their lines then come back
// together; subArrayOfWithSceneUUID keeps them apart.
ZNLineInLoopList ZNLineInLoop::subArrayOfWithSceneNumber(const ZNLineInLoopList& lines, quint64 sceneNumber)
{
    return filtered(lines, [&](const ZNLineInLoop& l) { return l.sceneNumber == sceneNumber; });
}

// Two lines of scene 3 in loops {4, 5} and {5} count as 2, since the shared loop is merged first.
quint64 ZNLineInLoop::numberOnLoopNumbersFromLines(const ZNLineInLoopList& lines)
{
    return quint64(loopNumbersFromLines(lines).size());
}

QStringList ZNLineInLoop::loopNumbersFromLines(const ZNLineInLoopList& lines, bool addSceneNumber,
                                               bool onlyForTheFirstOne)
{
    QStringList out;
    for (const auto& [scene, loops] : loopNumbersByScene(lines)) {
        bool first = true;
        for (const quint64 loop : loops) {
            // onlyForTheFirstOne matters only together with addSceneNumber. With both, scene 3
            // with loops 4 and 5 and scene 7 with loop 1 give "3:4", "5", "7:1".
            out << loopNumberText(scene, loop, addSceneNumber && (!onlyForTheFirstOne || first));
            first = false;
        }
    }
    return out;
}

// Lines without loops count here too, so a number may appear that loopNumbersFromLines has nothing
// for.
std::vector<quint64> ZNLineInLoop::sortedSceneNumbersFromLines(const ZNLineInLoopList& lines)
{
    std::set<quint64> numbers;
    for (const auto& line : lines)
        numbers.insert(line->sceneNumber);
    return {numbers.begin(), numbers.end()};
}

QString ZNLineInLoop::scenesLoopNumberStringWithLoopLineList(const ZNLineInLoopList& lines, bool addSceneNumber,
                                                             bool onlyForTheFirstOne)
{
    // Each scene's numbers are those of its lines alone, so one pass groups them all.
    QStringList scenes;
    for (const auto& [scene, loops] : loopNumbersByScene(lines)) {
        QStringList numbers;
        for (const quint64 loop : loops)
            numbers << loopNumberText(scene, loop, addSceneNumber && (!onlyForTheFirstOne || numbers.isEmpty()));
        // A scene whose lines got no loop number would otherwise leave a stray separator in the
        // result.
        if (!numbers.isEmpty())
            scenes << numbers.join(QStringLiteral(", "));
    }
    // The semicolon marks where a new scene prefix starts; without prefixes the scenes run on as
    // one plain list.
    return scenes.join(addSceneNumber ? QStringLiteral("; ") : QStringLiteral(", "));
}

QString ZNLoopNumber::description() const
{
    return QStringLiteral("%1(%2) %3").arg(sceneTitle, sceneUUID).arg(loopNumber);
}

} // namespace zn
