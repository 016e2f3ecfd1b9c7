#pragma once

#include <QtGlobal>

#include <vector>

namespace zn {

class ZNFilmedLine;
class ZNLineSplitOption;

// The filmed-line splitter as the split-point sheet uses it: prepared with a line and the word
// the default-language line is cut at, it offers an option per spoken line and cuts them all.
class ZNFilmedLineSplitting {
public:
    virtual ~ZNFilmedLineSplitting() = default;
    virtual void clear() = 0;
    virtual void setFilmedLineToSplit(ZNFilmedLine* line, quint64 indexOfFirstWord) = 0;
    virtual ZNLineSplitOption* masterSpokenLineSplitOption() const = 0;
    virtual std::vector<ZNLineSplitOption*> slaveSpokenLineSplitOptions() const = 0;
    // Whether every line was cut; a refused split changes nothing.
    [[nodiscard]] virtual bool split() = 0;
};

} // namespace zn
