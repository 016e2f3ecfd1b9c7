/*
 * Checks the review window's two lists, script lines and audio blocks, and the waveform strip that
 * shows the same blocks: time labels, row texts coming into sight, selection, hover hints, and the
 * merge, split, add and delete edits. Tests load blocks in media seconds and lines as text, act on
 * rows by index and compare the controller's data with the views, since an edit has to change
 * both. Edits shift the indices, so rows are fetched anew after them. Where a test changes the
 * project's frame rate or start, it does so before load.
 */
#include "ReviewWindowSupport.h"

#include "Common/Timecode/ZNTimeCode.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNProject.h"
#include "VoiceRecognition/UI/ZNAutoDetectionSheets.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace zn::test {
namespace {

using ReviewLists = ReviewWindowFixture;

// The strip's ruler reads the project's clock, as the blocks' labels do: at 23.976 fps with the
// project starting at 01:00:00:00 (3603.6 s on the clock), the tick labelled 01:00:20 stands where
// the block labelled 01:00:20:00 starts.
TEST_F(ReviewLists, TheStripsRulerReadsTheProjectsClockAsTheBlocksLabelsDo)
{
    ZNProject* project = document.project();
    ASSERT_TRUE(project);
    project->setMasterFrameRate(23.976f);
    project->setMasterDropFrames(false);
    const std::shared_ptr<ZNTimeCodeOption> clock = project->timeCodeOption();
    // The clock turns a timecode into real seconds. Without dropped frames an hour of timecode at
    // this rate lasts longer than 3600 seconds.
    const double start = clock->timeWithHours(1, 0, 0, 0, false);
    project->setMasterStartOffsetTime(start);
    // Less the project's start this is media time: 20 seconds of timecode are 480 frames, which
    // take about 20.02 seconds at 23.976 fps. A block placed at a plain 20 would not start on the
    // label.
    const double at20 = clock->timeWithHours(1, 0, 20, 0, false) - start;
    const double at40 = clock->timeWithHours(1, 0, 40, 0, false) - start;
    load({{at20, at20 + 2}, {at40, at40 + 2}}, {"One.", "Two."}, 60);
    ZNAutoDetectionWaveFormPreviewView* strip = window->waveFormView();
    ASSERT_TRUE(strip);
    const double scale = double(strip->oneSecondInPoints());
    // The range is given in points, 60 seconds at the strip's scale. A tick comes back as its
    // position in seconds and its label.
    const std::vector<std::pair<double, QString>> ticks = strip->rulerTicksIn(0, 60 * scale);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const double blockStart = controller->audioBlocks()[i]->start;
        const QString label = blockRow(i)->timeCode()->timeCodeString();
        EXPECT_EQ(label, i == 0 ? "01:00:20:00" : "01:00:40:00");
        // Tick labels have no frames field, so 01:00:20 has to match the start of 01:00:20:00. The
        // added colon makes the match end on a whole field.
        const auto tick =
            std::find_if(ticks.begin(), ticks.end(), [&](const auto& t) { return label.startsWith(t.second + ":"); });
        ASSERT_NE(tick, ticks.end());
        // Both positions are compared in points, and half a point is allowed for rounding.
        EXPECT_NEAR(tick->first * scale, blockStart * scale, 0.5);
    }
}

// A selected, linked block shows three buttons; at the window's opening size its timecode and
// length still show whole beside them.
TEST_F(ReviewLists, ALinkedBlocksTimeIsNotCutByItsButtons)
{
    load({{1.05, 2.34}}, {"One."}, 3);
    window->resize(1100, 760);
    link(0, 0, ZNAutoDetectionConnection::kStatusTentative);
    // Selecting comes after linking, because the row needs both to show its full set of buttons,
    // the tightest case for the label.
    window->autoDetectionBlockViewDidLeftClick(blockRow(0));
    drainEvents();
    const QLabel* label = blockRow(0)->durationLabel();
    ASSERT_TRUE(label->isVisible());
    // The size hint is the width the whole text needs, so a narrower label would be cut.
    EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
}

