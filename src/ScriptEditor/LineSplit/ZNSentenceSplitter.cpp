#include "ScriptEditor/LineSplit/ZNSentenceSplitter.h"

#include <QLoggingCategory>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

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

} // namespace

std::optional<QStringList> ZNSentenceSplitter::sentencesFrom(const QString& text)
{
    const QStringView trimmed = QStringView(text).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;

    QStringList sentences;
    icu::BreakIterator* iterator = threadSentenceIterator();
    if (!iterator || trimmed.size() > std::numeric_limits<int32_t>::max()) {
        sentences << trimmed.toString();
        return sentences;
    }
    const icu::UnicodeString alias(false, trimmed.utf16(), static_cast<int32_t>(trimmed.size()));
    iterator->setText(alias);
    for (int32_t start = iterator->first(), end = iterator->next(); end != icu::BreakIterator::DONE;
         start = end, end = iterator->next()) {
        const QStringView sentence = trimmed.sliced(start, end - start).trimmed();
        if (!sentence.isEmpty())
            sentences << sentence.toString();
    }
    return sentences;
}

} // namespace zn
