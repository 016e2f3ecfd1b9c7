/*
 * Turns the tokens of caption and word rows into timing records, with times converted from
 * milliseconds to seconds. Each record type has a factory that checks the row header, reads start
 * and end, and returns null unless the result passes valid(). A caption shares ownership of its
 * words and shifts them along with itself, while each word points back at its caption. The text
 * helpers serve comparison and logging.
 */
#include "SubtitleFormats/ImportSynchData/ZNCaptionSyncTiming.h"

#include "SubtitleFormats/SubtitleFormatsLog.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace zn {

// Each replacement is one character for one, so positions in the result match those in the
// original text.
QString znCaptionSyncComparingText(QString text)
{
    return text.replace(QChar(0x2018), u'\'')
        .replace(QChar(0x2019), u'\'')
        .replace(QChar(0x201C), u'"')
        .replace(QChar(0x201D), u'"')
        .replace(QChar(0x2014), u'-');
}

// The separator is added only once something has been written, so empty tokens at the start leave
// no trace.
QString znJoinedTokens(const ZNOutFileTokens& tokens, QChar separator)
{
    QString joined;
    for (const QStringView token : tokens) {
        if (!joined.isEmpty())
            joined += separator;
        joined += token;
    }
    return joined;
}

// Text after the number is ignored: "1500ms" gives 1.5 and "-2.5e2x" gives -0.25.
double znCaptionSyncSeconds(QStringView token)
{
    // The number the token starts with, read the same whatever the user's locale: a sign,
    // digits with a point, an exponent. Scanned by hand: an out file holds 100,000 of them.
    const auto digitsFrom = [&token](qsizetype at) {
        while (at < token.size() && token[at] >= u'0' && token[at] <= u'9')
            ++at;
        return at;
    };
    qsizetype end = token.startsWith(u'+') || token.startsWith(u'-') ? 1 : 0;
    const qsizetype integral = digitsFrom(end);
    // Digits are counted on both sides of the point, so ".5" and "5." are numbers while "-" or "."
    // alone gives 0.
    qsizetype digits = integral - end;
    end = integral;
    if (end < token.size() && token[end] == u'.') {
        const qsizetype fraction = digitsFrom(end + 1);
        digits += fraction - end - 1;
        end = fraction;
    }
    if (digits == 0)
        return 0.0;
    bool smallExponent = false;
    if (end < token.size() && (token[end] == u'e' || token[end] == u'E')) {
        qsizetype exponent = end + 1;
        if (exponent < token.size() && (token[exponent] == u'+' || token[exponent] == u'-'))
            ++exponent;
        const qsizetype exponentEnd = digitsFrom(exponent);
        // An exponent counts only if digits follow it; "12e+" is read as 12 because end stays
        // before the e.
        if (exponentEnd > exponent) {
            smallExponent = token[exponent - 1] == u'-';
            end = exponentEnd;
        }
    }
    // All ASCII by now; from_chars takes no '+'.
    const qsizetype from = token.startsWith(u'+') ? 1 : 0;
    const QByteArray ascii = token.sliced(from, end - from).toLatin1();
    double value = 0.0;
    const auto [at, error] = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
    // from_chars leaves value untouched for both overflow and underflow, so the sign of the
    // exponent tells them apart: "1e999" becomes infinite, "1e-999" becomes 0.
    if (error == std::errc::result_out_of_range) {
        // Too large reads as infinite (the row is then refused), too small as nothing.
        value = smallExponent ? 0.0 : std::numeric_limits<double>::infinity();
        if (token.startsWith(u'-'))
            value = -value;
    }
    return value * 0.001;
}

bool ZNWordSyncTiming::valid() const
{
    // A number past a double's range reads as infinite and would carry into the line's times.
    return !word.trimmed().isEmpty() && std::isfinite(start) && std::isfinite(duration) && duration > 0.0;
}

QString ZNWordSyncTiming::comparingString() const
{
    return znCaptionSyncComparingText(word);
}

QString ZNWordSyncTiming::description() const
{
    return QStringLiteral("%1: %2~%3").arg(word).arg(start, 0, 'f', 6).arg(end(), 0, 'f', 6);
}

