#pragma once

#include "Common/StringDiff/OTComparingString.h"
#include "Common/WordSeparator/ZNTextRange.h"

#include <QString>

namespace zn {

// One word cut from a sentence. Both texts are kept in NFC whatever is assigned, and range is a
// position in the NFC sentence.
class ZNSeparatedWord final : public OTComparingString {
public:
    ZNSeparatedWord() = default;
    ZNSeparatedWord(const QString& word, const QString& sentence);

    const QString& sentence() const { return m_sentence; }
    void setSentence(const QString& sentence);
    const QString& word() const { return m_word; }
    void setWord(const QString& word);
    // {0, 0} until a separator has located the word.
    ZNTextRange range() const { return m_range; }
    void setRange(ZNTextRange range) { m_range = range; }

    double recommendedDuration() const { return recommendedDurationForWord(m_word); }
    // The word, or "*" for an empty word.
    QString comparingString() const override;
    // "Candidate Word hello (2-5) 0.025000s"
    QString description() const;

    // Seconds: 0.005 per UTF-16 unit, at least 0.0016.
    static double recommendedDurationForWord(QStringView word);
    // 0.1 for a blank text, else the sum over its enumerated words, with no lower bound.
    static double recommendedDurationForScriptLine(const QString& text);
    // The number of words the linguistic enumeration finds in the trimmed text.
    static qsizetype possibleNumberOfWordsIn(const QString& text);

private:
    QString m_sentence;
    QString m_word;
    ZNTextRange m_range;
};

} // namespace zn
