#pragma once

#include "Models/ZNCharacterUnitLineInfo.h"

#include <QString>

#include <vector>

namespace zn {

// What the statistics read of one line of a character.
struct ZNCharacterLineFigures {
    quint64 letters = 0;
    quint64 words = 0;
    bool done = false;
};

// The progress figures of one character's lines: letters, words, script lines and unit lines.
// Unit lines come either from the character's total letters (letter mode) or from units of
// consecutive lines (grouped mode, from a grouping's records).
class ZNCharacterStatistics {
public:
    explicit ZNCharacterStatistics(const std::vector<ZNCharacterLineFigures>& lines);

    quint64 numberOfLetters() const { return m_letters; }
    quint64 numberOfDoneLetters() const { return m_doneLetters; }
    quint64 numberOfWords() const { return m_words; }
    quint64 numberOfRemainingWords() const { return m_words - m_doneWords; }
    // "done/all (percent with one decimal%)", or "-/- (0.0%)" without words.
    QString doneWordProgressInformation() const;

    quint64 numberOfScriptLines() const { return m_lines; }
    quint64 numberOfRemainingScriptLines() const { return m_lines - m_doneLines; }
    quint64 numberOfDoneScriptLines() const { return m_doneLines; }
    QString doneScriptLineProgressInformation() const;
    // 0 to 1; -1 without lines.
    double doneScriptLineProgress() const;

    double numberOfUnitLinesWithoutRounding() const;
    double numberOfDoneUnitLinesWithoutRounding() const;

    // Letter mode: begun unit lines, completed ones, and the difference.
    double letterModeUnitLines() const;
    double letterModeDoneUnitLines() const;
    double letterModeRemainingUnitLines() const { return letterModeUnitLines() - letterModeDoneUnitLines(); }
    // With two decimals; a character done to the last letter shows every begun unit line done.
    QString letterModeUnitLineProgressInformation() const;

    // Grouped mode, from the records of a grouping of the project's lines.
    static double groupedUnitLines(const ZNCharacterUnitLineInfoList& records);
    static double groupedDoneUnitLines(const ZNCharacterUnitLineInfoList& records);
    // Line by line: the begun unit lines of each line not done.
    double groupedRemainingUnitLines() const { return double(m_remainingUnitLinesByLine); }
    QString groupedUnitLineProgressInformation(const ZNCharacterUnitLineInfoList& records) const;

    static QString noProgressInformation() { return QStringLiteral("-/- (0.0%)"); }

private:
    quint64 m_letters = 0;
    quint64 m_doneLetters = 0;
    quint64 m_words = 0;
    quint64 m_doneWords = 0;
    quint64 m_lines = 0;
    quint64 m_doneLines = 0;
    quint64 m_remainingUnitLinesByLine = 0;
};

} // namespace zn