// Rows get their labels when they come into sight: by the scroll bar, by a larger window, or
// when a merge brings a row up.
TEST_F(ReviewLists, RowsScrolledOrResizedIntoSightShowTheirText)
{
    std::vector<Block> blocks;
    QStringList lines;
    for (int i = 0; i < 60; ++i) {
        // Block i starts at 3i + 1 seconds: block 41 starts at 124, which is 00:02:04:00, and the
        // last one ends at 179, within the 200 given to load.
        blocks.push_back({i * 3.0 + 1, i * 3.0 + 2});
        lines << QStringLiteral("Line %1.").arg(i);
    }
    load(blocks, lines, 200);
    // A row without a label, or with a hidden one, gives an empty string. A row that was not
    // filled in time therefore fails the comparison and does not crash the test.
    const auto shownText = [](QWidget* row) {
        const QLabel* label = row->findChild<QLabel*>();
        return label && label->isVisible() ? label->text() : QString();
    };
    EXPECT_EQ(shownText(lineRow(0)), "Line 0.");
    EXPECT_TRUE(shownText(blockRow(0)).startsWith("00:00:01:00"));

    window->scriptScrollView()->verticalScrollBar()->setValue(55 * 50);
    window->audioBlockScrollView()->verticalScrollBar()->setValue(40 * 50);
    drainEvents();
    EXPECT_EQ(shownText(lineRow(56)), "Line 56.");
    EXPECT_TRUE(shownText(blockRow(41)).startsWith("00:02:04:00")) << shownText(blockRow(41)).toStdString();

    // Back to the top first, so that it is the larger window and not the scrolling that uncovers
    // the lower rows.
    window->scriptScrollView()->verticalScrollBar()->setValue(0);
    window->resize(1000, 1000);
    drainEvents();
    // Counts the rows that fit whole: a height of 620 would give 12, and the last of them is row
    // 11.
    const int inSight = window->scriptScrollView()->viewport()->height() / 50;
    EXPECT_EQ(shownText(lineRow(size_t(inSight - 1))), QStringLiteral("Line %1.").arg(inSight - 1));
}

