#pragma once

#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include <optional>
#include <span>
#include <vector>

namespace zn {

// Cuts a text into its sentences by the linguistic sentence rules, so that each sentence of a
// pasted or imported dialogue can become a line of its own.
class ZNSentenceSplitter {
public:
    // The sentences in text order, each trimmed, empty ones dropped; nothing when the text holds
    // only white space and line breaks.
    static std::optional<QStringList> sentencesFrom(const QString& text);

    // The same sentences as places in text, so that a caller can cut them without a list.
    struct Range {
        qsizetype start;
        qsizetype length;
    };
    using Ranges = QVarLengthArray<Range, 8>;
    static Ranges sentenceRangesIn(QStringView text);

    // The places of many texts' sentences, each counted from its own text's start: the same as
    // sentenceRangesIn on each alone, found in one pass over them all. Text i's are
    // ranges[ends[i - 1]] up to ranges[ends[i]] (from 0 for the first).
    struct TextRanges {
        std::vector<Range> ranges;
        std::vector<qsizetype> ends;
    };
    static void sentenceRangesIn(std::span<const QStringView> texts, TextRanges& into);
};

} // namespace zn
