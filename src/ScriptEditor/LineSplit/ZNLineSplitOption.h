#pragma once

#include <QtGlobal>

namespace zn {

class ZNSpokenLine;

// Where one spoken line of a filmed line is cut when the filmed line is split in two: the word
// (by position among the line's words) with which the new line begins. The split is always made
// at a word boundary.
class ZNLineSplitOption {
public:
    // The index stands when 1 <= index <= n - 1 (n words); otherwise the line's proposed split
    // point is taken.
    ZNLineSplitOption(ZNSpokenLine* line, quint64 fromIndex, bool isMaster);
    // Starts at the line's proposed split point.
    ZNLineSplitOption(ZNSpokenLine* line, bool isMaster);

    ZNSpokenLine* spokenLineToSplit() const { return m_line; }
    // 0 sends every word to the new line; the number of words sends none.
    quint64 indexOfFirstWordOfSplittedLine() const { return m_index; }
    void setIndexOfFirstWordOfSplittedLine(quint64 index) { m_index = index; }
    // Whether the line is its filmed line's default-language line now: the flag given at
    // creation may have gone stale since the default language changed.
    bool isMaster() const;
    void setMaster(bool master) { m_master = master; }
    bool isSecondaryLanguageLine() const;

private:
    ZNSpokenLine* m_line = nullptr;
    quint64 m_index = 0;
    bool m_master = false;
};

} // namespace zn
