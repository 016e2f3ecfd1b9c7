/*
 * Tests the choice of a split point in a cue with several languages, from the hit test of one text
 * view up to the sheet around it. A click is turned into a word index, which the view stores in
 * its split option as the first word of the new line. The default language must keep a word on
 * each side, while another language may stay whole. The sheet takes its options from a splitter,
 * here a fake, and closes only when the split is accepted or cancelled.
 */
#include "ScriptEditor/LineSplit/ZNFilmedLineSplitting.h"
#include "ScriptEditor/LineSplit/ZNLineSplitOption.h"
#include "ScriptEditor/LineSplit/ZNLineSplitPointSelectWindowController.h"
#include "ScriptEditor/LineSplit/ZNTextSplitPointSelectionView.h"

#include "LineSplitTestSupport.h"
#include "Platform/AlertService.h"

#include <QComboBox>
#include <QScrollArea>

namespace zn::test {
namespace {

// Options like the real splitter's; the cut itself is scripted.
class FakeSplitter : public ZNFilmedLineSplitting {
public:
    // The getters below hand out plain pointers to options owned here, so this call ends the life
    // of whatever they returned before.
    void clear() override
    {
        master.reset();
        slaves.clear();
        ++clears;
    }
    // The default language's option is replaced, but those of the other languages are appended, so
    // clear has to run before a second line is set.
    void setFilmedLineToSplit(ZNFilmedLine* line, quint64 index) override
    {
        master = std::make_unique<ZNLineSplitOption>(line->currentlyDefaultSpokenLine(), index, true);
        for (ZNSpokenLine* spoken : line->spokenLines()) {
            if (spoken != line->currentlyDefaultSpokenLine())
                slaves.push_back(std::make_unique<ZNLineSplitOption>(spoken, false));
        }
    }
    ZNLineSplitOption* masterSpokenLineSplitOption() const override { return master.get(); }
    std::vector<ZNLineSplitOption*> slaveSpokenLineSplitOptions() const override
    {
        std::vector<ZNLineSplitOption*> out;
        for (const auto& o : slaves)
            out.push_back(o.get());
        return out;
    }
    // Nothing is cut; the count shows how often the sheet asked, and the flag decides the answer
    // it gets.
    bool split() override
    {
        ++splits;
        return accepts;
    }

    std::unique_ptr<ZNLineSplitOption> master;
    std::vector<std::unique_ptr<ZNLineSplitOption>> slaves;
    bool accepts = true;
    int splits = 0;
    int clears = 0;
};

// A cue with English "aa bb cc dd" (default), German and French (secondary) lines.
class SplitSheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        english = blankSeparatedLanguage(f, QStringLiteral("en"), true);
        german = blankSeparatedLanguage(f, QStringLiteral("de"), false);
        french = blankSeparatedLanguage(f, QStringLiteral("fr"), false);
        french->setIsSecondary(true);
        filmed = f.line(f.scene(0.0), 10.0, 4.0, english);
        // Four words of one second each fill the cue from 10 to 14. The German and French texts
        // have two and three words, so an index valid in one language can lie past the end in
        // another.
        setWords(filmed->currentlyDefaultSpokenLine(), QStringLiteral("aa bb cc dd"));
        setWords(addSpokenLine(f, filmed, german, 4.0), QStringLiteral("eins zwei"));
        setWords(addSpokenLine(f, filmed, french, 4.0), QStringLiteral("un deux trois"));
        drainEvents();
    }
    void setWords(ZNSpokenLine* line, const QString& text) { layWordsOneSecondEach(f, line, text); }

    ScopedMarkdown markdownOff{false};
    ProjectFixture f;
    ZNLanguage* english = nullptr;
    ZNLanguage* german = nullptr;
    ZNLanguage* french = nullptr;
    ZNFilmedLine* filmed = nullptr;
};

// Synthetic glyph boxes for "aa bb cc dd": characters 10 wide from x = 100, 20 high at y = 50;
// spaces (2, 5, 8) never hit.
std::vector<QRectF> syntheticBoxes()
{
    // This places "aa" at 100 to 120, "bb" at 130 to 150, "cc" at 160 to 180 and "dd" at 190 to
    // 210.
    std::vector<QRectF> boxes;
    for (int i = 0; i < 11; ++i)
        boxes.push_back(i % 3 == 2 ? NNNullRect() : QRectF(100 + 10 * i, 50, 10, 20));
    return boxes;
}

