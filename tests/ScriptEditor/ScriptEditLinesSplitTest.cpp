/*
 * Checks how one filmed line is cut into two and how neighbouring lines of a character are merged
 * into one. The cut comes from the transport head and the text, from a word chosen in the
 * timeline, or from an index proposed to a sheet; the fixture's transport and timeline are
 * therefore set before the command runs. After it the tests compare the text, the words' places in
 * it, their fractions of the spoken line and the times in seconds, then undo. Tests that loop over
 * cases delete their line and reset the controller at the end of each turn, so every case starts
 * with an empty scene.
 */
#include "ScriptEditTestSupport.h"

#include "Models/ZNWord.h"
#include "ScriptEditor/ZNFilmedLineSplitter.h"

#include <QSignalSpy>

namespace zn::test {
namespace {

using LineSplitTest = ScriptEditTest;

// A word without a name gives an empty entry rather than none, so the list keeps one entry for
// each word and a comparison notices it.
QStringList wordNames(ZNSpokenLine* line)
{
    QStringList names;
    for (ZNWord* w : line->sortedWordList())
        names << w->name().value_or(QString());
    return names;
}

// The full stop outweighs the head: wherever the head is, even off the line, the cut falls before
// "three". The line runs from 10 to 15 s, the first part keeps "One two." and the second takes the
// remaining three words.
TEST_F(LineSplitTest, AFiveWordLineSplitsAfterItsFullStop)
{
    ZNScene* s = scene(QStringLiteral("S"), 5);
    ZNCharacter* anna = character("Anna");
    struct Case {
        const char* what;
        int headWord; // -1: outside the line
    };
    for (const Case& k : {Case{"head on the third word", 2}, Case{"head on the last word", 4},
                          Case{"head on the first word", 0}, Case{"head outside the line", -1}}) {
        SCOPED_TRACE(k.what);
        ZNFilmedLine* l = line(s, 10, 5, anna, QStringLiteral("One two. three four five"));
        l->setCueNumber(QStringLiteral("12"));
        ZNScriptEditController& edit = start();
        ZNSpokenLine* master = l->currentlyDefaultSpokenLine();
        const std::vector<ZNWord*> words = master->sortedWordList();
        ASSERT_EQ(words.size(), 5u);
        // Read before the split, which moves this word to the new line and gives it new fractions.
        const double thirdStart = words[2]->startTime();
        // The extra 0.01 s puts the head inside the word instead of on its border with the word
        // before. A head at 2.0 is well ahead of the line, which starts at 10.
        transport.time = k.headWord < 0 ? 2.0 : words[std::size_t(k.headWord)]->startTime() + 0.01;

        // No sheet is installed in this test, and the split is complete when the call returns, so
        // no events need to be drained.
        edit.startSplitSelectedLineModeFor(l);
        ASSERT_EQ(s->child().size(), 2u);
        ZNFilmedLine* next = s->sortedFilmedLine().back();
        EXPECT_EQ(next->name(), QStringLiteral("Next line"));
        EXPECT_NEAR(next->startTime(), thirdStart, 1e-9);
        EXPECT_EQ(next->cueNumber(), QStringLiteral("12"));
        EXPECT_EQ(master->name(), QStringLiteral("One two."));
        EXPECT_EQ(wordNames(master), (QStringList{"One", "two."}));
        EXPECT_NEAR(master->end().value_or(0), thirdStart, 1e-9);
        const std::vector<ZNWord*> kept = master->sortedWordList();
        // Word positions are fractions of their spoken line. The line has become shorter, so the
        // kept words must be stretched to fill 0 to 1 again; with the old fractions "two." would
        // end well before 1.
        EXPECT_NEAR(kept.front()->normalStart().value_or(-1), 0.0, 1e-9);
        EXPECT_NEAR(kept.back()->normalStart().value_or(0) + kept.back()->normalDuration().value_or(0), 1.0, 1e-9);
        ZNSpokenLine* moved = next->currentlyDefaultSpokenLine();
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(moved->name(), QStringLiteral("three four five"));
        EXPECT_EQ(wordNames(moved), (QStringList{"three", "four", "five"}));
        // Locations count from the start of the line's own text. "three" stood at 9 in the full
        // text, after "One two. ", and must be moved to 0 in the new one.
        EXPECT_EQ(moved->sortedWordList().front()->location(), 0);
        // The second part keeps the old end, 10 + 5 = 15, so the two parts together cover exactly
        // the original range.
        EXPECT_NEAR(moved->end().value_or(0), 15.0, 1e-9);

        EXPECT_EQ(undo()->undoActionName().toStdString(), "Split Line");
        undoStep();
        EXPECT_EQ(s->child().size(), 1u) << "one undo joins the line again";
        EXPECT_EQ(l->currentlyDefaultSpokenLine()->name(), QStringLiteral("One two. three four five"));
        ZNError error;
        // The undo has left one line in the scene. It goes too, because the next case expects
        // exactly two lines after its own split.
        ASSERT_TRUE(context()->deleteObject(l, &error));
        controller.reset();
    }
}

TEST_F(LineSplitTest, NoLineOrAOneWordLineIsNotSplit)
{
    ZNScene* s = scene(QStringLiteral("S"), 5);
    line(s, 10, 5, nullptr, QStringLiteral("One two three"));
    start();
    // A splitter that was given no line must return false and not touch a missing line.
    ZNFilmedLineSplitter none;
    EXPECT_FALSE(none.split());
    ZNFilmedLine* one = line(s, 20, 1, nullptr, QStringLiteral("Alone"));
    controller->startSplitSelectedLineModeFor(one);
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].message, QStringLiteral("The selected line is too short."));
    // Still the three-word line and "Alone"; a split would have made a third.
    EXPECT_EQ(s->child().size(), 2u);
}

