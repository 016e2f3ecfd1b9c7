/*
 * Turns tab-separated text into lines of a scene, first through the controller's string and
 * clipboard entry points, then through the advanced paste sheet. A column before the tab names the
 * character and the rest is the dialogue. The play head places new lines, while replacing reuses
 * existing lines from a given row on. The checks cover times, cast, selection, alerts and undo,
 * with the event loop run before alerts or a paste made from the clipboard are read.
 */
#include "ScriptEditTestSupport.h"

#include "ScriptEditor/Paste/ZNAdvancedPasteWindowController.h"

#include <QClipboard>
#include <QGuiApplication>

namespace zn::test {
namespace {

using TextPasteTest = ScriptEditTest;

TEST_F(TextPasteTest, RowsFollowEachOtherFromThePlayHead)
{
    ZNScene* s = scene(QStringLiteral("S"), 5);
    ZNScriptEditController& edit = start();
    selectInTree({s});
    timeline.head = 10;
    // Five rows make four lines, because the empty row is skipped. A row may lack its dialogue
    // (Bob) or its name (the leading tab) and still count.
    const std::vector<ZNFilmedLine*> lines = edit.pasteFromString(QStringLiteral(
        "Anna\tHello there.\n\nBob\t\n\tJust words, nobody's.\nAnna\tabcdefghij abcdefghij abcdefghij abcdefghij\n"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_DOUBLE_EQ(lines[0]->startTime(), 10);
    // 0.005 s per letter, at least 0.1 s: the short rows take the floor, forty letters 0.2 s.
    const double durations[] = {0.1, 0.1, 0.1, 0.2};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        if (i > 0) {
            // Each row starts 0.75 s after the one before it ends, so with the durations above the
            // starts are 10, 10.85, 11.70 and 12.55.
            EXPECT_NEAR(lines[i]->startTime(), lines[i - 1]->end() + 0.75, 1e-9);
        }
        EXPECT_NEAR(lines[i]->durationTime(), durations[i], 1e-9);
    }
    EXPECT_EQ(lines[0]->character()->name(), QStringLiteral("Anna"));
    EXPECT_EQ(lines[1]->scriptText(), QStringLiteral("*")) << "a name without dialogue";
    EXPECT_EQ(lines[2]->character(), nullptr);
    EXPECT_EQ(s->characterOption().size(), 2u) << "Anna and Bob join the cast";

    // The lines and the cast entries they brought must go in the same undo step.
    undoStep();
    EXPECT_TRUE(s->child().empty());
    EXPECT_TRUE(s->characterOption().empty());
}

TEST_F(TextPasteTest, ARefusedTextChangesNothingAndSaysWhy)
{
    ZNScene* s = scene(QStringLiteral("S"), 5);
    ZNScriptEditController& edit = start();
    selectInTree({s});
    // One row with three columns is enough to refuse the whole text: no line comes back and none
    // is added.
    EXPECT_TRUE(edit.pasteFromString(QStringLiteral("Anna\tHello\tthird column\n")).empty());
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Cannot paste lines"));
    EXPECT_TRUE(s->child().empty());
}

TEST_F(TextPasteTest, ReplacingFromARowRewritesTheShownLinesAndAppendsTheRest)
{
    ZNScene* s = scene(QStringLiteral("S"), 5);
    std::vector<ZNFilmedLine*> existing;
    for (int i = 0; i < 4; ++i)
        existing.push_back(line(s, 10 + 3 * i, 2, nullptr, QStringLiteral("Old %1").arg(i)));
    ZNScriptEditController& edit = start();
    selectInTree({s});
    // Row 2 counts from zero, so the first two texts go into the third and fourth lines and the
    // other three become new lines: 4 + 3 = 7 children.
    const std::vector<ZNFilmedLine*> lines =
        edit.replaceFromString(QStringLiteral("Zed\tNew A\nZed\tNew B\nNew C\nNew D\nNew E\n"), nullptr, s, 2);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], existing[2]);
    EXPECT_EQ(lines[1], existing[3]);
    EXPECT_EQ(existing[1]->scriptText(), QStringLiteral("Old 1"));
    EXPECT_EQ(existing[2]->scriptText(), QStringLiteral("New A"));
    EXPECT_EQ(existing[3]->scriptText(), QStringLiteral("New B"));
    EXPECT_EQ(existing[2]->character(), nullptr) << "the character column is not used for existing lines";
    // New lines follow the last rewritten line, with the same 0.75 s gap as in a plain paste.
    EXPECT_NEAR(lines[2]->startTime(), existing[3]->end() + 0.75, 1e-9);
    EXPECT_EQ(s->child().size(), 7u);
}

TEST_F(TextPasteTest, APlainPasteGoesThroughTheClipboard)
{
    ZNScene* s = scene(QStringLiteral("S"), 5);
    ZNScriptEditController& edit = start();
    selectInTree({s});
    QGuiApplication::clipboard()->setText(QStringLiteral("One line\nAnother line"));
    ASSERT_TRUE(edit.canPaste());
    edit.paste();
    drainEvents();
    EXPECT_EQ(s->child().size(), 2u);
    // The pasted lines become the selection, replacing the scene that was selected before.
    EXPECT_EQ(edit.currentlySelectedNodes().size(), 2u);
}

TEST_F(TextPasteTest, AdvancedPasteNeedsAScene)
{
    ZNScriptEditController& edit = start();
    // The text itself could be pasted, so only the absence of a scene can cause the alert, and no
    // sheet may be made.
    QGuiApplication::clipboard()->setText(QStringLiteral("Anna\tHello"));
    edit.advancedPaste();
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Cannot paste"));
    EXPECT_EQ(edit.advancedPasteSheetController(), nullptr);
}

// The sheet previews, the controller pastes what was previewed with the sheet's choices, in one
// undo step; cancelling changes nothing.
TEST_F(TextPasteTest, AdvancedPastePastesThePreviewedTextWithTheSheetsChoices)
{
    ZNScene* s = scene(QStringLiteral("S"), 5);
    ZNFilmedLine* existing = line(s, 6, 2, nullptr, QStringLiteral("Old words"));
    ZNScriptEditController& edit = start();
    selectInTree({s});
    timeline.head = 10;
    QGuiApplication::clipboard()->setText(QStringLiteral("Anna\tHello there. How are you today?\nBob\tFine."));
    ASSERT_TRUE(edit.canDoAdvancedPaste());

    edit.advancedPaste();
    ZNAdvancedPasteWindowController* sheet = edit.advancedPasteSheetController();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    // The cancelled round comes first, so that the scene still holds just its one old line when
    // the real paste begins.
    sheet->cancelPaste();
    drainEvents();
    EXPECT_EQ(s->child().size(), 1u);

    edit.advancedPaste();
    ASSERT_EQ(edit.advancedPasteSheetController(), sheet) << "one sheet, prepared again";
    ASSERT_TRUE(sheet->splitSentencesEnabled());
    sheet->setShouldSplitSentences(true);
    sheet->setReplacingMode(false);
    // The clipboard changes after the preview was made. If confirming read it again, the results
    // below would show this text instead of Anna's and Bob's.
    QGuiApplication::clipboard()->setText(QStringLiteral("Changed\tmeanwhile"));
    sheet->confirmPaste();
    drainEvents();
    std::vector<ZNFilmedLine*> pasted;
    // The old line starts at 6, ahead of the pasted ones. Leaving it out keeps the new lines in
    // time order for the indexed checks.
    for (ZNFilmedLine* l : s->sortedFilmedLine())
        if (l != existing)
            pasted.push_back(l);
    ASSERT_EQ(pasted.size(), 3u) << "Anna's two sentences make two lines";
    EXPECT_EQ(pasted[0]->character()->name(), QStringLiteral("Anna"));
    EXPECT_EQ(pasted[1]->character()->name(), QStringLiteral("Anna"));
    EXPECT_EQ(pasted[2]->scriptText(), QStringLiteral("Fine."));
    EXPECT_DOUBLE_EQ(pasted[0]->startTime(), 10);
    // The whole vector is compared, so the selection must hold the three new lines in time order
    // and leave out the old one.
    EXPECT_EQ(edit.currentlySelectedNodes(), pasted);

    undoStep();
    EXPECT_EQ(s->child().size(), 1u);
    EXPECT_EQ(existing->scriptText(), QStringLiteral("Old words"));
}

TEST_F(TextPasteTest, AdvancedPasteInReplacingModeRewritesFromThePastingRow)
{
    ZNScene* s = scene(QStringLiteral("S"), 5);
    ZNFilmedLine* first = line(s, 6, 2, nullptr, QStringLiteral("Old one"));
    ZNFilmedLine* second = line(s, 9, 2, nullptr, QStringLiteral("Old two"));
    ZNScriptEditController& edit = start();
    selectInTree({s});
    timeline.head = 0;
    QGuiApplication::clipboard()->setText(QStringLiteral("New one\nNew two"));
    edit.advancedPaste();
    ZNAdvancedPasteWindowController* sheet = edit.advancedPasteSheetController();
    ASSERT_NE(sheet, nullptr);
    sheet->setReplacingMode(true);
    // With the head at 0, before both lines, the sheet settles on the first row. Two texts then
    // rewrite two lines and none is added.
    ASSERT_EQ(sheet->pastingRow(), 0u);
    sheet->confirmPaste();
    drainEvents();
    EXPECT_EQ(s->child().size(), 2u);
    EXPECT_EQ(first->scriptText(), QStringLiteral("New one"));
    EXPECT_EQ(second->scriptText(), QStringLiteral("New two"));
}

} // namespace
} // namespace zn::test
