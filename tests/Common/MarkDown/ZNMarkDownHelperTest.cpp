/*
 * Exercises the conversions between markup, styled text and HTML in both directions, with the
 * markup switch on and off. Each test first calls helper(), which builds the user defaults and a
 * helper over them; m_defaults is empty until then. Results are mostly compared through
 * describe(), which turns style runs into one short string, so a single literal shows text, run
 * boundaries and flags. The remaining tests cover style blocks, font size and restyling, the
 * fallback font, and what happens when the defaults change under a living helper.
 */
#include "Common/MarkDown/ZNMarkDownHelper.h"

#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn {
namespace {

// "[text:flags]" per run; flags B (bold face), I (italic face), U (underlined).
std::string describe(const ZNStyledText& text)
{
    // Run boundaries are part of the output, so one run split in two fails even if both halves
    // look the same. Text without runs gives an empty string, as the "**" row below expects.
    std::string out;
    for (const ZNStyleRun& run : text.runs()) {
        out += '[' + text.string().mid(run.start, run.length).toStdString() + ':';
        if (run.attributes.isBold())
            out += 'B';
        if (run.attributes.isItalic())
            out += 'I';
        if (run.attributes.isUnderlined())
            out += 'U';
        out += ']';
    }
    return out;
}

class ZNMarkDownHelperTest : public testing::Test {
protected:
    // Call it once per test, before using m_defaults or m_helper; the returned reference lives as
    // long as the fixture keeps that helper.
    ZNMarkDownHelper& helper(bool markdown)
    {
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.conf")));
        // Registered before the helper is built, because the helper takes the markup switch at
        // construction. These are fallback values, so a test can later override them with setBool
        // or setDouble.
        m_defaults->registerDefaults(
            {{QStringLiteral("zn_use_markdown"), markdown}, {QStringLiteral("zn_script_font_size_mult"), 1.5}});
        m_helper = std::make_unique<ZNMarkDownHelper>(*m_defaults);
        return *m_helper;
    }

    // Builds styled text without going through the parser, so the tests of the markup writers do
    // not depend on parsing. Each range is a start and a length.
    ZNStyledText styled(const ZNMarkDownHelper& h, const char* text, QList<std::pair<int, int>> boldRanges = {})
    {
        ZNStyledText result(QString::fromUtf8(text), ZNTextAttributes{h.normalFont()});
        for (const auto& [start, length] : boldRanges)
            result.changeAttributes(start, length, [&](ZNTextAttributes& a) { a.font = h.boldFont(); });
        return result;
    }

    // Members are destroyed in reverse order: the helper goes before the defaults it was given,
    // and those go before the directory holding their file.
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<ZNMarkDownHelper> m_helper;
};

TEST_F(ZNMarkDownHelperTest, ParsesMarkupIntoRuns)
{
    const ZNMarkDownHelper& h = helper(true);
    struct Case {
        const char* markup;
        const char* runs;
        const char* plain;
    };
    // Each row gives the markup, the runs it parses to and the text left when markup is removed.
    // In "**a *b* c**" the single star replaces bold with italic, the next one returns to the
    // plain face, and the final pair has no text left to mark, so " c" is plain. Empty or blank
    // markup parses to a visible "*", while removal returns it unchanged.
    const Case cases[] = {
        {"a **b** c", "[a :][b:B][ c:]", "a b c"},
        {"***x***", "[x:BI]", "x"},
        {"_u_", "[u:U]", "u"},
        {"**a *b* c**", "[a :B][b:I][ c:]", "a b c"}, // faces do not combine: the italic toggle resets
        {"\\*not italic\\*", "[*not italic*:]", "*not italic*"},
        {"a\\\\b", "[a\\b:]", "a\\b"},
        {"a\\", "[a:]", "a"}, // a lone escape at the end is dropped
        {"_open", "[open:U]", "open"}, // an open underline runs to the end
        {"**open", "[open:B]", "open"},
        {"_a **b**_ c", "[a :U][b:BU][ c:]", "a b c"}, // underline is independent of the face
        {"__x", "[x:]", "x"}, // an empty underline marks nothing
        {"**", "", ""},
        {"a\\_b_c_", "[a_b:][c:U]", "a_bc"},
        {"*", "[*:]", "*"},
        {"", "[*:]", ""},
        {" \t\n", "[*:]", " \t\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        EXPECT_EQ(describe(h.styledTextFrom(QString::fromUtf8(c.markup))), c.runs);
        EXPECT_EQ(h.removeMarkdownFrom(QString::fromUtf8(c.markup)), QString::fromUtf8(c.plain));
    }
}

TEST_F(ZNMarkDownHelperTest, FacesCarryTheHelpersFontSize)
{
    const ZNMarkDownHelper& h = helper(true);
    EXPECT_DOUBLE_EQ(h.fontSizeMultiplier(), 1.5);
    // The multiplier registered by helper() scales the regular control size, and both the bold and
    // the plain face must carry the result.
    const double size = ZNMarkDownHelper::regularControlFontSize() * 1.5;
    const ZNStyledText text = h.styledTextFrom(u"a **b**");
    ASSERT_EQ(text.runs().size(), 2);
    EXPECT_EQ(text.runs()[1].attributes.font, (ZNTextFont{QString(), size, true, false}));
    EXPECT_EQ(text.runs()[0].attributes.font, (ZNTextFont{QString(), size, false, false}));
}

TEST_F(ZNMarkDownHelperTest, MarkupOffPassesTextThrough)
{
    // With markup off the tokens are ordinary characters in both directions: nothing is parsed,
    // produced or escaped.
    const ZNMarkDownHelper& h = helper(false);
    EXPECT_EQ(describe(h.styledTextFrom(u"**b**")), "[**b**:]");
    EXPECT_EQ(describe(h.styledTextFrom(u"  ")), "[*:]");
    EXPECT_EQ(h.removeMarkdownFrom(u"**b**"), QStringLiteral("**b**"));
    // Bold on "b" would call for markup if the switch were on; here the style is simply dropped
    // from the output.
    const ZNStyledText bold = styled(h, "a*b", {{2, 1}});
    EXPECT_FALSE(h.shouldMakeMarkdownFrom(bold));
    EXPECT_EQ(h.markdownStringFrom(bold), QStringLiteral("a*b"));
    EXPECT_EQ(h.markdownStringFromAttributedString(bold), QStringLiteral("a*b"));
    EXPECT_EQ(h.htmlStringFromAttributedString(bold), QStringLiteral("a*b"));
    // Tags are still removed, but their styles are lost and the literal star and underscore stay
    // unescaped. The Html test shows the same kind of input with markup on.
    EXPECT_EQ(h.htmlStringToMarkdown(u"<b>x</b> <i>2*3</i><u>_</u>"), QStringLiteral("x 2*3_"));
    const QList<ZNStyleBlock> blocks = h.styleBlocksFrom(bold);
    // One block spans all three characters with no flag set, although the last character is bold.
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0], (ZNStyleBlock{QStringLiteral("a*b"), 0, 3, false, false, false}));
}