// The index counts from 0 and names the first word of the second line: 3 keeps "One two three" and
// moves "four five". Index 0 would leave the first line without words and 5 lies past the last
// index, 4, so both change nothing, as does no word at all.
TEST_F(LineSplitTest, TheWordChosenInTheTimelineSplitsAtOnceAndTheSecondLineIsSelected)
{
    ZNScene* s = scene(QStringLiteral("S"), 5);
    struct Case {
        const char* what;
        std::optional<qint64> word;
        bool splits;
        const char* kept;
    };
    for (const Case& k : {Case{"the fourth word", 3, true, "One two three"}, Case{"the second word", 1, true, "One"},
                          Case{"the first word", 0, false, ""}, Case{"one past the last word", 5, false, ""},
                          Case{"no word chosen", std::nullopt, false, ""}}) {
        SCOPED_TRACE(k.what);
        ZNFilmedLine* l = line(s, 10, 5, nullptr, QStringLiteral("One two three four five"));
        ZNScriptEditController& edit = start();
        // The timeline refers to the spoken line, not to the filmed line that holds it.
        timeline.splitLine = l->currentlyDefaultSpokenLine();
        timeline.splitWord = k.word;
        // Taken before the split, while the word still belongs to this line. The condition also
        // keeps the empty optional and the index 5 from being used; the 0.0 is never compared.
        const double splitTime =
            k.splits ? l->currentlyDefaultSpokenLine()->sortedWordList()[std::size_t(*k.word)]->startTime() : 0.0;

        edit.splitSelectedLineFromSelectedWordInTimeline();
        drainEvents();
        if (!k.splits) {
            EXPECT_EQ(s->child().size(), 1u);
            EXPECT_EQ(l->currentlyDefaultSpokenLine()->name(), QStringLiteral("One two three four five"));
        } else {
            ASSERT_EQ(s->child().size(), 2u);
            ZNFilmedLine* next = s->sortedFilmedLine().back();
            EXPECT_EQ(l->currentlyDefaultSpokenLine()->name(), QString::fromLatin1(k.kept));
            EXPECT_NEAR(next->startTime(), splitTime, 1e-9);
            EXPECT_EQ(selected(), (std::vector<ManagedObject*>{next})) << "the second line is selected";
            EXPECT_EQ(undo()->undoActionName().toStdString(), "Split Line");
            undoStep();
            EXPECT_EQ(s->child().size(), 1u) << "one undo joins the line again";
        }
        // Whether the case split and was undone or did nothing, one line is left here, so the same
        // clean-up serves both.
        ZNError error;
        ASSERT_TRUE(context()->deleteObject(l, &error));
        controller.reset();
    }
}

