/*
 * Normalises a text in place so that spellings meant to count as equal become the same code units
 * before an edit distance is taken. Cheap replacements on the QString run first; folding then goes
 * through ICU, but only for a text with a non-ASCII unit. When a normaliser cannot be had, that
 * conversion is left out and the text goes on as it is, so the comparison gets stricter instead of
 * stopping.
 */
#include "VoiceRecognition/Damerau-Levenshtein_Distance/StringDistanceUtilities.h"

#include "VoiceRecognition/VoiceRecognitionLog.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

namespace zn {

namespace {

constexpr std::array<char16_t, 13> kDoubleQuotes = {u'\u201C', u'\u201D', u'\u201E', u'\u201F', u'\uFF02',
                                                    u'\u301F', u'\u301E', u'\u301D', u'\u275D', u'\u275E',
                                                    u'\u00BB', u'\u00AB', u'\u2760'};
constexpr std::array<char16_t, 11> kSingleQuotes = {u'\u2018', u'\u2019', u'\u276F', u'\u276E', u'\u275B', u'\u275C',
                                                    u'\u203A', u'\u2039', u'\u201A', u'\u201B', u'\u275F'};

bool contains(const auto& set, char16_t c)
{
    return std::find(set.begin(), set.end(), c) != set.end();
}

// White space without line breaks: Zs and tab.
bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

bool isAscii(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// The instance is shared and belongs to ICU, so callers must not delete it. The null package name
// selects ICU's own data. Callers have to accept null, which is returned on failure.
const icu::Normalizer2* normalizer(UNormalization2Mode mode, const char* name)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getInstance(nullptr, name, mode, status);
    if (U_FAILURE(status)) {
        qCWarning(lcVoiceRecognition, "No %s normaliser: %s", name, u_errorName(status));
        return nullptr;
    }
    return n;
}

icu::UnicodeString normalized(const icu::UnicodeString& text, const icu::Normalizer2* n)
{
    if (!n)
        return text;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = n->normalize(text, status);
    return U_SUCCESS(status) ? out : text;
}

// Full-width and half-width forms become their ordinary characters (their <wide> and <narrow>
// compatibility mappings); a half-width sound mark becomes the combining one and composes later.
icu::UnicodeString foldedWidth(const icu::UnicodeString& text)
{
    const icu::Normalizer2* nfkc = normalizer(UNORM2_COMPOSE, "nfkc");
    if (!nfkc)
        return text;
    icu::UnicodeString out;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        // Steps by one or two units, so that a surrogate pair is read as one character.
        i += U16_LENGTH(c);
        const auto type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
        icu::UnicodeString mapping;
        // Only wide and narrow mappings are applied, so other compatibility characters, such as
        // the single-character "fi" ligature, stay whole where a full NFKC pass would split them.
        if ((type == U_DT_WIDE || type == U_DT_NARROW) && nfkc->getRawDecomposition(c, mapping))
            out += mapping;
        else
            out += c;
    }
    return out;
}

// Accented letters compare as their base letters: decompose, then drop the non-spacing marks
// that are diacritics (vowel signs of Indic and Thai scripts are not, and stay).
icu::UnicodeString foldedDiacritics(const icu::UnicodeString& text)
{
    // The "nfc" data in decompose mode yields NFD: "é" becomes "e" plus U+0301, which the loop
    // then drops.
    const icu::UnicodeString decomposed = normalized(text, normalizer(UNORM2_DECOMPOSE, "nfc"));
    icu::UnicodeString out;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        if (u_charType(c) == U_NON_SPACING_MARK && u_hasBinaryProperty(c, UCHAR_DIACRITIC))
            continue;
        out += c;
    }
    return out;
}

void foldAndCompose(QString& text, quint64 options)
{
    const bool foldCase = options & DamerauLevenshteinOptions::foldCase;
    if (isAscii(text)) {
        // Nothing to fold but case, and ASCII is already composed.
        if (foldCase)
            text = std::move(text).toLower();
        return;
    }
    icu::UnicodeString u(text.utf16(), static_cast<int32_t>(text.size()));
    if (options & DamerauLevenshteinOptions::foldWidth)
        u = foldedWidth(u);
    if (options & DamerauLevenshteinOptions::foldDiacritics)
        u = foldedDiacritics(u);
    // With diacritics folded, "İ" is already a plain "I" here and folds to "i"; otherwise it folds
    // to "i" plus a combining dot. Folding can also lengthen a text, as "ß" becomes "ss".
    if (foldCase)
        u.foldCase(U_FOLD_CASE_DEFAULT);
    // Composing does not depend on a flag, so "e" plus a combining acute and "é" compare equal
    // even when diacritics are kept.
    u = normalized(u, normalizer(UNORM2_COMPOSE, "nfc"));
    text = QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

} // namespace

void preprocessStringForDistance(QString& text, quint64 options)
{
    if (options & DamerauLevenshteinOptions::rawText)
        return;
    // Comes before the white space removal, so that with both flags "well-known" and "well known"
    // end up as "wellknown".
    if (options & DamerauLevenshteinOptions::delimitersAsSpace) {
        text.replace(QLatin1Char('_'), QLatin1Char(' '));
        text.replace(QLatin1Char('-'), QLatin1Char(' '));
    }
    if (options & DamerauLevenshteinOptions::straightenQuotes) {
        for (QChar& c : text) {
            if (contains(kDoubleQuotes, c.unicode()))
                c = QLatin1Char('"');
            else if (contains(kSingleQuotes, c.unicode()))
                c = QLatin1Char('\'');
        }
    }
    if (options & DamerauLevenshteinOptions::dropWhitespace)
        text.removeIf([](QChar c) { return c.isSpace(); });
    // After dropWhitespace there is nothing left to trim. Without it the trim stops at a line
    // break: a space, a line break and "a" lose only the space.
    if (options & DamerauLevenshteinOptions::trimWhitespace) {
        qsizetype begin = 0;
        qsizetype end = text.size();
        while (begin < end && isBlank(text[begin]))
            ++begin;
        while (end > begin && isBlank(text[end - 1]))
            --end;
        text = text.sliced(begin, end - begin);
    }
    foldAndCompose(text, options);
}

} // namespace zn
