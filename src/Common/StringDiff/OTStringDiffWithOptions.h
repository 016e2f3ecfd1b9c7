#pragma once

#include "Common/StringDiff/OTStringDiff.h"

namespace zn {

// The diff the content-aware word timing uses: optionally blind to case and to punctuation
// around a word, so "Hello," and "hello" pair up while two different punctuation marks do not.
class OTStringDiffWithOptions : public OTStringDiff {
public:
    bool ignoreCases() const { return m_ignoreCases; }
    void setIgnoreCases(bool ignore) { m_ignoreCases = ignore; }
    bool trimPunctuations() const { return m_trimPunctuations; }
    void setTrimPunctuations(bool trim) { m_trimPunctuations = trim; }

protected:
    QString comparisonKey(const QString& comparingString) const override;

private:
    bool m_ignoreCases = false;
    bool m_trimPunctuations = false;
};

} // namespace zn
