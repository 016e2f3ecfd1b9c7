#include "Models/ZNScriptLineTextAttribute.h"

#include "Platform/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

struct LuminanceCase {
    const char* name;
    QColor colour;
    bool dark;
};

class ZNScriptLineTextAttributeDarkness : public ::testing::TestWithParam<LuminanceCase> { };

TEST_P(ZNScriptLineTextAttributeDarkness, WeighsGreenMostAndTreatsOneHalfAsLight)
{
    const LuminanceCase& c = GetParam();
    EXPECT_EQ(ZNScriptLineTextAttribute::isDarkColour(c.colour), c.dark) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Colours, ZNScriptLineTextAttributeDarkness,
                         ::testing::Values(LuminanceCase{"white", QColor::fromRgbF(1, 1, 1), false},
                                           LuminanceCase{"black", QColor::fromRgbF(0, 0, 0), true},
                                           LuminanceCase{"green", QColor::fromRgbF(0, 1, 0), false}, // 0.7152
                                           LuminanceCase{"red", QColor::fromRgbF(1, 0, 0), true}, // 0.2126
                                           LuminanceCase{"blue", QColor::fromRgbF(0, 0, 1), true}, // 0.0722
                                           LuminanceCase{"mid grey", QColor::fromRgbF(0.5, 0.5, 0.5),
                                                         false}, // not below 0.5
                                           LuminanceCase{"grey just below", QColor::fromRgbF(0.49, 0.49, 0.49), true},
                                           // Another colour model is converted first: HSV pure green is light too.
                                           LuminanceCase{"hsv green", QColor::fromHsvF(1.0f / 3.0f, 1, 1), false}),
                         [](const auto& testCase) {
                             std::string n = testCase.param.name;
                             for (char& ch : n)
                                 if (ch == ' ')
                                     ch = '_';
                             return n;
                         });

class ZNScriptLineTextAttributeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.ini")));
        m_defaults->registerDefaults({{QStringLiteral("zn_timeline_line_highlight_hex"), QStringLiteral("#0000ff")},
                                      {QStringLiteral("zn_timeline_word_highlight_hex"), QStringLiteral("#ff0000")}});
    }

    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
};

TEST_F(ZNScriptLineTextAttributeTest, ChoosesLightTextOnDarkBackgroundsAndBoldForSelection)
{
    const ZNScriptLineTextAttribute attributes(*m_defaults);
    const ZNTextAttributes onDark = attributes.normalTextAttributesWithBackgroundColour(QColor(0x20, 0x20, 0x60));
    const ZNTextAttributes onLight = attributes.normalTextAttributesWithBackgroundColour(QColor(0xf0, 0xf0, 0xa0));
    EXPECT_EQ(onDark.foregroundColour, QColor(Qt::white));
    EXPECT_EQ(onLight.foregroundColour, QColor(Qt::black));
    ASSERT_TRUE(onDark.font && onLight.font);
    EXPECT_FALSE(onDark.font->bold);
    EXPECT_EQ(onDark.font->pointSize, 12.0);
    EXPECT_TRUE(onDark.font->family.isEmpty()); // the system font

    const ZNTextAttributes selectedOnDark = attributes.selectedTextAttributesWithBackgroundColour(Qt::black);
    const ZNTextAttributes selectedOnLight = attributes.selectedTextAttributesWithBackgroundColour(Qt::white);
    EXPECT_EQ(selectedOnDark.foregroundColour, QColor(Qt::white));
    EXPECT_EQ(selectedOnLight.foregroundColour, QColor(Qt::black));
    ASSERT_TRUE(selectedOnDark.font);
    EXPECT_TRUE(selectedOnDark.font->bold);
    EXPECT_EQ(selectedOnDark.font->pointSize, 12.0);
    // Only the font and the colour: nothing else may leak into how a view draws the text.
    ZNTextAttributes plain;
    plain.font = selectedOnDark.font;
    plain.foregroundColour = selectedOnDark.foregroundColour;
    EXPECT_EQ(selectedOnDark, plain);
}

TEST_F(ZNScriptLineTextAttributeTest, HighlightsTakeTheirColoursFromTheUserDefaults)
{
    m_defaults->setString(QStringLiteral("zn_timeline_line_highlight_hex"), QStringLiteral("#00ff00"));
    const ZNScriptLineTextAttribute attributes(*m_defaults);
    EXPECT_EQ(attributes.playLineHighlightColourHex(), QStringLiteral("#00ff00"));
    EXPECT_EQ(attributes.readyToPlayTextAttributes().foregroundColour, QColor(0, 255, 0));
    EXPECT_EQ(attributes.playingTextAttributes().foregroundColour, QColor(255, 0, 0));
    ASSERT_TRUE(attributes.playingTextAttributes().font);
    EXPECT_TRUE(attributes.playingTextAttributes().font->bold);
}

TEST_F(ZNScriptLineTextAttributeTest, AChangedWordHighlightChangesOnlyThePlayingStyleAtOnce)
{
    const ZNScriptLineTextAttribute attributes(*m_defaults);
    const ZNTextAttributes readyBefore = attributes.readyToPlayTextAttributes();

    m_defaults->setString(QStringLiteral("zn_timeline_word_highlight_hex"), QStringLiteral("#80ff8000"));
    EXPECT_EQ(attributes.playingTextAttributes().foregroundColour, QColor(0xff, 0x80, 0x00, 0x80));
    EXPECT_EQ(attributes.playWordHighlightColourHex(), QStringLiteral("#80ff8000"));
    EXPECT_EQ(attributes.readyToPlayTextAttributes(), readyBefore);

    // Removing the user's value goes back to the factory colour.
    m_defaults->removeObject(QStringLiteral("zn_timeline_word_highlight_hex"));
    EXPECT_EQ(attributes.playingTextAttributes().foregroundColour, QColor(255, 0, 0));
}

TEST_F(ZNScriptLineTextAttributeTest, ReplacedSetsStayUntilTheirColourChanges)
{
    ZNScriptLineTextAttribute attributes(*m_defaults);
    ZNTextAttributes custom;
    custom.foregroundColour = QColor(1, 2, 3);
    attributes.setReadyToPlayTextAttributes(custom);
    // A change of another key leaves the replaced set alone ...
    m_defaults->setString(QStringLiteral("zn_some_other_key"), QStringLiteral("x"));
    EXPECT_EQ(attributes.readyToPlayTextAttributes(), custom);
    // ... and a new line colour rebuilds it.
    m_defaults->setString(QStringLiteral("zn_timeline_line_highlight_hex"), QStringLiteral("#0000fe"));
    EXPECT_EQ(attributes.readyToPlayTextAttributes().foregroundColour, QColor(0, 0, 0xfe));
}

} // namespace
} // namespace zn::test
