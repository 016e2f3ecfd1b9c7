/*
 * Guesses the language of a text with the CLD2 library and judges by simple word rules whether a
 * text looks like a person's name. Detected codes go through one normalising step before they are
 * returned, so callers see current codes with underscores. The name check works from a stop word
 * list picked by language code when the tagger is made. The lists live in a static table, which
 * lets taggers hold a reference instead of a copy.
 */
#include "GenericImport/ColumnTypeDetection/ZNLanguageIdentifier.h"

#include <cld2/public/compact_lang_det.h>

#include <QHash>
#include <QSet>

#include <vector>

namespace zn {

ZNLanguageIdentifier::~ZNLanguageIdentifier() = default;
ZNPersonNameTagger::~ZNPersonNameTagger() = default;

// Replaces outdated codes and then turns hyphens into underscores: "iw" becomes "he", and
// "zh-Hant" becomes "zh_Hant". The table is matched against the whole code, and a code without an
// entry keeps its own value.
QString ZNLanguageIdentifier::normalisedCode(const QString& code)
{
    static const QHash<QString, QString> current = {
        {QStringLiteral("un"), QStringLiteral("und")}, {QStringLiteral("iw"), QStringLiteral("he")},
        {QStringLiteral("in"), QStringLiteral("id")},  {QStringLiteral("ji"), QStringLiteral("yi")},
        {QStringLiteral("jw"), QStringLiteral("jv")},  {QStringLiteral("mo"), QStringLiteral("ro")},
    };
    QString normalised = current.value(code, code);
    normalised.replace(u'-', u'_');
    return normalised;
}

namespace {

class CLD2Identifier final : public ZNLanguageIdentifier {
public:
    QString languageOf(const QString& text) const override
    {
        const QByteArray utf8 = text.toUtf8();
        bool reliable = false;
        CLD2::Language top3[3] = {};
        int percents[3] = {};
        int scoredBytes = 0;
        // The length is in UTF-8 bytes, not characters. Passing true marks the input as plain
        // text, so that the library does not treat angle brackets as HTML tags.
        const CLD2::Language language = CLD2::DetectLanguageSummary(utf8.constData(), int(utf8.size()), true, top3,
                                                                    percents, &scoredBytes, &reliable);
        // Without any letters scored the library falls back on English; that is no answer.
        if (language == CLD2::UNKNOWN_LANGUAGE || scoredBytes == 0)
            return QStringLiteral("und");
        return normalisedCode(QString::fromLatin1(CLD2::LanguageCode(language)));
    }
};

const QSet<QString>& stopWords(const QString& language)
{
    // Words that open or fill ordinary sentences and never stand alone as a name.
    static const QHash<QString, QSet<QString>> lists = {
        {QStringLiteral("en"),
         {"a",     "an",   "the",   "and",  "or",    "but", "of",   "to",    "in",    "on",     "at",     "for",
          "with",  "is",   "are",   "was",  "were",  "be",  "i",    "you",   "he",    "she",    "it",     "we",
          "they",  "me",   "my",    "your", "his",   "her", "our",  "their", "this",  "that",   "what",   "who",
          "where", "when", "why",   "how",  "yes",   "no",  "not",  "oh",    "hello", "hi",     "hey",    "okay",
          "ok",    "well", "so",    "do",   "don't", "i'm", "it's", "come",  "go",    "please", "thanks", "thank",
          "sorry", "here", "there", "now",  "then",  "all", "just", "wait",  "look",  "stop"}},
        {QStringLiteral("fr"),
         {"le",  "la",   "les",   "un",      "une",   "des",   "et",   "ou",    "de",   "du",    "à",
          "au",  "en",   "je",    "tu",      "il",    "elle",  "nous", "vous",  "ils",  "elles", "oui",
          "non", "est",  "c'est", "bonjour", "salut", "merci", "pas",  "ne",    "que",  "qui",   "quoi",
          "où",  "mais", "donc",  "alors",   "ah",    "oh",    "bon",  "allez", "viens"}},
        {QStringLiteral("de"),
         {"der", "die",  "das",   "ein", "eine",  "und",   "oder",  "ich", "du",  "er", "sie", "es",   "wir",  "ihr",
          "ja",  "nein", "nicht", "ist", "hallo", "danke", "bitte", "was", "wer", "wo", "wie", "aber", "doch", "komm"}},
        {QStringLiteral("es"),
         {"el", "la",   "los", "las", "un", "una",  "y",       "o",   "de",  "en",   "yo",    "tú",
          "él", "ella", "sí",  "no",  "es", "hola", "gracias", "que", "qué", "pero", "vamos", "bueno"}},
        {QStringLiteral("it"), {"il", "lo",  "la",  "gli", "le", "un", "una",  "e",      "o",   "di", "io",
                                "tu", "lui", "lei", "sì",  "no", "è",  "ciao", "grazie", "che", "ma", "andiamo"}},
        {QStringLiteral("pt"),
         {"o",   "a",   "os",  "as",  "um", "uma", "e",        "ou",       "de",  "em",  "eu",   "tu",
          "ele", "ela", "sim", "não", "é",  "olá", "obrigado", "obrigada", "que", "mas", "vamos"}},
    };
    // The code must equal a key exactly; any other, such as "und", gets the English list. That
    // makes the "en" entry mandatory, since its lookup is dereferenced unchecked. Both branches
    // refer into the static table, so the returned reference outlives every tagger.
    const auto it = lists.constFind(language);
    return it != lists.constEnd() ? *it : *lists.constFind(QStringLiteral("en"));
}

class HeuristicTagger final : public ZNPersonNameTagger {
public:
    explicit HeuristicTagger(const QString& language) : m_stopWords(stopWords(language)) { }

