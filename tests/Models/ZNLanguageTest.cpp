/*
 * Checks how ZNLanguage finds, creates, validates and exports languages, and how it repairs their
 * default and secondary flags. Tests that need languages build them in a local ProjectFixture and
 * pass its context to the static ZNLanguage functions; comparing the returned pointers then tells
 * an existing object from a newly made one. The path of the delimiter table is static state
 * outside any fixture, so the test that redirects it has to put it back before it ends.
 */
#include "ModelTestSupport.h"
#include "Models/ZNModelSupport.h"

#include <QTemporaryDir>

namespace zn::test {
namespace {

// Sets the name and secondary flag explicitly because the tests below depend on them: the choice
// between several defaults goes by name, and the repair reads both flags. The returned pointer is
// used for identity checks.
ZNLanguage* named(ProjectFixture& f, const char* code, const char* name, bool isDefault, bool isSecondary)
{
    ZNLanguage* l = f.language(QString::fromLatin1(code), isDefault);
    l->setName(QString::fromLatin1(name));
    l->setIsSecondary(isSecondary);
    return l;
}

TEST(ZNLanguage, LookupFoldsCaseAndSeparatorThenCreates)
{
    ProjectFixture f;
    ZNLanguage* en = f.language(QStringLiteral("en"));
    ZNLanguage* ptBR = f.language(QStringLiteral("pt_BR"));
    EXPECT_EQ(ZNLanguage::languageWithCode(QStringLiteral("EN"), f.context.get()), en);
    EXPECT_EQ(ZNLanguage::languageWithCode(QStringLiteral("pt-BR"), f.context.get()), ptBR);
    // No language matches xx-YY, so one is created. Its code is stored with an underscore, and it
    // gets a non-empty name without becoming the default.
    ZNLanguage* made = ZNLanguage::languageWithCode(QStringLiteral("xx-YY"), f.context.get());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->code(), QStringLiteral("xx_YY"));
    EXPECT_FALSE(made->name().value_or(QString()).isEmpty());
    EXPECT_FALSE(made->isDefault().value_or(false));
    // This lookup folds only the separator and creates nothing: PT_BR differs from pt_BR in case
    // and gives null, while pt-BR is found.
    EXPECT_EQ(ZNLanguage::exitingLanguageWithCode(QStringLiteral("PT_BR"), f.context.get()), nullptr);
    EXPECT_EQ(ZNLanguage::exitingLanguageWithCode(QStringLiteral("pt-BR"), f.context.get()), ptBR);
}

TEST(ZNLanguage, SeveralDefaultsAreReducedToTheFirstByNameOutsideUndo)
{
    ProjectFixture f;
    // German is created first and its code also sorts first (de before en), so only ordering by
    // name makes English the winner.
    ZNLanguage* german = named(f, "de", "German", true, false);
    ZNLanguage* english = named(f, "en", "English", true, false);
    drainEvents();
    // Setup changes are drained and then cleared from the undo stack, so a later canUndo() can
    // only be caused by the repair.
    f.undo->removeAllActions();
    EXPECT_EQ(ZNLanguage::currentDefaultLanguageInContext(f.context.get()), english);
    // The fallback of true makes an unset flag fail, so the losing language must hold an explicit
    // false.
    EXPECT_FALSE(german->isDefault().value_or(true));
    // Events are drained again so that undo work registered late would still be seen by the check.
    drainEvents();
    EXPECT_FALSE(f.undo->canUndo());
}

TEST(ZNLanguage, NoDefaultMakesTheApplicationDefaultLanguage)
{
    ProjectFixture f;
    // French is the sole language but not a default. It is not promoted; an en language is added
    // instead, which gives the count of 2 below.
    ZNLanguage* french = named(f, "fr", "French", false, false);
    ZNLanguage* chosen = ZNLanguage::currentDefaultLanguageInContext(f.context.get());
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->code(), QStringLiteral("en")) << "default_language_code is unset in tests";
    EXPECT_TRUE(chosen->isDefault().value_or(false));
    EXPECT_FALSE(french->isDefault().value_or(true));
    EXPECT_EQ(ZNLanguage::countLanguagesInContext(f.context.get()), 2);
}

// The starting secondary flags of the three languages in one repair scenario.
struct FlagCase {
    const char* what;
    bool englishSecondary;
    bool frenchSecondary;
    bool germanSecondary;
};

// English is the default in every case.
class SecondaryRepair : public ::testing::TestWithParam<FlagCase> { };