TEST_F(LineSplitTest, TheSecondLineIsNumberedAndTheEditorToldSo)
{
    ZNScene* s = scene(QStringLiteral("S"), 5);
    ZNFilmedLine* first = line(s, 10, 5, nullptr, QStringLiteral("One two three four five"));
    ZNFilmedLine* last = line(s, 20, 2, nullptr, QStringLiteral("Six seven"));
    ZNScriptEditController& edit = start();
    // The spy is attached before the split, so that a signal sent during the command is not
    // missed.
    QSignalSpy told(&edit, &ZNScriptEditController::lineNumbersChanged);
    timeline.splitLine = first->currentlyDefaultSpokenLine();
    timeline.splitWord = 2;
    edit.splitSelectedLineFromSelectedWordInTimeline();
    // In order of time the new line lies between the starts 10 and 20, so it has index 1.
    ZNFilmedLine* next = s->sortedFilmedLine()[1];
    ASSERT_NE(next, first);
    // Numbers are given in a later pass, so both the number and the signal are waited for. The new
    // line takes 2, which pushes the last one from 2 to 3.
    ASSERT_TRUE(runUntil([&] { return last->lineNumber() == 3 && !told.isEmpty(); }));
    EXPECT_EQ(next->lineNumber(), 2);
}

TEST_F(LineSplitTest, TheSheetProposesTheTimelinesWordOnlyForTheLineItWasChosenOn)
{
    ZNScene* s = scene(QStringLiteral("S"), 5);
    ZNFilmedLine* chosen = line(s, 10, 5, nullptr, QStringLiteral("One two three four five"));
    ZNFilmedLine* other = line(s, 20, 5, nullptr, QStringLiteral("Six seven eight nine ten"));
    ZNScriptEditController& edit = start();
    std::vector<quint64> proposed;
    // This sheet only notes the index it is offered and answers false at once, so both lines can
    // be tried one after the other in the same scene.
    edit.setSplitPointSheet([&](ZNFilmedLine*, quint64 index, std::function<void(bool)> done) {
        proposed.push_back(index);
        done(false);
    });
    // The chosen word is tied to this spoken line. The first call therefore proposes 3, while the
    // second, for the other line, must ignore it and fall back to the suggested 0.
    timeline.splitLine = chosen->currentlyDefaultSpokenLine();
    timeline.splitWord = 3;
    transport.time = 100.0; // the head on no word: the suggested point, 0
    edit.startSplitSelectedLineModeFor(chosen);
    edit.startSplitSelectedLineModeFor(other);
    EXPECT_EQ(proposed, (std::vector<quint64>{3, 0}));
}

// The lines run from 10 to 12 and from 13 to 14 s, so the merged one lasts 4 s. "Hello" fills 0 to
// 2 s, fractions 0 to 0.5, and "There" fills 3 to 4 s, fractions 0.75 to 1. The second between
// them belongs to no word.
TEST_F(LineSplitTest, MergedLinesShareTheirRangeAndLeaveTheGapSilent)
{
    ZNScene* s = scene(QStringLiteral("S"), 5);
    ZNCharacter* anna = character("Anna");
    ZNFilmedLine* a = line(s, 10, 2, anna, QStringLiteral("Hello"));
    ZNFilmedLine* b = line(s, 13, 1, anna, QStringLiteral("There"));
    ZNFilmedLine* lone = line(s, 20, 1, character("Bob"), QStringLiteral("Bye"));
    ZNScriptEditController& edit = start();
    selectInTree({lone});
    EXPECT_FALSE(edit.canMergeSelectedLine()) << "no later line of Bob";
    // One selected line is enough: the merge finds the next line of the same character itself.
    selectInTree({a});
    ASSERT_TRUE(edit.canMergeSelectedLine());
    edit.mergeSelectedLine();
    EXPECT_TRUE(b->isDeleted());
    EXPECT_DOUBLE_EQ(a->startTime(), 10);
    EXPECT_DOUBLE_EQ(a->end(), 14);
    ZNSpokenLine* merged = a->currentlyDefaultSpokenLine();
    EXPECT_EQ(merged->name(), QStringLiteral("Hello There"));
    const std::vector<ZNWord*> words = merged->sortedWordList();
    ASSERT_EQ(words.size(), 2u);
    EXPECT_NEAR(words[0]->normalStart().value_or(-1), 0.0, 1e-9);
    EXPECT_NEAR(words[0]->normalStart().value_or(0) + words[0]->normalDuration().value_or(0), 0.5, 1e-9);
    EXPECT_NEAR(words[1]->normalStart().value_or(-1), 0.75, 1e-9);
    EXPECT_NEAR(words[1]->normalStart().value_or(0) + words[1]->normalDuration().value_or(0), 1.0, 1e-9);
    // "Hello" has 5 characters and the merge puts one blank after it, so "There" begins at 6.
    EXPECT_EQ(words[1]->location(), 6);

    undoStep();
    // The merge deletes b but its pointer stays usable, and the undo brings the same object back.
    EXPECT_FALSE(b->isDeleted());
    EXPECT_EQ(a->currentlyDefaultSpokenLine()->name(), QStringLiteral("Hello"));
}

