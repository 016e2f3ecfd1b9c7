/*
 * Walks the word boundaries of a thread's own ICU iterator and keeps the segments whose rule
 * status marks a word. Enclosing ranges are closed one step late: a word's length is filled in
 * once the next word's start is known, and the last word's runs to the end of the text.
 */
#include "Common/WordSeparator/ZNWordEnumeration.h"

#include "Common/CommonLog.h"

#include <unicode/brkiter.h>
#include <unicode/ubrk.h>
#include <unicode/unistr.h>

#include <limits>
#include <memory>

namespace zn {

namespace {

// A break iterator is not thread-safe and costly to make, so every thread keeps its own.
icu::BreakIterator* threadWordIterator()
{
    // A failed creation is kept as null, so the thread logs once and finds no words from then on.
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) {
            qCWarning(lcCommon, "No word break iterator: %s", u_errorName(status));
            made.reset();
        }
        return made;
    }();
    return iterator.get();
}

} // namespace

std::vector<ZNEnumeratedWord> enumerateWordsOf(QStringView text)
{
    std::vector<ZNEnumeratedWord> words;
    if (text.isEmpty() || text.size() > std::numeric_limits<int32_t>::max())
        return words;
    icu::BreakIterator* iterator = threadWordIterator();
    if (!iterator)
        return words;

    // Shares the view's buffer instead of copying it. The iterator still refers to it after the
    // return, so setText must precede any other use.
    const icu::UnicodeString alias(false, text.utf16(), static_cast<int32_t>(text.size()));
    iterator->setText(alias);
    for (int32_t start = iterator->first(), end = iterator->next(); end != icu::BreakIterator::DONE;
         start = end, end = iterator->next()) {
        // "Hi, you" gives ranges {0, 2} and {4, 3} with enclosing ranges {0, 4} and {4, 3}.
        if (iterator->getRuleStatus() < UBRK_WORD_NONE_LIMIT)
            continue;
        if (!words.empty())
            words.back().enclosingRange.length = start - words.back().enclosingRange.location;
        words.push_back({{start, end - start}, {words.empty() ? 0 : start, 0}});
    }
    if (!words.empty())
        words.back().enclosingRange.length = text.size() - words.back().enclosingRange.location;
    return words;
}

} // namespace zn