TEST_P(SecondaryRepair, LeavesAtMostOneSecondaryWhenTheDefaultCarriedTheFlag)
{
    const FlagCase& c = GetParam();
    ProjectFixture f;
    ZNLanguage* english = named(f, "en", "English", true, c.englishSecondary);
    ZNLanguage* french = named(f, "fr", "French", false, c.frenchSecondary);
    ZNLanguage* german = named(f, "de", "German", false, c.germanSecondary);
    ZNLanguage::validatePrimarySecondaryLanguagesInContext(f.context.get());
    EXPECT_TRUE(english->isDefault().value_or(false));
    // English is left out of the sum because its own flag is checked separately.
    const int secondaries = int(french->isSecondary().value_or(false)) + int(german->isSecondary().value_or(false));
    if (c.englishSecondary) {
        EXPECT_FALSE(english->isSecondary().value_or(true));
        // With no other secondary, one of French and German must receive the flag; which one is
        // left open. If German already had it, German keeps it and French gets none.
        EXPECT_EQ(secondaries, 1);
        if (c.germanSecondary) {
            EXPECT_TRUE(german->isSecondary().value_or(false));
        }
    } else {
        // When the default is not flagged, the repair leaves the others alone, even two
        // secondaries at once: 0 + 1 + 1 stays 2.
        EXPECT_EQ(secondaries, int(c.frenchSecondary) + int(c.germanSecondary)) << "nothing changes";
    }
    EXPECT_FALSE(french->isDefault().value_or(false));
    EXPECT_FALSE(german->isDefault().value_or(false));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SecondaryRepair,
                         ::testing::Values(FlagCase{"default also secondary, no other", true, false, false},
                                           FlagCase{"default also secondary, German secondary", true, false, true},
                                           FlagCase{"two secondaries, default clean", false, true, true}),
                         [](const auto& testCase) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the descriptive text cannot be used. The index keeps them
                             // unique: DefaultFlagged0, DefaultFlagged1, DefaultClean2.
                             return std::string(testCase.param.englishSecondary ? "DefaultFlagged" : "DefaultClean") +
                                    std::to_string(testCase.index);
                         });

TEST(ZNLanguage, MakeDefaultLeavesExactlyOne)
{
    ProjectFixture f;
    ZNLanguage* a = named(f, "en", "English", true, false);
    ZNLanguage* b = named(f, "fr", "French", false, false);
    // Only the new default is passed; the old one must be cleared by the call itself, otherwise
    // two languages would carry the flag.
    ZNLanguage::makeDefault(b);
    EXPECT_FALSE(a->isDefault().value_or(true));
    EXPECT_TRUE(b->isDefault().value_or(false));
    EXPECT_EQ(ZNLanguage::currentDefaultLanguageInContext(f.context.get()), b);
}

// Codes are unique under the folding the lookups use, so a lookup can never be ambiguous.
TEST(ZNLanguage, CodeValidationUsesTheLookupsFolding)
{
    ProjectFixture f;
    f.language(QStringLiteral("en"));
    f.language(QStringLiteral("pt_BR"));
    // Validation runs on this language, so fr is its own code and passes, while en and pt_BR
    // belong to others. PT-br clashes through folding, and the two spaces count as empty.
    ZNLanguage* fr = f.language(QStringLiteral("fr"));
    struct Case {
        const char* proposed;
        bool accepted;
    };
    for (const Case c : {Case{"EN", false}, Case{"en", false}, Case{"PT-br", false}, Case{"  ", false},
                         Case{"fr", true}, Case{"de", true}}) {
        SCOPED_TRACE(c.proposed);
        ZNError error;
        EXPECT_EQ(fr->validateCode(QString::fromLatin1(c.proposed), &error), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(error.code, 100);
            EXPECT_EQ(error.domain, QStringLiteral("com.oltodigital.zarnel2"));
        }
    }
    ZNError error;
    EXPECT_FALSE(fr->validateCode(QStringLiteral(""), &error));
    EXPECT_EQ(error.message, QStringLiteral("Language code must not be empty."));
    EXPECT_FALSE(fr->validateCode(QStringLiteral("En"), &error));
    // The message quotes the proposed spelling, En, and not the stored en.
    EXPECT_EQ(error.message,
              QStringLiteral("A language with code En already exists. The language code must be unique."));
    EXPECT_FALSE(fr->validateName(QStringLiteral(" \n"), &error));
    EXPECT_EQ(error.message, QStringLiteral("Language name must not be empty."));
    EXPECT_TRUE(fr->validateName(QStringLiteral("English"), &error));
}

