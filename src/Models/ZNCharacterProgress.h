#pragma once

#include "Models/ZNCharacterUnitLineInfo.h"

#include <QString>

#include <optional>

namespace zn {

class ObjectContext;
class ZNCharacter;
class ZNCharacterStatistics;

// How much a character has to say and how much of it is done, over all its filmed lines
// whatever the character filter: letters, words, script lines and unit lines with their
// progress texts. A base of ZNCharacter; every figure is recomputed on each read, except the
// grouped unit-line records, which are kept until the next refresh.
//
// The user default zn_unit_line_per_script_line, read at every use, chooses how unit lines are
// counted: off, from the character's total letters; on, per unit of consecutive lines of the
// character in one scene, in script order.
class ZNCharacterProgress : public ZNCharacterUnitLineInfoReuseQueue {
public:
    quint64 numberOfLetters() const;
    quint64 numberOfDoneLetters() const;
    quint64 numberOfWords() const;
    quint64 numberOfRemainingWords() const;
    QString doneWordProgressInformation() const;
    quint64 numberOfScriptLines() const;
    quint64 numberOfRemainingScriptLines() const;
    quint64 numberOfDoneScriptLines() const;
    QString doneScriptLineProgressInformation() const;
    double doneScriptLineProgress() const;
    double numberOfUnitLinesWithoutRounding() const;
    double numberOfDoneUnitLinesWithoutRounding() const;
    double numberOfUnitLines() const;
    double numberOfDoneUnitLines() const;
    double numberOfRemainingUnitLines() const;
    QString doneUnitLineProgressInformation() const;

    // Grouped mode: groups the project's lines again. Letter mode: nothing.
    void updateLineUnitInfo();
    // After the character's lines changed: drops the records, groups again and announces
    // every figure.
    void refreshNumberOfScriptLinesInfo();
    static void refreshNumberOfScriptLinesInfoForAllCharactersInContext(ObjectContext* context);

    // The records of the last grouping; absent until one was made.
    const std::optional<ZNCharacterUnitLineInfoList>& unitLineInfo() const { return m_unitLineInfo; }
    void enqueAllUnitLineInfo() override;
    ZNCharacterUnitLineInfoPtr dequeUnitLineInfo() override;
    // For the character's awake hooks: insertion and fetch start without records; a fault
    // lets go of the records and of their pool.
    void clearUnitLineInfo() { m_unitLineInfo.reset(); }
    void dropUnitLineInfo();

    static bool isUnitLinePerScriptLine();

protected:
    ZNCharacterProgress() = default;
    ~ZNCharacterProgress() override = default;

private:
    const ZNCharacter& progressCharacter() const;
    ZNCharacter& progressCharacter();
    ZNCharacterStatistics lineStatistics() const;
    const ZNCharacterUnitLineInfoList& unitLineRecords() const;
    ZNCharacterUnitLineInfoList groupProjectLines();

    std::optional<ZNCharacterUnitLineInfoList> m_unitLineInfo;
    ZNCharacterUnitLineInfoPool m_unitLineInfoRecyclePool;
};

} // namespace zn