// Every word lies inside its line's text and the last one ends where the text ends.
void expectWordRangesValid(ZNSpokenLine* line)
{
    // Works on character positions in the text, unlike the fractions checked in the tests above. A
    // missing location or length counts as 0.
    const qsizetype size = line->scriptText().size();
    const std::vector<ZNWord*> words = line->sortedWordList();
    // Ends this helper before back() is called on an empty list; the calling test goes on.
    ASSERT_FALSE(words.empty());
    for (const ZNWord* w : words)
        EXPECT_LE(w->location().value_or(0) + w->length().value_or(0), size) << w->wordText().toStdString();
    EXPECT_EQ(words.back()->location().value_or(0) + words.back()->length().value_or(0), size);
}

// A line split and merged back is the line it was: the cut leaves no blank on either part, so
// the merge adds none twice.
TEST_F(LineSplitTest, SplittingAndMergingBackGivesTheSameText)
{
    defaults.setBool(QStringLiteral("zn_split_line_without_user_intervention"), true);
    ZNScene* s = scene(QStringLiteral("S"), 5);
    ZNCharacter* anna = character("Anna");
    const struct {
        const char* what;
        QString text;
        std::size_t cut; // the first word of the second line
        QString first, second;
    } cases[] = {
        {"after a comma", QStringLiteral("At the harbour, we waited for the night boat."), 3,
         QStringLiteral("At the harbour,"), QStringLiteral("we waited for the night boat.")},
        {"after a full stop", QStringLiteral("One two. three four five"), 2, QStringLiteral("One two."),
         QStringLiteral("three four five")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZNFilmedLine* l = line(s, 10, 5, anna, c.text);
        ZNScriptEditController& edit = start();
        ZNSpokenLine* master = l->currentlyDefaultSpokenLine();
        // The head is placed on the word where the punctuation suggests the cut too, so both point
        // to the same place: before "we" in the first text and before "three" in the second.
        transport.time = master->sortedWordList()[c.cut]->startTime() + 0.01;
        edit.startSplitSelectedLineModeFor(l);
        drainEvents();
        ASSERT_EQ(s->child().size(), 2u);
        ZNFilmedLine* next = s->sortedFilmedLine().back();
        EXPECT_EQ(master->scriptText().toStdString(), c.first.toStdString());
        EXPECT_EQ(next->currentlyDefaultSpokenLine()->scriptText().toStdString(), c.second.toStdString());
        // The text alone could be right while the words still pointed to their old places in it,
        // so the ranges are checked for both parts and again after the merge.
        expectWordRangesValid(master);
        expectWordRangesValid(next->currentlyDefaultSpokenLine());

        // Here both lines are selected, where MergedLinesShareTheirRangeAndLeaveTheGapSilent
        // selects only the first.
        selectInTree({l, next});
        ASSERT_TRUE(edit.canMergeSelectedLine());
        edit.mergeSelectedLine();
        drainEvents();
        ASSERT_EQ(s->child().size(), 1u);
        EXPECT_EQ(l->currentlyDefaultSpokenLine()->scriptText().toStdString(), c.text.toStdString());
        expectWordRangesValid(l->currentlyDefaultSpokenLine());
        ZNError error;
        ASSERT_TRUE(context()->deleteObject(l, &error));
        controller.reset();
    }
}

// The lines to merge must follow one another: a1 and a3 fail because a2 is left out, though the
// three together pass. a3 and b1 are neighbours but have different characters, and a scene or an
// empty list is refused as well.
TEST_F(LineSplitTest, OnlyAnUnbrokenRunOfOneCharacterMerges)
{
    ZNScene* s = scene(QStringLiteral("S"), 5);
    ZNCharacter* anna = character("Anna");
    ZNFilmedLine* a1 = line(s, 10, 1, anna);
    ZNFilmedLine* a2 = line(s, 12, 1, anna);
    ZNFilmedLine* a3 = line(s, 14, 1, anna);
    ZNFilmedLine* b1 = line(s, 16, 1, character("Bob"));
    ZNScriptEditController& edit = start();
    EXPECT_FALSE(edit.canMergeLines({}));
    EXPECT_FALSE(edit.canMergeLines({a1, a3})) << "a2 lies between";
    EXPECT_TRUE(edit.canMergeLines({a1, a2, a3}));
    EXPECT_FALSE(edit.canMergeLines({a3, b1}));
    EXPECT_FALSE(edit.canMergeLines({s, a1}));
}

} // namespace
} // namespace zn::test