TEST_F(SplitSheet, HitTestWidensBoxesToTheLeftAndKeepsAWordOnEachDefaultLanguageCue)
{
    ZNSpokenLine* germanLine = filmed->spokenLineInLanguage(german);
    // German gets the same text as English so that both options can share one set of boxes and
    // differ only in the default-language rule.
    setWords(germanLine, QStringLiteral("aa bb cc dd"));
    ZNLineSplitOption master(filmed->currentlyDefaultSpokenLine(), 2, true);
    ZNLineSplitOption other(germanLine, 2, false);
    struct Case {
        const char* why;
        QPointF point;
        qint64 master;
        qint64 other;
    };
    const qint64 none = ZNTextSplitPointSelectionView::kNotFound;
    // The default language's index is held between 1 and 3 for four words: a hit on word 0 becomes
    // 1, and no hit becomes 3. The other language returns the plain result. At x = 153 the reach
    // of "bb" (up to 154) and that of "cc" (from 152) overlap, and the earlier word is expected;
    // at 155 only "cc" is left.
    const Case cases[] = {
        {"first word: the default language keeps it", {105, 60}, 1, 0},
        {"8 points left of the first box", {92.5, 60}, 1, 0},
        {"further left: no word, so the default language keeps all but the last", {91, 60}, 3, none},
        {"2 points above", {145, 48.5}, 1, 1},
        {"3 points above", {145, 47}, 3, none},
        {"gap, within 4 right of 'bb'", {153, 60}, 1, 1},
        {"gap, within 8 left of 'cc': the later word", {155, 60}, 2, 2},
        {"last word: the default language moves only it", {205, 60}, 3, 3},
        {"past the text", {300, 60}, 3, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ZNTextSplitPointSelectionView view;
        view.setSplitOption(&master);
        view.setGlyphBoundsForTesting(syntheticBoxes());
        EXPECT_EQ(view.indexOfWordAt(c.point), c.master);
        view.setSplitOption(&other);
        // Boxes are given again after the option changes, so that the hit test works on them and
        // not on bounds laid out for the text.
        view.setGlyphBoundsForTesting(syntheticBoxes());
        EXPECT_EQ(view.indexOfWordAt(c.point), c.other);
    }
}

TEST_F(SplitSheet, HitsFindTheWordOfTheCharacterAnEntryStandsForNotOfItsPlace)
{
    // A right-to-left run's entries come first: here "dd" (characters 9, 10) leads the array
    // and is drawn leftmost, then "aa bb cc".
    std::vector<QRectF> boxes;
    std::vector<std::optional<qsizetype>> characters;
    // The x position comes from the place in the array, the word from the character number. Place
    // 0, at x = 100, holds character 9 and so belongs to word 3; place 2, at x = 120, holds
    // character 0 and belongs to word 0. Taking the place as the character would give word 0 for
    // the first hit.
    for (qsizetype c : {9, 10, 0, 1, 2, 3, 4, 5, 6, 7, 8}) {
        boxes.push_back(c % 3 == 2 ? NNNullRect() : QRectF(100 + 10 * qreal(boxes.size()), 50, 10, 20));
        characters.emplace_back(c);
    }
    ZNSpokenLine* germanLine = filmed->spokenLineInLanguage(german);
    setWords(germanLine, QStringLiteral("aa bb cc dd"));
    ZNLineSplitOption option(germanLine, 1, false); // not the default language: no clamping
    ZNTextSplitPointSelectionView view;
    view.setSplitOption(&option);
    view.setGlyphBoundsForTesting(boxes, characters);
    EXPECT_EQ(view.indexOfWordAt({105, 60}), 3) << "the leftmost box is the last word's";
    EXPECT_EQ(view.indexOfWordAt({125, 60}), 0) << "then the first word";
}

TEST_F(SplitSheet, AViewInA300PointScrollViewIs320WideAndLaysOutAt312)
{
    QScrollArea scroll;
    scroll.resize(300, 200);
    auto* view = new ZNTextSplitPointSelectionView;
    scroll.setWidget(view);
    ZNLineSplitOption option(filmed->currentlyDefaultSpokenLine(), 2, true);
    view->setSplitOption(&option);
    // The view doesn't shrink to the 300 points of the scroll area but stays 320 wide, and the
    // text gets 8 less.
    EXPECT_EQ(view->width(), 320);
    EXPECT_DOUBLE_EQ(view->layoutWidth(), 312);
    // The cut before "cc": blue before it, green from it, the bar at its first glyph.
    const NNStyledText& text = view->attributedString();
    // Word 2 begins at character 6, after two words of two letters with a space each, so character
    // 5 is the last one before the cut.
    EXPECT_EQ(text.styleAt(5).foreground, QColor(Qt::blue));
    EXPECT_EQ(text.styleAt(6).foreground, QColor(0, 160, 0));
    EXPECT_EQ(view->splitIndicatorRect().x(), view->glyphBounds()[6].x());
    EXPECT_EQ(view->splitIndicatorRect().width(), 2);
}

TEST_F(SplitSheet, ClickingPastAnotherLanguagesTextKeepsItWholeOnTheLine)
{
    ZNLineSplitPointSelectWindowController sheet(std::make_unique<FakeSplitter>(), nullptr);
    sheet.setLineToSplit(filmed, 2);
    drainEvents();
    ZNTextSplitPointSelectionView* view = sheet.slaveTextSplitPointSelectionView();
    ASSERT_NE(view->splitOption(), nullptr);
    EXPECT_EQ(view->splitOption()->spokenLineToSplit()->language(), french); // the secondary language first
    ZNLineSplitOption* option = view->splitOption();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(view->width() - 2, 10),
                      view->mapToGlobal(QPointF(view->width() - 2, 10)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(view, &press);
    // "un deux trois" has three words, so index 3 is one past the last and no word moves to the
    // new line. Its last character is number 12, which is therefore still blue and has the bar at
    // its right edge.
    EXPECT_EQ(option->indexOfFirstWordOfSplittedLine(), 3u);
    EXPECT_EQ(view->attributedString().styleAt(12).foreground, QColor(Qt::blue));
    EXPECT_DOUBLE_EQ(view->splitIndicatorRect().x(), view->glyphBounds()[12].right());
}

TEST_F(SplitSheet, ARefusedSplitSaysSoAndKeepsTheSheet)
{
    ScriptedAlertService* alerts = installScriptedAlerts();
    auto owned = std::make_unique<FakeSplitter>();
    // The sheet takes ownership of the splitter, so this pointer is kept to steer and read it and
    // is valid only while the sheet lives.
    FakeSplitter* splitter = owned.get();
    ZNLineSplitPointSelectWindowController sheet(std::move(owned), nullptr);
    sheet.setLineToSplit(filmed, 2);
    sheet.open();
    splitter->accepts = false;
    sheet.split();
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Can't split"));
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_NE(sheet.result(), 1);

    // The sheet that stayed open can be used again: the second attempt asks the splitter anew,
    // which makes two calls in all.
    splitter->accepts = true;
    sheet.split();
    EXPECT_EQ(sheet.result(), 1);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(splitter->splits, 2);
}

TEST_F(SplitSheet, CancelEndsWithZeroWithoutSplitting)
{
    auto owned = std::make_unique<FakeSplitter>();
    FakeSplitter* splitter = owned.get();
    ZNLineSplitPointSelectWindowController sheet(std::move(owned), nullptr);
    sheet.setLineToSplit(filmed);
    EXPECT_EQ(sheet.masterLanguage(), QStringLiteral("en"));
    // German and French each give one option; the default language is not among them.
    EXPECT_EQ(sheet.slaveSplitOptions().size(), 2u);
    EXPECT_FALSE(sheet.onlyMasterLanguageExists());
    sheet.open();
    sheet.cancel();
    EXPECT_EQ(sheet.result(), 0);
    EXPECT_EQ(splitter->splits, 0);
}

TEST_F(SplitSheet, ALineInOneLanguageLeavesTheLowerPaneEmpty)
{
    ZNFilmedLine* alone = f.line(f.scene(100.0), 110.0, 2.0, english);
    setWords(alone->currentlyDefaultSpokenLine(), QStringLiteral("only english"));
    ZNLineSplitPointSelectWindowController sheet(std::make_unique<FakeSplitter>(), nullptr);
    sheet.setLineToSplit(alone, 1);
    drainEvents();
    EXPECT_TRUE(sheet.onlyMasterLanguageExists());
    // With no second language there is no option to show, so the lower view's option is null and
    // must be checked before use.
    EXPECT_EQ(sheet.slaveTextSplitPointSelectionView()->splitOption(), nullptr);
}

} // namespace
} // namespace zn::test
