/*
 * Checks how a language code is matched to a dictionary on disk, how words and whole texts are
 * checked against it, and how mistakes get underlined in a document. Most tests write small
 * dictionaries into a temporary directory, so their results do not depend on the machine; the last
 * one uses the installed English dictionary and passes its checker on to the highlighter.
 */
#include "Platform/Spelling/SpellCheckHighlighter.h"
#include "Platform/Spelling/SpellChecker.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace zn {
namespace {

// A two-word dictionary in the hunspell format, written where the test says.
void writeDictionary(const QDir& dir, const QString& name, const QByteArray& encoding = "UTF-8")
{
    QFile aff(dir.filePath(name + QStringLiteral(".aff")));
    ASSERT_TRUE(aff.open(QIODevice::WriteOnly));
    // SET names the encoding of both files, so the bytes must match it: é is C3 A9 in UTF-8 but
    // the single byte E9 in ISO8859-1. TRY lists letters hunspell may put in when it looks for
    // suggestions, which lets cafe lead to café.
    aff.write("SET " + encoding + "\n");
    aff.write(encoding == "UTF-8" ? QByteArray("TRY \xc3\xa9\n") : QByteArray("TRY \xe9\n"));
    QFile dic(dir.filePath(name + QStringLiteral(".dic")));
    ASSERT_TRUE(dic.open(QIODevice::WriteOnly));
    dic.write(encoding == "UTF-8" ? QByteArray("2\nbonjour\ncafé\n") : QByteArray("2\nbonjour\ncaf\xe9\n"));
}

TEST(SpellChecker, FindsTheDictionaryOfALanguageCode)
{
    QTemporaryDir dir;
    const QDir d(dir.path());
    for (const char* name : {"en_GB", "en_US", "fr_CA", "fr_FR", "de_AT", "pt"})
        writeDictionary(d, QString::fromLatin1(name));
    QFile::remove(d.filePath(QStringLiteral("de_AT.aff"))); // a .dic alone is no dictionary
    struct Case {
        const char* code;
        const char* dictionary;
    };
    // Case and separator do not matter, so en_gb finds en_GB. A region without a dictionary falls
    // back within its language: fr-BE gives fr_FR although fr_CA is there too, and pt-BR gives the
    // plain pt. A code that holds a path finds nothing.
    const Case cases[] = {
        {"en", "en_US"},    {"en-GB", "en_GB"}, {"en_gb", "en_GB"}, {"fr", "fr_FR"},
        {"fr-CA", "fr_CA"}, {"fr-BE", "fr_FR"}, {"pt", "pt"},       {"pt-BR", "pt"},
        {"de", ""},         {"", ""},           {"../en_US", ""},   {"ja", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const QString found = SpellChecker::dictionaryFor(QString::fromLatin1(c.code), {dir.path()});
        EXPECT_EQ(found.isEmpty() ? QString() : QFileInfo(found).completeBaseName(), QString::fromLatin1(c.dictionary));
    }
}

TEST(SpellChecker, ChecksWordsInTheDictionarysEncoding)
{
    QTemporaryDir dir;
    const QDir d(dir.path());
    writeDictionary(d, QStringLiteral("fr_FR"));
    writeDictionary(d, QStringLiteral("fr_BE"), "ISO8859-1");
    for (const char* name : {"fr_FR", "fr_BE"}) {
        SCOPED_TRACE(name);
        auto checker = SpellChecker::fromDictionary(d.filePath(QString::fromLatin1(name) + QStringLiteral(".dic")));
        ASSERT_TRUE(checker);
        EXPECT_TRUE(checker->isCorrect(QStringLiteral("café")));
        EXPECT_FALSE(checker->isCorrect(QStringLiteral("cafe")));
        EXPECT_TRUE(checker->suggestions(QStringLiteral("cafe")).contains(QStringLiteral("café")));
        // Words are found at word boundaries; numbers and mark-up are not words to check.
        const QString text = QStringLiteral("**Bonjour** cafe, 10:02 café bonjur!");
        // Pairs of start and length in QString units, where é counts as one: cafe starts at 12,
        // after the marked-up word and a space, and bonjur at 29. Bonjour passes because hunspell
        // accepts a capitalised form of a lower-case entry.
        std::vector<std::pair<qsizetype, qsizetype>> expected{{12, 4}, {29, 6}};
        EXPECT_EQ(checker->misspelledRanges(text), expected);
    }
    EXPECT_FALSE(SpellChecker::fromDictionary(d.filePath(QStringLiteral("xx_XX.dic"))));
}

TEST(SpellChecker, TheSystemsEnglishDictionaryUnderlinesMisspeltWords)
{
    auto checker = SpellChecker::forLanguage(QStringLiteral("en"));
    ASSERT_TRUE(checker) << "hunspell-en-us is installed by scripts/setup";
    EXPECT_EQ(SpellChecker::forLanguage(QStringLiteral("en-US")), checker) << "loaded once";
    EXPECT_TRUE(checker->isCorrect(QStringLiteral("doesn't")));
    EXPECT_TRUE(checker->suggestions(QStringLiteral("helo")).contains(QStringLiteral("hello")));

    QTextDocument document(QStringLiteral("I hav a dog"));
    SpellCheckHighlighter highlighter(&document, checker);
    // A new highlighter puts off its first pass to the event loop, which does not run here, so the
    // pass is made directly.
    highlighter.rehighlight();
    std::vector<std::pair<int, int>> underlined;
    // The highlighter puts its formats on the block's layout and not in the document's own text
    // formats. In this text hav starts at 2 and has 3 letters.
    for (const QTextLayout::FormatRange& range : document.firstBlock().layout()->formats())
        if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
            underlined.emplace_back(range.start, range.length);
    EXPECT_EQ(underlined, (std::vector<std::pair<int, int>>{{2, 3}}));
}

} // namespace
} // namespace zn