TEST_F(ZNMarkDownHelperTest, StyledTextToMarkupEscapesTokenCharacters)
{
    const ZNMarkDownHelper& h = helper(true);
    const ZNStyledText bold = styled(h, "a*b", {{2, 1}});
    EXPECT_TRUE(h.shouldMakeMarkdownFrom(bold));
    // The literal star becomes a backslash and a star, and the bold run is then wrapped in double
    // stars, so three stars follow the backslash.
    EXPECT_EQ(h.markdownStringFrom(bold), QStringLiteral("a\\***b**"));
    const ZNStyledText plain = styled(h, "a*b");
    // Without a style there is no markup to write, so the star needs no escape and the text is
    // returned as it is.
    EXPECT_FALSE(h.shouldMakeMarkdownFrom(plain));
    EXPECT_EQ(h.markdownStringFrom(plain), QStringLiteral("a*b"));
    // A plain string is taken as it stands and its stars are not escaped.
    EXPECT_EQ(h.markdownStringFrom(QStringLiteral("**raw")), QStringLiteral("**raw"));
    // Empty text is written as a lone star, the same character the parser yields for empty markup.
    EXPECT_EQ(h.markdownStringFromAttributedString(ZNStyledText()), QStringLiteral("*"));

    ZNStyledText coloured(QStringLiteral("x"));
    coloured.changeAttributes(0, 1, [](ZNTextAttributes& a) { a.underlineColour = Qt::red; });
    EXPECT_EQ(h.markdownStringFrom(coloured), QStringLiteral("_x_")); // an underline colour counts
}

TEST_F(ZNMarkDownHelperTest, MarkupSurvivesStyledTextAndBack)
{
    const ZNMarkDownHelper& h = helper(true);
    // These inputs are already in the form the writer produces, which is why they come back letter
    // for letter. An unclosed "_open" would not: it would return with a closing underscore.
    for (const char* markup : {"a **b** c", "***x*** y", "_u_ *i*", "_**b**_", "2\\*3 \\_x\\_", "plain"}) {
        SCOPED_TRACE(markup);
        EXPECT_EQ(h.markdownStringFromAttributedString(h.styledTextFrom(QString::fromUtf8(markup))),
                  QString::fromUtf8(markup));
    }
}

TEST_F(ZNMarkDownHelperTest, Html)
{
    const ZNMarkDownHelper& h = helper(true);
    EXPECT_EQ(h.htmlStringToMarkdown(u"<b>x</b> 2*3"), QStringLiteral("**x** 2\\*3"));
    // The underline marker ends up outside the italic one, and the underscore in the text is
    // escaped so that it cannot close the underline.
    EXPECT_EQ(h.htmlStringToMarkdown(u"<u><i>a_b</i></u>"), QStringLiteral("_*a\\_b*_"));
    // Each run gets its own complete set of tags, nested as u, i, b; neighbouring underlined runs
    // are not joined. The space between "b" and "c" is a run of its own and so has its own pair of
    // u tags.
    EXPECT_EQ(h.htmlStringFromAttributedString(h.styledTextFrom(u"_a **b** ***c***_ d")),
              QStringLiteral("<u>a </u><u><b>b</b></u><u> </u><u><i><b>c</b></i></u> d"));
    EXPECT_EQ(h.htmlStringFromAttributedString(h.styledTextFrom(u"*")), QStringLiteral("*"));
}