// The size check comes first, as tokens 0 to 3 are read without further tests. Caption rows are
// passed over silently, while an unknown header is logged.
std::shared_ptr<ZNWordSyncTiming> ZNWordSyncTiming::wordSyncTimingFromPSyncOutComponemts(const ZNOutFileTokens& tokens)
{
    if (tokens.size() < 4) {
        qCInfo(lcSubtitleFormats, "Too few componeents(%lld): %s", qlonglong(tokens.size()),
               qPrintable(znJoinedTokens(tokens, u',')));
        return nullptr;
    }
    if (tokens[0] == QLatin1String("Caption:"))
        return nullptr;
    if (tokens[0] != QLatin1String("Word:")) {
        qCInfo(lcSubtitleFormats, "Unrecognisable Row Header: '%s'", qPrintable(znJoinedTokens(tokens, u',')));
        return nullptr;
    }
    auto word = std::make_shared<ZNWordSyncTiming>();
    word->start = znCaptionSyncSeconds(tokens[1]);
    // setEnd derives the duration from start, so start must be set first: 1500 and 2100 give a
    // start of 1.5 and a duration of 0.6.
    word->setEnd(znCaptionSyncSeconds(tokens[2]));
    // Only the fourth token is the word. toString() copies it, because the tokens merely view the
    // row's text.
    word->word = tokens[3].trimmed().toString();
    if (!word->valid()) {
        qCInfo(lcSubtitleFormats, "Not a valid timing data with %s", qPrintable(znJoinedTokens(tokens, u',')));
        return nullptr;
    }
    return word;
}

// Records must be non-null and in time order, as nothing is sorted here. "good" at 1.0–1.4 and
// "day" at 1.5–1.9 joined by a blank give "good day" at 1.0–1.9, the gap included. A single record
// comes back as the same shared object, so changing the result changes the original.
std::shared_ptr<ZNWordSyncTiming>
ZNWordSyncTiming::combinedSyncTimings(const std::vector<std::shared_ptr<ZNWordSyncTiming>>& records,
                                      const QString& delimiter)
{
    if (records.empty())
        return nullptr;
    if (records.size() == 1)
        return records.front();
    QStringList words;
    for (const auto& record : records)
        words << record->word.trimmed();
    auto combined = std::make_shared<ZNWordSyncTiming>();
    combined->word = words.join(delimiter);
    combined->start = records.front()->start;
    combined->setEnd(records.back()->end());
    combined->originalLineNumber = records.front()->originalLineNumber;
    const bool oneCaption = std::all_of(records.begin(), records.end(), [&](const auto& record) {
        return record->caption == records.front()->caption;
    });
    // Words from different captions have no common owner, so the combined record then points at
    // none.
    combined->caption = oneCaption ? records.front()->caption : nullptr;
    return combined;
}

// If start and end are both infinite, the duration is infinity minus infinity, a NaN, which
// isfinite refuses as well.
bool ZNCaptionSyncTiming::valid() const
{
    return !captionText.trimmed().isEmpty() && std::isfinite(start) && std::isfinite(duration) && duration > 0.0;
}

QString ZNCaptionSyncTiming::comparingString() const
{
    return znCaptionSyncComparingText(captionText);
}

QString ZNCaptionSyncTiming::description() const
{
    QStringList words;
    for (const auto& word : m_words)
        words << word->description();
    // The last two texts go into one arg() call, which fills both places in a single pass; a "%4"
    // inside the caption text is therefore not taken for a place marker.
    return QStringLiteral("Caption %1~%2: %3 -> (%4)")
        .arg(start, 0, 'f', 6)
        .arg(end(), 0, 'f', 6)
        .arg(captionText, words.join(QStringLiteral(", ")));
}

void ZNCaptionSyncTiming::addWordSyncTiming(std::shared_ptr<ZNWordSyncTiming> word)
{
    if (!word)
        return;
    // This is a plain pointer that keeps nothing alive: a word held elsewhere must not follow it
    // once the caption is destroyed.
    word->caption = this;
    m_words.push_back(std::move(word));
}

// Only start times move; ends follow because they are computed as start plus duration.
void ZNCaptionSyncTiming::shiftTimeBy(double seconds)
{
    if (seconds == 0.0)
        return;
    start += seconds;
    for (const auto& word : m_words)
        word->shiftTimeBy(seconds);
}

std::shared_ptr<ZNCaptionSyncTiming>
ZNCaptionSyncTiming::captionSyncTimingFromPSyncOutComponemts(const ZNOutFileTokens& tokens)
{
    if (tokens.size() < 4) {
        qCInfo(lcSubtitleFormats, "Too few componeents(%lld): %s", qlonglong(tokens.size()),
               qPrintable(znJoinedTokens(tokens, u',')));
        return nullptr;
    }
    if (tokens[0] != QLatin1String("Caption:"))
        return nullptr;
    auto caption = std::make_shared<ZNCaptionSyncTiming>();
    caption->start = znCaptionSyncSeconds(tokens[1]);
    caption->setEnd(znCaptionSyncSeconds(tokens[2]));
    // Unlike a word row, all tokens from the fourth on belong to the text: "Hello" and "there"
    // become "Hello there". Runs of blanks in the row are not restored.
    caption->captionText = znJoinedTokens(tokens.mid(3), u' ').trimmed();
    if (!caption->valid()) {
        qCInfo(lcSubtitleFormats, "Not a valid timing data with %s", qPrintable(znJoinedTokens(tokens, u',')));
        return nullptr;
    }
    return caption;
}

} // namespace zn
