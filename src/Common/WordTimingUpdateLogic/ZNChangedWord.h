#pragma once

#include "Common/WordSeparator/ZNTextRange.h"

#include <QString>

namespace zn {

class ZNSeparatedWord;
class ZNWordTimingWord;

// The working record of one word during a content-aware update. Exactly one of removedWord,
// addedWord and changingWord is set. Times are absolute seconds.
struct ZNChangedWord {
    double startTime = 0.0;
    double endTime = 0.0;
    ZNTextRange range; // in the new text; a removed word keeps its old range
    QString word; // the text; a removed word keeps its old name
    ZNWordTimingWord* removedWord = nullptr;
    const ZNSeparatedWord* addedWord = nullptr;
    ZNWordTimingWord* changingWord = nullptr; // survives the edit and is updated in place
    double normalisedStart = 0.0;
    double normalisedDuration = 0.0;
    qsizetype oldIndex = -1; // of a surviving or removed word, among the line's words before

    double duration() const { return endTime - startTime; }
    bool hasValidDuration() const;
    bool isKept() const { return removedWord == nullptr; }
    // max(1, length of the text).
    qsizetype weight() const { return word.size() > 1 ? word.size() : 1; }
    // For diagnostics: "- 'two' (10.5~11.0) (25%~50%)", "+ 'four' (Invalid duration)" and so on.
    QString description() const;
};

} // namespace zn