// A language is no clash for itself: it may change the case or the separator of its own code,
// while the same spelling of another language's code is still refused.
TEST(ZNLanguage, OwnCodeMayChangeCaseOrSeparator)
{
    ProjectFixture f;
    ZNLanguage* en = f.language(QStringLiteral("EN"));
    ZNLanguage* ptBR = f.language(QStringLiteral("pt_BR"));
    // The loop only validates and never sets a code, so each row is judged against the stored EN
    // and pt_BR, whatever the rows before it proposed.
    const struct {
        ZNLanguage* language;
        const char* proposed;
        bool accepted;
    } cases[] = {
        {en, "en", true},      {en, "En", true},      {en, "EN", true}, // unchanged
        {ptBR, "pt-BR", true}, {ptBR, "PT_br", true}, {en, "pt_br", false}, {ptBR, "en", false}, {ptBR, "EN", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.language->code()->toStdString() << " -> " << c.proposed);
        ZNError error;
        EXPECT_EQ(c.language->validateCode(QString::fromLatin1(c.proposed), &error), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(error.message.toStdString(), std::string("A language with code ") + c.proposed +
                                                       " already exists. The language code must be unique.");
        }
    }
}

TEST(ZNLanguage, DelimiterDefaultsComeFromTheTable)
{
    struct Case {
        const char* code;
        bool use;
        const char* delimiter;
    };
    // Unlike the language lookup, the table lookup does not fold case: JA misses the ja entry and
    // gets the same advice as an empty code, a single space with delimiters on.
    for (const Case c : {Case{"ja", false, ""}, Case{"zh_Hant", false, ""}, Case{"en", true, " "}, Case{"", true, " "},
                         Case{"JA", true, " "}}) { // exact codes only
        SCOPED_TRACE(c.code);
        const ZNLanguageDelimiterAdvice advice =
            ZNLanguage::shouldUseDelimiterByDefaultForLanguageCode(QString::fromLatin1(c.code));
        EXPECT_EQ(advice.useDelimiter, c.use);
        EXPECT_EQ(advice.recommendedDelimiter, QString::fromLatin1(c.delimiter));
    }
    ProjectFixture f;
    // Creating a language copies the table's advice into it, so ja starts with delimiters off and
    // an empty delimiter.
    ZNLanguage* ja = ZNLanguage::languageWithCode(QStringLiteral("ja"), f.context.get());
    EXPECT_EQ(ja->useDelimeterBetweenWords(), false);
    EXPECT_EQ(ja->delimiter(), QString());
}

TEST(ZNLanguage, MissingTableGivesBlankDelimitersAndIsLookedForAgain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ZNLanguageDelimiterInfo.json"));
    ZNLanguage::setLanguageDelimiterInfoPath(path);
    // Asking before the file exists must not cache the empty result, or the table written below
    // would not be picked up. Until then ja gets the fallback advice of true.
    EXPECT_TRUE(ZNLanguage::languageDelimiterInfo().isEmpty());
    EXPECT_TRUE(ZNLanguage::shouldUseDelimiterByDefaultForLanguageCode(QStringLiteral("ja")).useDelimiter);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bar differs from both the fallback space and the usual ja entry, so seeing it proves
    // that this file was read.
    file.write(R"([{"languageCode": "ja", "delimiter": "|", "shouldUseDelimiter": true}])");
    // Closing flushes the buffered text to disk before the next lookup reads it.
    file.close();
    const ZNLanguageDelimiterAdvice advice =
        ZNLanguage::shouldUseDelimiterByDefaultForLanguageCode(QStringLiteral("ja"));
    EXPECT_EQ(advice.recommendedDelimiter, QStringLiteral("|"));
    // The path outlives this test and its temporary directory, so the built-in resource is
    // restored for later tests.
    ZNLanguage::setLanguageDelimiterInfoPath(QStringLiteral(":/Models/ZNLanguageDelimiterInfo.json"));
    EXPECT_FALSE(ZNLanguage::languageDelimiterInfo().isEmpty());
}

TEST(ZNLanguage, DictionariesMatchGolden)
{
    ProjectFixture f;
    ZNLanguage* l = ZNLanguage::languageWithCode(QStringLiteral("pt-BR"), f.context.get());
    l->setName(QStringLiteral("Portuguese (Brazil)"));
    l->setIsDefault(true);
    // The expected JSON has no key for the secondary flag, so setting it shows that the flag is
    // not exported there. The delimiter values in it were not set here; they come from creation.
    l->setIsSecondary(true);
    EXPECT_EQ(asJson(l->intermediateDataInDictionary()),
              parseGolden(R"json({"code": "pt_BR", "delimiter": " ", "isDefault": true,
                                  "name": "Portuguese (Brazil)", "useDelimiterBetweenWords": true})json"));
    // The cloud form writes the code with a hyphen, while the intermediate data and the uuid keep
    // the stored underscore.
    EXPECT_EQ(l->cloudCompatibleDictionaryRepresentation().value(QStringLiteral("code")), QStringLiteral("pt-BR"));
    EXPECT_EQ(l->uuid(), QStringLiteral("pt_BR"));
}

} // namespace
} // namespace zn::test
