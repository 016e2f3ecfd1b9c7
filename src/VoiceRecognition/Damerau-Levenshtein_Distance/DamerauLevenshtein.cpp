/*
 * Turns the raw edit distance of two texts into a ratio and then a similarity, each function
 * building on the one above it, with the preprocessing done on copies.
 */
#include "VoiceRecognition/Damerau-Levenshtein_Distance/DamerauLevenshtein.h"

#include "VoiceRecognition/Damerau-Levenshtein_Distance/LevensteinDistance.h"

#include <algorithm>
#include <limits>

namespace zn {

quint64 distanceFromString(QStringView self, QStringView other, quint64 options)
{
    QString a = self.toString();
    QString b = other.toString();
    preprocessStringForDistance(a, options);
    preprocessStringForDistance(b, options);
    return static_cast<quint64>(levensteinStringDistance(a, b));
}

float normalizedDistanceFromString(QStringView self, QStringView other, quint64 options, float maximumDistance)
{
    const qsizetype longer = std::max(self.size(), other.size());
    const qsizetype shorter = std::min(self.size(), other.size());
    if (longer == 0)
        return 0.0f;
    const float lengthDifference = static_cast<float>(longer - shorter) / static_cast<float>(longer);
    // Lengths 10 and 4 differ by 0.6, so a maximum of 0.5 returns 0.6 at once, before either text
    // is copied.
    if (maximumDistance <= 1.0f && lengthDifference >= maximumDistance)
        return lengthDifference;
    return static_cast<float>(distanceFromString(self, other, options)) / static_cast<float>(longer);
}

float similarityToString(QStringView self, QStringView other, quint64 options)
{
    // The huge maximum switches the length shortcut off, so texts of very different length still
    // get their real distance.
    return 1.0f - normalizedDistanceFromString(self, other, options, std::numeric_limits<float>::max());
}

} // namespace zn
