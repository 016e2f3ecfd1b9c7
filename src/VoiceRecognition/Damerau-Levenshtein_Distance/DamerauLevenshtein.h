#pragma once

#include "VoiceRecognition/Damerau-Levenshtein_Distance/StringDistanceUtilities.h"

#include <QStringView>

namespace zn {

// Edit distance and similarity of a text ("self") to another, after both are preprocessed with
// the options (DamerauLevenshteinOptions). Neither text is changed.

quint64 distanceFromString(QStringView self, QStringView other, quint64 options);

// The distance over the longer of the two lengths before preprocessing, in 32-bit floating
// point. With a maximum of at most 1, a length difference alone that reaches the maximum is
// returned without computing the distance. 0 for two empty texts.
float normalizedDistanceFromString(QStringView self, QStringView other, quint64 options, float maximumDistance);

// 1 − the normalised distance: 1 for two empty texts, below 0 when folding lengthens a text
// (the denominator counts the texts as given, so removed white space counts in their favour).
float similarityToString(QStringView self, QStringView other, quint64 options);

} // namespace zn
