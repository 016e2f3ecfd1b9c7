/*
 * Checks the language catalogue: the sorted list and its lookups, display names, conversion to BCP
 * 47 and speech service codes, the readers of the JSON and CSV resources, and the CSV export.
 * Expected values are literals, so some of them also pin names that come from ICU or from the
 * bundled resources. The list tests share one list owned by the class, while the reader and export
 * tests work in a temporary directory removed when the test ends. Cases that pass their own list
 * or lookup do not depend on shipped data.
 */
#include "Common/Language/ZNLanguageTemplate.h"

#include "Platform/ZNError.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn {
namespace {

TEST(ZNLanguageTemplate, ListHoldsIcuLocalesAndExtraCodesSortedByNameThenCode)
{
    const QList<ZNLanguageTemplate>& list = ZNLanguageTemplate::possibleLanguageTemplates();
    // A lower bound rather than an exact count, because the number of ICU locales changes between
    // ICU releases.
    ASSERT_GT(list.size(), 500);
    QSet<QString> codes;
    for (qsizetype i = 0; i < list.size(); ++i) {
        codes.insert(list[i].code());
        if (i == 0)
            continue;
        // Comparing neighbours is enough to prove the order of the whole list. Equal names must be
        // separated by a strictly smaller code, so two entries alike in both fail here.
        const int byName = QString::compare(list[i - 1].name(), list[i].name());
        ASSERT_TRUE(byName < 0 || (byName == 0 && list[i - 1].code() < list[i].code()))
            << list[i - 1].description().toStdString() << " before " << list[i].description().toStdString();
    }
    // The set drops repeats, so the sizes agree only if each code is unique. The neighbour check
    // alone would miss one code listed under two different names.
    EXPECT_EQ(codes.size(), list.size()) << "no code twice";
    EXPECT_TRUE(codes.contains(QStringLiteral("en_US")));
    EXPECT_TRUE(codes.contains(QStringLiteral("zh_Hant_TW")));
    EXPECT_TRUE(codes.contains(QStringLiteral("la"))); // from the additional list, unknown to ICU's locales
    // A second call must return the same object, not a rebuilt copy, so an index from one call can
    // be used with the list from another.
    EXPECT_EQ(&list, &ZNLanguageTemplate::possibleLanguageTemplates());
}

TEST(ZNLanguageTemplate, Names)
{
    // Asserted first, so that a names resource that fails to load is reported as such and not as a
    // wrong name below.
    ASSERT_TRUE(ZNLanguageTemplate::additinalLanguageCodeNames().has_value());
    EXPECT_EQ(ZNLanguageTemplate(QStringLiteral("ber")).name(), QStringLiteral("Berber")); // resource first
    EXPECT_EQ(ZNLanguageTemplate(QStringLiteral("en_US")).name(), QStringLiteral("English (United States)"));
    EXPECT_EQ(ZNLanguageTemplate(QStringLiteral("zh-Hant")).name(), QStringLiteral("Chinese (Traditional)"));
    // A code without a known name is shown as itself plus a suffix. The description then appends
    // the code in brackets, so "xx" appears twice in the next expectation.
    EXPECT_EQ(ZNLanguageTemplate(QStringLiteral("qq_ZZ")).name(), QStringLiteral("qq_ZZ (Non standard)"));
    EXPECT_EQ(ZNLanguageTemplate(QStringLiteral("xx")).description(), QStringLiteral("xx (Non standard) (xx)"));
    EXPECT_EQ(ZNLanguageTemplate().name(), QStringLiteral("No code"));
    // Starts without a code, so the name must follow setCode and not stay at "No code".
    ZNLanguageTemplate t;
    t.setCode(QStringLiteral("fr_FR"));
    EXPECT_EQ(t.name(), QStringLiteral("French (France)"));
}

TEST(ZNLanguageTemplate, FindsByCodeIgnoringCaseAndSeparator)
{
    const QList<ZNLanguageTemplate>& list = ZNLanguageTemplate::possibleLanguageTemplates();
    // "en-us" differs from the listed "en_US" in both case and separator. The result is signed so
    // that -1 can mean "not found", and it is asserted to be non-negative before it is used as an
    // index.
    const std::int64_t index = ZNLanguageTemplate::indexOfPossibleLanguageTemplatesWithLanguageCode(u"en-us"_qs);
    ASSERT_GE(index, 0);
    EXPECT_EQ(list[qsizetype(index)].code(), QStringLiteral("en_US"));
    EXPECT_EQ(ZNLanguageTemplate::indexOfPossibleLanguageTemplatesWithLanguageCode(u"zz-unknown"_qs), -1);
    EXPECT_EQ(ZNLanguageTemplate::indexOfPossibleLanguageTemplatesWithLanguageCode(QString()), -1);

    // When the code matches, the name argument plays no part: "ignored" names no language.
    const auto byCode = ZNLanguageTemplate::findWithCaseInsensitiveCode(u"ZH-hant-tw"_qs, u"ignored"_qs);
    ASSERT_TRUE(byCode);
    EXPECT_EQ(byCode->code(), QStringLiteral("zh_Hant_TW"));
    // Unknown code: a name that differs only in case and accents.
    const auto byName = ZNLanguageTemplate::findWithCaseInsensitiveCode(u"zz"_qs, u"MAORI"_qs);
    ASSERT_TRUE(byName);
    EXPECT_EQ(byName->code(), QStringLiteral("mi"));
    // An empty name must match nothing, even though there is no usable code either.
    EXPECT_FALSE(ZNLanguageTemplate::findWithCaseInsensitiveCode(u"zz"_qs, QString()));
    EXPECT_FALSE(ZNLanguageTemplate::findWithCaseInsensitiveCode(u"zz"_qs, u"Nowhere"_qs));
}

TEST(ZNLanguageTemplate, Bcp47Form)
{
    // Pairs of input and expected form. Simplified Chinese becomes cmn-Hans-CN even for Singapore,
    // but keeps Hong Kong; traditional Chinese becomes cmn-Hant-TW even for Macau, while Hong Kong
    // turns into yue. Some bare languages gain a region ("en" gives "en-US") and others stay bare
    // ("de"). For "en_GB" only the separator changes.
    const std::pair<const char*, const char*> cases[] = {
        {"zh_Hans", "cmn-Hans-CN"},
        {"zh-Hans-SG", "cmn-Hans-CN"},
        {"zh-Hant-HK", "yue-Hant-HK"},
        {"zh_Hant_TW", "cmn-Hant-TW"},
        {"zh-Hant-MO", "cmn-Hant-TW"},
        {"zh-Hans-HK", "cmn-Hans-HK"},
        {"zh-hant-tw", "zh-hant-tw"}, // the tests are case-sensitive
        {"zh", "zh"},
        {"en", "en-US"},
        {"es", "es-US"},
        {"fr", "fr-FR"},
        {"ar", "ar-SA"},
        {"pt", "pt-BR"},
        {"en_GB", "en-GB"},
        {"de", "de"},
        {"", ""},
    };
    for (const auto& [code, bcp47] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(ZNLanguageTemplate::languageCodeInBCP47Format(QString::fromLatin1(code)), QString::fromLatin1(bcp47));
    }
}

TEST(ZNLanguageTemplate, SpeechServiceCodes)
{
    // The order matters: de-DE stands before de-AT, so a bare "de" resolves to de-DE.
    const QStringList list{u"en-US"_qs, u"de-DE"_qs, u"de-AT"_qs, u"cmn-Hant-TW"_qs};
    // en-US is the answer for an empty code, for a language not in the list and even for an empty
    // list, so a caller always gets a code in these cases.
    EXPECT_EQ(ZNLanguageTemplate::languageCodeForGoogleSpeechAPI(QString(), list), u"en-US"_qs);
    EXPECT_EQ(ZNLanguageTemplate::languageCodeForGoogleSpeechAPI(u"de"_qs, list), u"de-DE"_qs); // first of the language
    EXPECT_EQ(ZNLanguageTemplate::languageCodeForGoogleSpeechAPI(u"de_AT"_qs, list), u"de-AT"_qs); // exact
    // No entry exists for Luxembourg, so the region is given up and the first German entry is
    // taken.
    EXPECT_EQ(ZNLanguageTemplate::languageCodeForGoogleSpeechAPI(u"de_LU"_qs, list), u"de-DE"_qs);
    // No entry starts with zh, so a Chinese code can match only after it has been turned into the
    // cmn form.
    EXPECT_EQ(ZNLanguageTemplate::languageCodeForGoogleSpeechAPI(u"zh_Hant"_qs, list), u"cmn-Hant-TW"_qs);
    EXPECT_EQ(ZNLanguageTemplate::languageCodeForGoogleSpeechAPI(u"ja"_qs, list), u"en-US"_qs);
    EXPECT_EQ(ZNLanguageTemplate::languageCodeForGoogleSpeechAPI(u"ja"_qs, QStringList()), u"en-US"_qs);

    // The calls below pass no list and choose from the shipped one. If that were empty, "de" would
    // fall back to en-US, so emptiness is ruled out first.
    const QStringList& shipped = ZNLanguageTemplate::listOfGoogleSpeechAPILanguageCodes();
    ASSERT_FALSE(shipped.isEmpty());
    EXPECT_EQ(ZNLanguageTemplate::languageCodeForGoogleSpeechAPI(u"de"_qs), u"de-DE"_qs);
    EXPECT_EQ(ZNLanguageTemplate::languageCodeForGoogleSpeechAPI(u"it"_qs), u"it-IT"_qs);
    EXPECT_EQ(ZNLanguageTemplate::languageCodeForGoogleSpeechAPI(u"fi"_qs), u"fi-FI"_qs);
    EXPECT_EQ(ZNLanguageTemplate::languageCodeForGoogleSpeechAPI(u"zh_Hans"_qs), u"cmn-Hans-CN"_qs);
    EXPECT_EQ(ZNLanguageTemplate::languageCodeForGoogleSpeechAPI(u"en"_qs), u"en-US"_qs);
}

TEST(ZNLanguageTemplate, ReadsResourceFilesAndSurvivesBadOnes)
{
    QTemporaryDir dir;
    // Returns the path so that a call can be nested as the reader's argument. The QFile closes
    // when the lambda returns, so the bytes are on disk before the reader opens the file.
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    // Only string values are taken: "x2" holds a number and is skipped without spoiling "x1".
    const auto names =
        ZNLanguageTemplate::readAdditionalLanguageCodeNames(write("ok.json", R"({"x1": "One", "x2": 5})"));
    ASSERT_TRUE(names);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(*names, (QHash<QString, QString>{{u"x1"_qs, u"One"_qs}}));
    // Truncated JSON, a top level that is not an object, and a missing file all give no value,
    // which is distinct from an empty table.
    EXPECT_FALSE(ZNLanguageTemplate::readAdditionalLanguageCodeNames(write("bad.json", "{\"x1\": ")));
    EXPECT_FALSE(ZNLanguageTemplate::readAdditionalLanguageCodeNames(write("list.json", "[1, 2]")));
    EXPECT_FALSE(ZNLanguageTemplate::readAdditionalLanguageCodeNames(dir.filePath(u"missing.json"_qs)));

    // The code is the second field. This one file covers a quoted comma, both kinds of line end, a
    // line with a single field, a blank line and a surplus third field; only the two lines with a
    // code yield one.
    const QString csv = write("speech.csv", "\"Chinese, Cantonese\",yue-Hant-HK\r\nlonely\r\n\r\nGerman,de-DE,extra\n");
    EXPECT_EQ(ZNLanguageTemplate::readSpeechLanguageCodes(csv), (QStringList{u"yue-Hant-HK"_qs, u"de-DE"_qs}));
    EXPECT_TRUE(ZNLanguageTemplate::readSpeechLanguageCodes(dir.filePath(u"missing.csv"_qs)).isEmpty());
}

TEST(ZNLanguageTemplate, CloudListCsvQuotesFieldsThatNeedIt)
{
    const QList<ZNLanguageTemplate> templates{ZNLanguageTemplate(u"ja_JP"_qs), ZNLanguageTemplate(u"zh_Hant_TW"_qs),
                                              ZNLanguageTemplate(u"en"_qs)};
    // Each answer drives the second and fourth columns of one row: no delimiter, a delimiter that
    // is itself a quote, and a space with the flag set.
    const ZNLanguageDelimiterLookup lookup = [](const QString& code) {
        if (code == u"ja_JP")
            return ZNLanguageDelimiterAdvice{false, QString()};
        if (code == u"zh_Hant_TW")
            return ZNLanguageDelimiterAdvice{false, u"\""_qs};
        return ZNLanguageDelimiterAdvice{true, u" "_qs};
    };
    // Columns are name, delimiter, code and flag. A name with a comma is quoted; a lone quote is
    // doubled and then wrapped, giving four quotes. The code column only swaps separators:
    // zh_Hant_TW becomes zh-Hant-TW here, not the cmn form.
    EXPECT_EQ(ZNLanguageTemplate::languageListCsv(templates, lookup),
              QByteArray("Japanese (Japan),,ja-JP,0\n"
                         "\"Chinese (Traditional, Taiwan)\",\"\"\"\",zh-Hant-TW,0\n"
                         "English,\" \",en,1\n"));
}

TEST(ZNLanguageTemplate, ExportWritesWholeFileOrNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"languages.csv"_qs);
    QString revealed;
    ZNError error;
    ASSERT_TRUE(ZNLanguageTemplate::exportLanguageListForZarnelCloud(
        path, {}, [&](const QString& p) { revealed = p; }, &error));
    EXPECT_EQ(revealed, path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // One line per language and no header line, so the newline count equals the list size.
    EXPECT_EQ(f.readAll().count('\n'), ZNLanguageTemplate::possibleLanguageTemplates().size());

    // Cleared so that the last check proves the callback stays silent when the export fails.
    revealed.clear();
    // Missing parent folders are not created: the export returns false and fills in the error
    // message.
    EXPECT_FALSE(ZNLanguageTemplate::exportLanguageListForZarnelCloud(
        dir.filePath(u"no/such/folder/languages.csv"_qs), {}, [&](const QString& p) { revealed = p; }, &error));
    EXPECT_FALSE(error.message.isEmpty());
    EXPECT_TRUE(revealed.isEmpty());
}

} // namespace
} // namespace zn
