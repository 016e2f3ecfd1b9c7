/*
 * Checks the free functions behind the script outline's columns: storing hidden flags, mapping
 * identifiers to columns, computing row heights, filtering corrections that capitalise, and
 * choosing a language to make secondary. The first four tests pass plain values and need no
 * document. The last one runs on the ScriptEditTest fixture, because it inserts ZNLanguage objects
 * into a context and then changes their flags between calls.
 */
#include "ScriptEditor/Outline/ZNScriptOutlineColumns.h"

#include "Common/MarkDown/ZNStyledText.h"
#include "Models/ZNLanguage.h"
#include "ScriptEditor/ScriptEditTestSupport.h"

#include <QFont>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

TEST(ScriptOutlineColumns, HidingWritesTheFlagsOfAllThirteenColumns)
{
    // Indexed by the column's enum value, so the vector must have kZNOutlineColumnCount entries.
    std::vector<bool> hidden(kZNOutlineColumnCount, false);
    hidden[std::size_t(ZNOutlineColumn::Cue)] = true;
    const QVariantMap stored = znOutlineHiddenColumnsDictionary(hidden);
    EXPECT_EQ(stored.size(), 13);
    EXPECT_TRUE(stored.value(QStringLiteral("cueColumnId")).toBool());
    // The key has to match letter for letter, spelling included: value() gives an invalid QVariant
    // for a missing key, and that reads as false too.
    EXPECT_FALSE(stored.value(QStringLiteral("primaryLangugageColumnId")).toBool());
    EXPECT_TRUE(stored.contains(QStringLiteral("characterColumnId"))); // fixed columns too
    EXPECT_TRUE(znOutlineColumnHidden(stored, ZNOutlineColumn::Cue));
    EXPECT_FALSE(znOutlineColumnHidden({}, ZNOutlineColumn::Cue)); // missing: shown
}

TEST(ScriptOutlineColumns, IdentifiersRoundTrip)
{
    // The casts rely on the columns being numbered from 0 to kZNOutlineColumnCount - 1 without
    // gaps.
    for (int c = 0; c < kZNOutlineColumnCount; ++c)
        EXPECT_EQ(znOutlineColumnWithIdentifier(QLatin1String(znOutlineColumnInfo(ZNOutlineColumn(c)).identifier)),
                  ZNOutlineColumn(c));
    EXPECT_FALSE(znOutlineColumnWithIdentifier(QStringLiteral("nope")));
}

TEST(ScriptOutlineColumns, RowHeights)
{
    // Both results fit 21 points times the factor: 21 * 1.5 = 31.5.
    EXPECT_DOUBLE_EQ(znFixedOutlineRowHeight(1.5), 31.5);
    EXPECT_DOUBLE_EQ(znFixedOutlineRowHeight(1.0), 21.0);
    const QFont font(QStringLiteral("DejaVu Sans"), 13);
    // An empty text and a width of 0 both fall back to the 21.0 of a single row.
    EXPECT_DOUBLE_EQ(znRecommendedTextHeight(ZNStyledText(), font, 300.0), 21.0);
    EXPECT_DOUBLE_EQ(znRecommendedTextHeight(ZNStyledText(QStringLiteral("text")), font, 0.0), 21.0);
    // 440 characters, enough to wrap even at 600 points. The heights are compared with each other,
    // not with fixed numbers, because font metrics differ between machines.
    const QString longText = QStringLiteral("many words ").repeated(40);
    const double narrow = znRecommendedTextHeight(ZNStyledText(longText), font, 150.0);
    const double wide = znRecommendedTextHeight(ZNStyledText(longText), font, 600.0);
    EXPECT_GT(narrow, wide);
    EXPECT_GT(wide, 21.0);
    EXPECT_EQ(narrow, std::ceil(narrow)); // whole points
}

TEST(ScriptOutlineColumns, CapitalisationFilter)
{
    struct Case {
        const char* replaced;
        const char* replacement;
        bool allowed;
        bool accepted;
    };
    const Case cases[] = {
        {"hello", "Hello", false, false}, // only capitalises: refused
        {"hello", "Hello", true, true},   {"teh", "the", false, true}, // a spelling fix
        {"teh", "The", false, false}, // capitalises the first letter
        {"Teh", "The", false, true}, // the capital was there already
        {"", "X", false, true},           {"x", "", false, true},      {"éclair", "Éclair", false, false},
    };
    // fromUtf8 matters for "éclair": read as Latin-1, both words would start with the same
    // character and the capital would go unseen.
    for (const Case& c : cases)
        EXPECT_EQ(znAcceptCorrection(QString::fromUtf8(c.replaced), QString::fromUtf8(c.replacement), c.allowed),
                  c.accepted)
            << c.replaced << " -> " << c.replacement;
    // Just the first letters are compared; the differing last letter plays no part.
    EXPECT_TRUE(znFirstLetterCapitalised(QStringLiteral("abc"), QStringLiteral("Abd")));
    EXPECT_FALSE(znFirstLetterCapitalised(QString(), QStringLiteral("A")));
}

class SecondaryLanguage : public ScriptEditTest { };

TEST_F(SecondaryLanguage, TheNonDefaultOfTheFirstTwoBecomesSecondary)
{
    // Each flag is set explicitly, so no result depends on an unset value.
    auto addLanguage = [this](const QString& code, bool isDefault) {
        auto* l = context()->insert<ZNLanguage>();
        l->setCode(code);
        l->setIsDefault(isDefault);
        l->setIsSecondary(false);
        return l;
    };
    ZNLanguage* en = addLanguage(QStringLiteral("en"), true);
    ZNLanguage* fr = addLanguage(QStringLiteral("fr"), false);
    ZNLanguage* de = addLanguage(QStringLiteral("de"), false);
    EXPECT_EQ(znLanguageToMakeSecondary({en, fr, de}), fr);
    EXPECT_EQ(znLanguageToMakeSecondary({fr, en, de}), fr);
    // The default language comes third here, so neither of the first two is the default and the
    // first one wins.
    EXPECT_EQ(znLanguageToMakeSecondary({de, fr, en}), de);
    EXPECT_EQ(znLanguageToMakeSecondary({en}), nullptr);
    de->setIsSecondary(true);
    EXPECT_EQ(znLanguageToMakeSecondary({en, fr, de}), nullptr); // one is already
    de->setIsSecondary(false);
    en->setIsDefault(false);
    EXPECT_EQ(znLanguageToMakeSecondary({en, fr, de}), nullptr); // no default
}

} // namespace
} // namespace zn::test
