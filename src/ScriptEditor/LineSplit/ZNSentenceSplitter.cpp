#include "ScriptEditor/LineSplit/ZNSentenceSplitter.h"

#include <QLoggingCategory>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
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

void ZNSentenceSplitter::sentenceRangesIn(std::span<const QStringView> texts, TextRanges& into)
{
    into.ranges.clear();
    into.ends.assign(texts.size(), 0);
    // Each text from its first non-blank, followed by a paragraph separator: the rules always
    // break after one and never look across it, so each text is cut as it would be alone, while
    // the iterator is set up once for all of them instead of once per text.
    size_t length = 0;
    for (const QStringView text : texts)
        length += size_t(text.size()) + 1;
    std::vector<char16_t> joined;
    joined.reserve(length);
    struct Placed {
        qsizetype text, from, at, length; // from: leading blanks; at: place in the joined text
    };
    QVarLengthArray<Placed, 128> placed;
    for (size_t t = 0; t < texts.size(); ++t) {
        const QStringView text = texts[t];
        qsizetype from = 0;
        while (from < text.size() && text[from].isSpace())
            ++from;
        if (from == text.size())
            continue;
        placed.push_back({qsizetype(t), from, qsizetype(joined.size()), text.size() - from});
        joined.insert(joined.end(), text.utf16() + from, text.utf16() + text.size());
        joined.push_back(u'\u2029');
    }
    icu::BreakIterator* iterator = threadSentenceIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText text16 = UTEXT_INITIALIZER;
    if (iterator && joined.size() <= size_t(std::numeric_limits<int32_t>::max())) {
        utext_openUChars(&text16, joined.data(), static_cast<int64_t>(joined.size()), &status);
        iterator->setText(&text16, status);
    }
    auto eachAlone = [&] {
        into.ranges.clear();
        for (size_t t = 0; t < texts.size(); ++t) {
            for (const Range& range : sentenceRangesIn(texts[t]))
                into.ranges.push_back(range);
            into.ends[t] = qsizetype(into.ranges.size());
        }
    };
    if (!iterator || joined.size() > size_t(std::numeric_limits<int32_t>::max()) || U_FAILURE(status)) {
        utext_close(&text16);
        eachAlone();
        return;
    }
    const QStringView all(joined.data(), qsizetype(joined.size()));
    const Placed* current = placed.begin();
    for (int32_t start = iterator->first(), end = iterator->next(); end != icu::BreakIterator::DONE;
         start = end, end = iterator->next()) {
        while (start > current->at + current->length)
            into.ends[size_t((current++)->text)] = qsizetype(into.ranges.size());
        // The rules break after every separator; were one passed over, the texts go one by one.
        if (end > current->at + current->length + 1) {
            utext_close(&text16);
            eachAlone();
            return;
        }
        const qsizetype textEnd = current->at + current->length;
        const QStringView sentence = trimmedView(all.sliced(start, std::min<qsizetype>(end, textEnd) - start));
        if (!sentence.isEmpty())
            into.ranges.push_back({current->from + (sentence.data() - all.data()) - current->at, sentence.size()});
    }
    utext_close(&text16);
    for (; current != placed.end(); ++current)
        into.ends[size_t(current->text)] = qsizetype(into.ranges.size());
    // Blank texts end where the text before them does.
    for (size_t t = 1; t < texts.size(); ++t)
        into.ends[t] = std::max(into.ends[t], into.ends[t - 1]);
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
