#pragma once

#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include <optional>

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
};

} // namespace zn
