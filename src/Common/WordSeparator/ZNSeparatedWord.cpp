/*
 * Keeps a word and its sentence in one normal form and derives durations in seconds from text
 * length. Constructor and setters all normalize, so lengths count UTF-16 units of the composed
 * form. The line duration and the word count both rest on enumerating the trimmed text.
 */
#include "Common/WordSeparator/ZNSeparatedWord.h"

#include "Common/MarkDown/ZNStyledText.h"
#include "Common/WordSeparator/ZNWordEnumeration.h"

#include <algorithm>

namespace zn {

namespace {

constexpr double kSecondsPerUnit = 0.005;
constexpr double kShortestWord = 0.0016;
constexpr double kBlankLineDuration = 0.1;

} // namespace

ZNSeparatedWord::ZNSeparatedWord(const QString& word, const QString& sentence)
    : m_sentence(sentence.normalized(QString::NormalizationForm_C)),
      m_word(word.normalized(QString::NormalizationForm_C))
{
}

void ZNSeparatedWord::setSentence(const QString& sentence)
{
    m_sentence = sentence.normalized(QString::NormalizationForm_C);
}

// Leaves m_range as it was, so a caller that changes the word must also set its range again.
void ZNSeparatedWord::setWord(const QString& word)
{
    m_word = word.normalized(QString::NormalizationForm_C);
}

QString ZNSeparatedWord::comparingString() const
{
    return m_word.isEmpty() ? kZNEmptyLinePlaceholder : m_word;
}

QString ZNSeparatedWord::description() const
{
    // The second number in the brackets is the length, not the end.
    return QStringLiteral("Candidate Word %1 (%2-%3) %4s")
        .arg(m_word)
        .arg(m_range.location)
        .arg(m_range.length)
        .arg(recommendedDuration(), 0, 'f', 6);
}

double ZNSeparatedWord::recommendedDurationForWord(QStringView word)
{
    // One unit already gives 0.005, so the lower bound matters only for an empty word.
    return std::max(static_cast<double>(word.size()) * kSecondsPerUnit, kShortestWord);
}

double ZNSeparatedWord::recommendedDurationForScriptLine(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return kBlankLineDuration;
    double sum = 0.0;
    // Characters outside the enumerated words add nothing: two words of 5 units give 0.05,
    // whatever separates them.
    for (const ZNEnumeratedWord& word : enumerateWordsOf(trimmed))
        sum += recommendedDurationForWord(QStringView(trimmed).sliced(word.range.location, word.range.length));
    return sum;
}

qsizetype ZNSeparatedWord::possibleNumberOfWordsIn(const QString& text)
{
    if (text.isNull())
        return 0;
    return static_cast<qsizetype>(enumerateWordsOf(text.trimmed()).size());
}

} // namespace zn
