#pragma once

#include "Common/WordSeparator/OTWordSliceResult.h"
#include "Common/WordSeparator/ZNWordEnumeration.h"

#include <span>
#include <vector>

namespace zn {

// Cuts a text written without spaces into tokens with the linguistic word enumeration.
class OTWordSlicer {
public:
    bool shouldDropNonVisibleWords() const { return m_shouldDropNonVisibleWords; }
    void setShouldDropNonVisibleWords(bool drop) { m_shouldDropNonVisibleWords = drop; }
    bool shouldConnectPunctuationsIfPossible() const { return m_shouldConnectPunctuationsIfPossible; }
    void setShouldConnectPunctuationsIfPossible(bool connect) { m_shouldConnectPunctuationsIfPossible = connect; }

    // Tokens of the NFC form of string; ranges are positions in that form.
    std::vector<OTWordSliceResult> sliceWordFromString(const QString& string) const;

    // The joining and dropping rules over an enumeration of s (already in NFC).
    std::vector<OTWordSliceResult> sliceEnumeratedWords(const QString& s,
                                                        std::span<const ZNEnumeratedWord> words) const;

    // True when trimming punctuation leaves nothing (an empty text too).
    static bool allPunctuations(QStringView text);

private:
    bool m_shouldDropNonVisibleWords = false;
    bool m_shouldConnectPunctuationsIfPossible = false;
};

} // namespace zn
