#include "Common/StringDiff/OTStringDiffWithOptions.h"

#include "Common/StringDiff/ZNCharacterClasses.h"

namespace zn {

QString OTStringDiffWithOptions::comparisonKey(const QString& comparingString) const
{
    QString text = trimmedOfWhitespaceAndLineBreaks(comparingString).toString();
    if (m_ignoreCases)
        text = text.toLower();
    if (!m_trimPunctuations)
        return text;
    // Two words compare without their punctuation; two punctuation-only words (both empty once
    // trimmed) compare as they were. The prefixes keep the two kinds of key apart.
    const QStringView bare = trimmedOfPunctuation(text);
    if (!bare.isEmpty())
        return QLatin1Char('w') + bare.toString();
    return QLatin1Char('p') + text;
}

} // namespace zn
