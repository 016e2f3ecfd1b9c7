#pragma once

#include "ScriptEditor/LineSplit/ZNFilmedLineSplitting.h"
#include "ScriptEditor/LineSplit/ZNLineSplitOption.h"

#include <QtGlobal>

#include <memory>
#include <optional>
#include <vector>

namespace zn {

class ZNFilmedLine;

// Cuts a filmed line in two at a word of its default-language spoken line; every other spoken
// line is cut at its own suggested word and follows the same split time. Prepared, split once,
// then dropped. Main thread.
class ZNFilmedLineSplitter final : public ZNFilmedLineSplitting {
public:
    // index 0, or one past the last word: the line's suggested point.
    void setFilmedLineToSplit(ZNFilmedLine* line, quint64 indexOfFirstWord = 0) override;
    void clear() override;
    // One undo step; false (nothing changed) at the first word or past the last.
    [[nodiscard]] bool split() override;

    ZNFilmedLine* filmedLineToSplit() const { return m_line; }
    ZNFilmedLine* nextLine() const { return m_nextLine; }
    double splitAtTime() const { return m_splitAtTime; }
    // The split-point sheet moves the words these options cut at; they last until the next line is set.
    ZNLineSplitOption* masterSpokenLineSplitOption() const override;
    std::vector<ZNLineSplitOption*> slaveSpokenLineSplitOptions() const override;

private:
    bool splitMasterLine();
    bool splitSlaveLine(const ZNLineSplitOption& option);

    ZNFilmedLine* m_line = nullptr;
    ZNFilmedLine* m_nextLine = nullptr;
    mutable std::optional<ZNLineSplitOption> m_master;
    mutable std::vector<ZNLineSplitOption> m_slaves;
    double m_start = 0.0;
    double m_end = 0.0;
    double m_splitAtTime = 0.0;
};

} // namespace zn
