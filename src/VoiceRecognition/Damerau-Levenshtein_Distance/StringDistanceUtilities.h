#pragma once

#include <QString>

namespace zn {

// How texts are normalised before their edit distance is taken; an unsigned bit set.
struct DamerauLevenshteinOptions {
    static constexpr quint64 foldCase = 1;
    static constexpr quint64 rawText = 2; // compare the texts as they are; every other bit is ignored
    static constexpr quint64 dropWhitespace = 4;
    static constexpr quint64 trimWhitespace = 8;
    static constexpr quint64 foldDiacritics = 128;
    static constexpr quint64 foldWidth = 256;
    static constexpr quint64 delimitersAsSpace = 512;
    static constexpr quint64 straightenQuotes = 1024;

    // Every flag but rawText: what the matchers and caption-sync compare with.
    static constexpr quint64 matching = 1933;
};

// Applies the options to text in place, in this order: "_" and "-" to spaces, typographic quotes
// to plain ones, white space and line breaks removed, white space trimmed, then case, diacritics
// and width folded (no locale) and the result composed to NFC.
void preprocessStringForDistance(QString& text, quint64 options);

} // namespace zn
