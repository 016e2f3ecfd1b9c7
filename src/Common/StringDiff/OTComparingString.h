#pragma once

#include <QString>

namespace zn {

// Anything the string diff can line up: words, separated words, lines, caption records.
class OTComparingString {
public:
    virtual ~OTComparingString() = default;
    virtual QString comparingString() const = 0;
};

} // namespace zn
