#include "ScriptEditor/LineSplit/ZNSentenceSplitter.h"

#include <QLoggingCategory>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <limits>
#include <memory>

namespace zn {

namespace {

Q_LOGGING_CATEGORY(lcSentences, "zn.scripteditor", QtInfoMsg)

// A break iterator is not thread-safe and costly to make (the tabular import splits on a
// worker), so every thread keeps its own.
icu::BreakIterator* threadSentenceIterator()
{
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) {
            qCWarning(lcSentences, "No sentence break iterator: %s", u_errorName(status));
            made.reset();
        }
        return made;
    }();
    return iterator.get();
}

// Most sentences have no white space at either end: answered without the library's scan.
QStringView trimmedView(QStringView text)
{
    if (!text.isEmpty() && !text.front().isSpace() && !text.back().isSpace())
        return text;
    return text.trimmed();
}

} // namespace

ZNSentenceSplitter::Ranges ZNSentenceSplitter::sentenceRangesIn(QStringView text)
{
    Ranges ranges;
    const QStringView trimmed = trimmedView(text);
    if (trimmed.isEmpty())
        return ranges;
    const qsizetype offset = trimmed.data() - text.data();
    icu::BreakIterator* iterator = threadSentenceIterator();
    if (!iterator || trimmed.size() > std::numeric_limits<int32_t>::max()) {
        ranges.push_back({offset, trimmed.size()});
        return ranges;
    }
    // Through UText the iterator reads the text in place; given a string, it copies it first.
    UErrorCode status = U_ZERO_ERROR;
    UText text16 = UTEXT_INITIALIZER;
    utext_openUChars(&text16, trimmed.utf16(), static_cast<int64_t>(trimmed.size()), &status);
    iterator->setText(&text16, status);
    if (U_FAILURE(status)) {
        utext_close(&text16);
        ranges.push_back({offset, trimmed.size()});
        return ranges;
    }
    for (int32_t start = iterator->first(), end = iterator->next(); end != icu::BreakIterator::DONE;
         start = end, end = iterator->next()) {
        const QStringView sentence = trimmedView(trimmed.sliced(start, end - start));
        if (!sentence.isEmpty())
            ranges.push_back({offset + (sentence.data() - trimmed.data()), sentence.size()});
    }
    utext_close(&text16);
    return ranges;
}

std::optional<QStringList> ZNSentenceSplitter::sentencesFrom(const QString& text)
{
    if (QStringView(text).trimmed().isEmpty())
        return std::nullopt;
    const Ranges ranges = sentenceRangesIn(text);
    QStringList sentences;
    sentences.reserve(ranges.size());
    for (const Range& range : ranges)
        sentences << text.sliced(range.start, range.length);
    return sentences;
}

} // namespace zn