    // Accepts up to four words when none is a stop word, none contains a digit, and each starts
    // with a capital or has no lower-case letter. "Anna Maria" passes, "Hello Anna" fails on the
    // stop word, and "Anna said" fails on the small "s". Text with no words at all meets no ground
    // for rejection and gives true.
    bool isPersonName(const QString& text) const override
    {
        std::vector<QStringView> words;
        const QStringView view(text);
        qsizetype start = -1;
        // Runs one step past the end so that the last word is closed too: for "Anna", i = 4 counts
        // as a space and the slice from 0 of length 4 is stored.
        for (qsizetype i = 0; i <= view.size(); ++i) {
            const bool space = i == view.size() || view[i].isSpace();
            if (space && start >= 0) {
                words.push_back(view.sliced(start, i - start));
                start = -1;
                // Counted before punctuation is trimmed, so a free-standing dash uses up one of
                // the four places.
                if (words.size() > 4)
                    return false;
            } else if (!space && start < 0) {
                start = i;
            }
        }
        for (QStringView word : words) {
            // Punctuation around a word ("Anna:", "(Paul)") is not part of it.
            while (!word.isEmpty() && !word.front().isLetterOrNumber())
                word = word.sliced(1);
            // Only the ends are trimmed. An inner apostrophe stays, which lets "don't" match its
            // stop word entry.
            while (!word.isEmpty() && !word.back().isLetterOrNumber())
                word.chop(1);
            if (word.isEmpty())
                continue;
            // The lists are in lower case, so the word is lowered first and "The" is caught as
            // well.
            if (m_stopWords.contains(word.toString().toLower()))
                return false;
            // Really means "no lower-case letter seen", so words in scripts without case, such as
            // Chinese, also keep it true and pass the capital test below.
            bool allCaps = true;
            for (QChar c : word) {
                if (c.isDigit())
                    return false;
                if (c.isLower())
                    allCaps = false;
            }
            if (!allCaps && !word.front().isUpper())
                return false;
        }
        return true;
    }

private:
    const QSet<QString>& m_stopWords;
};

} // namespace

std::shared_ptr<const ZNLanguageIdentifier> ZNLanguageIdentifier::standard()
{
    // Created on the first call and then shared by all callers, which works because the identifier
    // holds no state of its own.
    static const auto shared = std::make_shared<const CLD2Identifier>();
    return shared;
}

std::shared_ptr<const ZNPersonNameTagger> ZNPersonNameTagger::heuristic(const QString& languageCode)
{
    return std::make_shared<const HeuristicTagger>(languageCode);
}

} // namespace zn