// One case: the project's start in seconds, the label expected for a block at 9 seconds, and the
// player's clock expected at media time 0.
struct ProjectStart {
    const char* name;
    double seconds;
    const char* blockStart;
    const char* clock;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside the struct.
// Without it a failure would show the struct's bytes.
void PrintTo(const ProjectStart& start, std::ostream* out)
{
    *out << start.name;
}

class ReviewTimes : public ReviewWindowFixture, public ::testing::WithParamInterface<ProjectStart> { };

// Block starts and the player's clock show project time: where the media's time 0 plays on the
// project's time line, not the media's own seconds.
TEST_P(ReviewTimes, ShowTheProjectsTimeLine)
{
    // Set before loading, so that the labels are made with this start.
    document.project()->setMasterStartOffsetTime(GetParam().seconds);
    load({{9.0, 10.5}}, {"One."}, 12);
    // The label is start plus block time, then the length: 3570 + 9 = 3579 seconds is 00:59:39:00,
    // and 10.5 - 9 gives 1.50.
    EXPECT_EQ(blockRow(0)->durationLabel()->text().toStdString(), std::string(GetParam().blockStart) + " (1.50)");
    EXPECT_EQ(window->timeCodeLabel()->text().toStdString(), GetParam().clock);
}

// The last case starts at 59 minutes 30 seconds, where the hour must still read 00.
INSTANTIATE_TEST_SUITE_P(ProjectStarts, ReviewTimes,
                         ::testing::Values(ProjectStart{"AtZero", 0.0, "00:00:09:00", "00:00:00:00"},
                                           ProjectStart{"AtTenHours", 36000.0, "10:00:09:00", "10:00:00:00"},
                                           ProjectStart{"JustBeforeOneHour", 3570.0, "00:59:39:00", "00:59:30:00"}),
                         [](const ::testing::TestParamInfo<ProjectStart>& param) {
                             // Becomes part of the test's name, so the case names may hold only
                             // letters, digits and underscores.
                             return std::string(param.param.name);
                         });

TEST_F(ReviewLists, MergesOnlyConsecutiveLinesAndSkipsEmptyTexts)
{
    load({{1, 2}}, {"One.", "  ", "Three.", "Four.", "Five."});
    window->autoDetectionBlockViewDidLeftClick(lineRow(0));
    window->autoDetectionBlockViewDidCommandLeftClick(lineRow(2));
    EXPECT_FALSE(window->autoDetectionScriptBlockViewCanMerge(lineRow(0))) << "row 1 between them is not selected";
    window->autoDetectionBlockViewDidCommandLeftClick(lineRow(1));
    ASSERT_TRUE(window->autoDetectionScriptBlockViewCanMerge(lineRow(0)));
    window->autoDetectionScriptBlockViewDidTapMerge(lineRow(0));
    EXPECT_EQ(lineTexts(), QStringList({"One. Three.", "Four.", "Five."})) << "the blank line leaves no double space";
    // Three rows became one, so 5 - 2 = 3 are left, and the views must follow the data.
    EXPECT_EQ(window->scriptNodeViews().size(), 3u);
    // The merged row stays selected, and its view must belong to the line that is now first.
    ASSERT_EQ(window->selectedScriptNodeViews().size(), 1u);
    EXPECT_EQ(window->selectedScriptNodeViews()[0]->scriptNode(), controller->scriptNodes()[0]);
    EXPECT_EQ(controller->scriptNodes()[2]->index, 2) << "renumbered";
    EXPECT_EQ(lineRow(1)->geometry().top(), 50) << "laid out again";

    // One line alone cannot be merged.
    window->autoDetectionBlockViewDidLeftClick(lineRow(2));
    EXPECT_FALSE(window->autoDetectionScriptBlockViewCanMerge(lineRow(2)));
}

TEST_F(ReviewLists, ClickAndCommandClickSelectEachListOnItsOwn)
{
    load({{1, 2}, {3, 4}}, {"One.", "Two.", "Three."});
    window->autoDetectionBlockViewDidLeftClick(lineRow(1));
    // A second plain click on the same row must not toggle it off; only a command click does that.
    window->autoDetectionBlockViewDidLeftClick(lineRow(1));
    EXPECT_EQ(selectedLineRows(), std::vector<size_t>({1})) << "a plain click keeps the row selected";
    window->autoDetectionBlockViewDidCommandLeftClick(lineRow(2));
    EXPECT_EQ(selectedLineRows(), std::vector<size_t>({1, 2}));
    window->autoDetectionBlockViewDidCommandLeftClick(lineRow(1));
    EXPECT_EQ(selectedLineRows(), std::vector<size_t>({2}));
    EXPECT_EQ(window->selectionIndexOfScriptNode(), 1u) << "focused also when just deselected";

    window->autoDetectionBlockViewDidLeftClick(blockRow(0));
    EXPECT_EQ(selectedBlockRows(), std::vector<size_t>({0}));
    EXPECT_EQ(selectedLineRows(), std::vector<size_t>({2})) << "the other list keeps its selection";
    // Each list has its own focus index as well as its own selection.
    EXPECT_EQ(window->selectionIndexOfAudioNode(), 0u);
}

TEST_F(ReviewLists, SplittingALineKeepsItsCharacterAndEmptyLines)
{
    load({{1, 2}}, {"One.", "Two and three.", "Four."});
    // Set on the line before splitting, to see that the pieces inherit it.
    controller->scriptNodes()[1]->onScreenNote = QStringLiteral("sign");
    // A single piece is no split, even when it is empty: the row stays in place, so the next call
    // can split the same row 1.
    window->splitScriptBlockView(lineRow(1), {""});
    EXPECT_EQ(lineTexts(), QStringList({"One.", "", "Four."})) << "one line only replaces the text";

    // Three pieces for one line turn 3 lines into 5. The empty piece in the middle gets a row of
    // its own, unlike when lines are added.
    window->splitScriptBlockView(lineRow(1), {"Two", "", "and three."});
    EXPECT_EQ(lineTexts(), QStringList({"One.", "Two", "", "and three.", "Four."}));
    // Rows 1 to 3 are the pieces. The character's name is not set in this test, so it comes with
    // the loaded lines.
    for (size_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(controller->scriptNodes()[i]->characterName, "ANNA");
        EXPECT_EQ(controller->scriptNodes()[i]->onScreenNote, "sign");
        EXPECT_EQ(controller->scriptNodes()[i]->index, qint64(i));
        // Views and lines must stay in the same order, or a later click would act on the wrong
        // line.
        EXPECT_EQ(lineRow(i)->scriptNode(), controller->scriptNodes()[i]);
    }
}

TEST_F(ReviewLists, AddingLinesPutsThemBeforeTheRowInTheirOrder)
{
    load({{1, 2}}, {"One.", "Two."});
    window->addBeforeScriptBlockView(lineRow(1), {"New A", "", "New B"});
    // The empty entry is left out, so two lines go in before the old row 1, which moves to row 3.
    EXPECT_EQ(lineTexts(), QStringList({"One.", "New A", "New B", "Two."}));
    EXPECT_EQ(window->scriptNodeViews().size(), 4u);
    EXPECT_EQ(lineRow(1)->scriptNode()->script, "New A");
    // Nothing but an empty text adds no line at all, so the count stays at 4.
    window->addBeforeScriptBlockView(lineRow(0), {""});
    EXPECT_EQ(controller->scriptNodes().size(), 4u);

    // Through the sheet: the row's add command opens it empty.
    window->autoDetectionScriptBlockViewDidTapAdd(lineRow(0));
    ASSERT_NE(window->scriptSplitWindowController(), nullptr);
    EXPECT_TRUE(window->scriptSplitWindowController()->scriptTextView()->toPlainText().isEmpty());
    window->scriptSplitWindowController()->scriptTextView()->setPlainText("First");
    // Done hands the typed text over, and it goes in before row 0, the row whose command opened
    // the sheet.
    window->scriptSplitWindowController()->didTapDone();
    EXPECT_EQ(lineTexts().first(), "First");
}

TEST_F(ReviewLists, SplittingABlockAtOneAndAHalfSeconds)
{
    load({{2, 5, "before"}, {10, 14, "whole text"}, {20, 22}}, {"One."});
    const ZNAudioBlockRef block = controller->audioBlocks()[1];
    // The time counts from the block's own start: 10 + 1.5 puts the cut at 11.5.
    window->splitAudioBlock(block, 1.5);
    EXPECT_EQ(blockSpans(), "2-5 10-11.5 11.5-14 20-22");
    // The first half is still the same object with its text and id. The second half is a new block
    // with an id of its own and no text.
    EXPECT_EQ(controller->audioBlocks()[1], block);
    EXPECT_EQ(block->recognizedText, "whole text");
    EXPECT_TRUE(controller->audioBlocks()[2]->recognizedText.isEmpty());
    EXPECT_NE(controller->audioBlocks()[2]->uuid, block->uuid);
    ASSERT_EQ(window->audioBlockViews().size(), 4u);
    EXPECT_EQ(blockRow(2)->audioBlock(), controller->audioBlocks()[2]);
    EXPECT_EQ(window->waveFormView()->audioItemViews().size(), 4u) << "the preview shows the new block";
}

TEST_F(ReviewLists, MergingAndDeletingBlocks)
{
    load({{1, 2, "a"}, {3, 4}, {5, 6, "c"}, {8, 9}}, {"One."});
    window->autoDetectionBlockViewDidLeftClick(blockRow(0));
    window->autoDetectionBlockViewDidCommandLeftClick(blockRow(2));
    // Blocks 0 and 2 are selected but block 1 between them is not, so there is no unbroken run to
    // merge.
    EXPECT_FALSE(window->autoDetectionAudioBlockViewCanMerge(blockRow(0)));
    window->autoDetectionBlockViewDidCommandLeftClick(blockRow(1));
    ASSERT_TRUE(window->autoDetectionAudioBlockViewCanMerge(blockRow(0)));
    window->autoDetectionAudioBlockViewDidTapMerge(blockRow(0));
    // The merged block reaches from the first start to the last end and takes in the gaps 2-3 and
    // 4-5. The block without text adds no extra space.
    EXPECT_EQ(blockSpans(), "1-6 8-9");
    EXPECT_EQ(controller->audioBlocks()[0]->recognizedText, "a c");
    EXPECT_TRUE(controller->audioBlocks()[0]->modified);
    // After the merge row 1 is the block 8-9, which was row 3 before.
    window->autoDetectionAudioBlockViewDidTapDelete(blockRow(1));
    EXPECT_EQ(blockSpans(), "1-6");
    EXPECT_EQ(window->audioBlockViews().size(), 1u);
}

TEST_F(ReviewLists, HoverHintsTheLinkedBlock)
{
    load({{1, 2}, {3, 4}}, {"One.", "Two."});
    link(1, 0, ZNAutoDetectionConnection::kStatusTentative);
    // Block 0 has no link: a hovered block is hinted itself, linked or not.
    window->autoDetectionBlockViewDidHover(blockRow(0));
    EXPECT_EQ(window->waveFormView()->hintBlock(), controller->audioBlocks()[0]);
    window->autoDetectionBlockViewDidExit(blockRow(0));
    EXPECT_EQ(window->waveFormView()->hintBlock(), nullptr);
    window->autoDetectionBlockViewDidHover(lineRow(0));
    EXPECT_EQ(window->waveFormView()->hintBlock(), controller->audioBlocks()[1]);
    window->autoDetectionBlockViewDidHover(lineRow(1));
    EXPECT_EQ(window->waveFormView()->hintBlock(), nullptr) << "a line without a link clears the hint";
}

} // namespace
} // namespace zn::test