TEST_F(ZNMarkDownHelperTest, StyleBlocksFollowTheRuns)
{
    const ZNMarkDownHelper& h = helper(true);
    const QList<ZNStyleBlock> blocks = h.styleBlocksFrom(h.styledTextFrom(u"ab **cd** _e_"));
    // Offsets count characters of the plain text, without tokens: "ab " fills 0 to 2, so "cd"
    // starts at 3, the space at 5 and "e" at 6. The first flag is bold and the last is underline.
    const QList<ZNStyleBlock> expected = {
        {QStringLiteral("ab "), 0, 3, false, false, false},
        {QStringLiteral("cd"), 3, 2, true, false, false},
        {QStringLiteral(" "), 5, 1, false, false, false},
        {QStringLiteral("e"), 6, 1, false, false, true},
    };
    EXPECT_EQ(blocks, expected);
}

TEST_F(ZNMarkDownHelperTest, RestylingKeepsFacesAndUnderline)
{
    const ZNMarkDownHelper& h = helper(true);
    ZNStyledText text = h.styledTextFrom(u"a **b** _c_");
    text.append(u"!", ZNTextAttributes{}); // a run without a font

    // Every run must end up with the new size and colour, including the last one, which had no
    // font to start from; faces and underline stay.
    const ZNStyledText sized = h.styledTextWithFontSize(text, 40, Qt::white);
    for (const ZNStyleRun& run : sized.runs()) {
        ASSERT_TRUE(run.attributes.font);
        EXPECT_EQ(run.attributes.font->pointSize, 40);
        EXPECT_EQ(run.attributes.foregroundColour, QColor(Qt::white));
    }
    EXPECT_EQ(describe(sized), "[a :][b:B][ :][c:U][!:]");

    // The new family goes to runs that already had a font. The last run gets the size but keeps an
    // empty family, and the invalid colour leaves the text without a foreground colour.
    const ZNStyledText named = h.styledTextWithFontName(text, QStringLiteral("DejaVu Serif"), 20, QColor());
    EXPECT_EQ(describe(named), "[a :][b:B][ :][c:U][!:]");
    EXPECT_EQ(named.runs()[1].attributes.font, (ZNTextFont{QStringLiteral("DejaVu Serif"), 20, true, false}));
    EXPECT_EQ(named.runs()[4].attributes.font, (ZNTextFont{QString(), 20, false, false})); // system font
    EXPECT_FALSE(named.runs()[0].attributes.foregroundColour.isValid());
    // An empty font name must give exactly what the size-only function gives.
    EXPECT_EQ(h.styledTextWithFontName(text, QString(), 40, Qt::white), sized);
}

TEST_F(ZNMarkDownHelperTest, ChangeOfTheSwitchIsAnnouncedOnceAndAppliesNextLaunch)
{
    ZNMarkDownHelper& h = helper(false);
    int posts = 0;
    // Listens only to posts from this helper. Declared after the counter, so it goes out of scope
    // first, while the counter its callback refers to still exists.
    ScopedObserver observer(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kZNMarkdownOptionDidChangeNotification), &h, [&](const Notification&) { ++posts; }));
    // Three flips starting from false must add up to one post; queued events are run before the
    // count is read.
    m_defaults->setBool(QStringLiteral("zn_use_markdown"), true);
    m_defaults->setBool(QStringLiteral("zn_use_markdown"), false);
    m_defaults->setBool(QStringLiteral("zn_use_markdown"), true);
    test::drainEvents();
    EXPECT_EQ(posts, 1);
    // The running helper keeps the value it was built with, although the defaults now say true.
    EXPECT_FALSE(h.markdownEnabled());

    // Unlike the switch, the size multiplier takes effect at once, and the font faces follow it.
    m_defaults->setDouble(QStringLiteral("zn_script_font_size_mult"), 2.0);
    EXPECT_DOUBLE_EQ(h.fontSize(), ZNMarkDownHelper::regularControlFontSize() * 2.0);
    EXPECT_EQ(h.boldFont().pointSize, h.fontSize());
}

TEST_F(ZNMarkDownHelperTest, UnknownFontFallsBackToTheSystemFont)
{
    ZNMarkDownHelper& h = helper(true);
    h.prepareFontsWithName(QStringLiteral("No Such Font 12345"), 18);
    // The unknown family is replaced by an empty one, which stands for the system font, while the
    // requested size is kept.
    EXPECT_EQ(h.boldFont(), (ZNTextFont{QString(), 18, true, false}));
}

} // namespace
} // namespace zn
