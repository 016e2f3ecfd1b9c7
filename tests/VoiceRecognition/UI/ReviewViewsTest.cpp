/*
 * Tests the review widgets on their own, without a controller or a document. Block rows, the
 * progress bar, the split sheet and the waveform preview are given small hand-made models. Their
 * output is then read back from labels, from delegates that record calls, or from pixels of a
 * rendered image. The models are shared pointers: several tests change a block or a script line
 * directly and then ask the widget to sync, lay out or render again. The preview tests share one
 * scale, 10 points per second, so an x position divided by 10 is a time in seconds.
 */
#include "Common/Timecode/ZNTimeCode.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "VoiceRecognition/UI/ZNAutoDetectionBlockViews.h"
#include "VoiceRecognition/UI/ZNAutoDetectionSheets.h"
#include "VoiceRecognition/UI/ZNAutoDetectionWaveFormPreviewView.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

namespace zn {
namespace {

std::shared_ptr<ZNTimeCodeOption> option25()
{
    return std::make_shared<ZNTimeCodeOption>(25.0f, false);
}

// Only the times are set. Such a block has no recognized text and no audio of its own, which is
// enough for layout and hit testing.
ZNAudioBlockRef block(double start, double end)
{
    auto b = std::make_shared<ZNWaveFormAudioBlockDescription>();
    b->start = start;
    b->end = end;
    return b;
}

// Keeps the calls in order, so one comparison of the joined list checks the kind, the number and
// the sequence of the reports.
struct Reports : ZNAutoDetectionBlockViewDelegate {
    QStringList calls;
    void autoDetectionBlockViewDidHover(ZNAutoDetectionBlockView*) override { calls << "hover"; }
    void autoDetectionBlockViewDidExit(ZNAutoDetectionBlockView*) override { calls << "exit"; }
    void autoDetectionBlockViewDidLeftClick(ZNAutoDetectionBlockView*) override { calls << "click"; }
    void autoDetectionBlockViewDidCommandLeftClick(ZNAutoDetectionBlockView*) override { calls << "command-click"; }
};

// Grabs the widget with its children. pixelColor counts device pixels, so the point matches widget
// coordinates at a device pixel ratio of 1.
QColor colorAt(QWidget& widget, QPoint point)
{
    return widget.grab().toImage().pixelColor(point);
}

// Compares within 0.02 per channel, about 5 of 255 steps, which absorbs rounding when colours are
// blended. Alpha is not compared.
void expectColor(const QColor& actual, const QColor& expected)
{
    EXPECT_NEAR(actual.redF(), expected.redF(), 0.02);
    EXPECT_NEAR(actual.greenF(), expected.greenF(), 0.02);
    EXPECT_NEAR(actual.blueF(), expected.blueF(), 0.02);
}

TEST(ReviewBlockViews, AudioRowShowsStartAndDurationOnlyWithATimeCode)
{
    ZNAutoDetectionAudioBlockView view;
    view.resize(400, 50);
    view.setAudioBlock(block(3725, 3729.5));
    EXPECT_EQ(view.durationLabel()->text(), "(Empty)") << "a block without a time code";
    // The time code given here stands at 0, yet the label shows the block's own start: 3725 s is 1
    // h 2 min 5 s, and 3729.5 - 3725 gives the 4.50 in brackets.
    view.setTimeCode(ZNTimeCode::timeCodeFromTime(option25(), 0));
    EXPECT_EQ(view.durationLabel()->text(), "01:02:05:00 (4.50)");
    EXPECT_FALSE(view.durationLabel()->font().bold());
    view.setViewState(kZNBlockViewStateSelected);
    view.syncDisplay();
    EXPECT_TRUE(view.durationLabel()->font().bold());

    // No connection: neither button, and the keyboard's toggle does nothing.
    EXPECT_TRUE(view.confirmButton()->isHidden());
    EXPECT_TRUE(view.deleteButton()->isHidden());
    EXPECT_FALSE(view.toggleConnection());
    EXPECT_EQ(view.playButton()->text(), "Play");
    view.setPlaying(true);
    EXPECT_EQ(view.playButton()->text(), "Stop");
}

TEST(ReviewBlockViews, ScriptRowShowsItsTextAndWritesTheChosenCharacter)
{
    auto node = std::make_shared<ZNAutoDetectionScriptNode>();
    node->characterName = "BOB";
    ZNAutoDetectionScriptBlockView view;
    view.resize(400, 50);
    view.setScriptNode(node);
    EXPECT_EQ(view.titleLabel()->text(), "(Empty)") << "no time code yet";
    view.setTimeCode(ZNTimeCode::timeCodeFromTime(option25(), 0));
    EXPECT_EQ(view.titleLabel()->text(), "* (Empty)") << "a line without text";
    // The view holds the same node, so the new text appears once syncDisplay reads it again.
    node->script = "Hello there";
    view.syncDisplay();
    EXPECT_EQ(view.titleLabel()->text(), "Hello there");
    EXPECT_EQ(view.toolTip(), "Hello there");

    QStringListModel characters({"ANNA", "BOB"});
    view.bindCharacters(&characters);
    EXPECT_EQ(view.characterPopup()->currentText(), "BOB");
    // Emitting the signal stands in for a user's choice; index 0 is ANNA, and the view writes that
    // name into the shared node.
    view.characterPopup()->activated(0);
    EXPECT_EQ(node->characterName, "ANNA");
}

TEST(ReviewBlockViews, ClicksAndHoverCountOnlyInTheActiveWindow)
{
    QWidget window;
    window.resize(400, 120);
    auto* view = new ZNAutoDetectionScriptBlockView(&window);
    view->setGeometry(0, 0, 400, 50);
    Reports reports;
    view->delegate = &reports;

    // QTest delivers the click straight to the widget even when the window is hidden, so the row
    // itself has to ignore it.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(reports.calls.isEmpty()) << "the window is not shown, let alone active";

    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, QPoint(20, 20));
    // Shift has no meaning of its own here: the click is reported as a plain one.
    QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, QPoint(20, 20));
    // The test's pointer may have entered the row on its way: only the clicks count here.
    reports.calls.removeAll("hover");
    EXPECT_EQ(reports.calls.join(','), "click,command-click,click");
    reports.calls.clear();
    // Enter and leave are sent directly, so the result does not depend on where the real pointer
    // is.
    QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(20, 20));
    QApplication::sendEvent(view, &enter);
    EXPECT_TRUE(view->isHovering());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view, &leave);
    EXPECT_FALSE(view->isHovering());
    EXPECT_EQ(reports.calls.join(','), "hover,exit");
}

TEST(ReviewBlockViews, RowsPaintTheirStateInTheirBox)
{
    ZNAutoDetectionScriptBlockView view;
    view.resize(300, 50);
    // Inside the box, clear of the label: the fill of each state.
    expectColor(colorAt(view, QPoint(8, 25)), QColor::fromRgbF(0.8f, 0.8f, 0.8f));
    view.setViewState(kZNBlockViewStateSelected);
    const QColor selected = colorAt(view, QPoint(8, 25));
    EXPECT_GT(selected.blueF(), selected.redF() + 0.1) << "blue at 0.2 over the background";
    // Outside the 5-point inset nothing is drawn.
    EXPECT_EQ(colorAt(view, QPoint(2, 25)), colorAt(view, QPoint(1, 1)));
}

TEST(ReviewProgressView, BarsFillTheirSharesFromTheLeft)
{
    ZNAutoDetectionProgressView view;
    view.resize(200, 10);
    expectColor(colorAt(view, QPoint(100, 5)), ZNAutoDetectionTheme::standardGrey());
    // With a total of 0 there is no share to compute, even though five nodes are already counted
    // as tentative.
    view.setTotalNumberOfScriptNodes(0);
    view.setNumberOfTantativeConnectedScriptNodes(5);
    // Total 0 draws grey only.
    expectColor(colorAt(view, QPoint(10, 5)), ZNAutoDetectionTheme::standardGrey());

    // The five tentative nodes set above still count. Each group is 5 of 10, or 100 of the 200
    // points: tentative fills 0 to 100 and confirmed follows it. The samples at 98 and 101 keep
    // clear of the seam.
    view.setTotalNumberOfScriptNodes(10);
    view.setNumberOfConfirmedConnectedScriptNodes(5);
    view.setNumberOfProposedConnectedScriptNodes(0);
    const QImage image = view.grab().toImage();
    for (int x : {1, 50, 98})
        expectColor(image.pixelColor(x, 5),
                    ZNAutoDetectionTheme::colorForConnectionStatus(kZNConnectionStatusTentative));
    for (int x : {101, 150, 198})
        expectColor(image.pixelColor(x, 5),
                    ZNAutoDetectionTheme::colorForConnectionStatus(kZNConnectionStatusConfirmed));
}

// The sheet makes one script per line of its text, read again when Done is tapped, so the edited
// text is what the completion receives. Rejecting the dialog, which is what QDialog does on
// Escape, runs the cancel callback.
TEST(ReviewSheets, SplitKeepsEmptyLinesAndCallsBack)
{
    ZNAutoDetectionScriptSplitWindowController sheet("one\n\nthree");
    EXPECT_EQ(sheet.scripts(), QStringList({"one", "", "three"}));
    QStringList got;
    bool cancelled = false;
    sheet.completion = [&](const QStringList& scripts) { got = scripts; };
    sheet.cancel = [&] { cancelled = true; };
    sheet.scriptTextView()->setPlainText("a\nb");
    sheet.didTapDone();
    EXPECT_EQ(got, QStringList({"a", "b"}));
    static_cast<QDialog&>(sheet).reject(); // Escape
    EXPECT_TRUE(cancelled);
}

// A square wave at a sixteenth of full scale: at gain 16 it spans the waveform area.
QByteArray steadyAudio(double seconds, qint16 level = 2048)
{
    QByteArray data(qsizetype(seconds * 16000) * 2, Qt::Uninitialized);
    // The sign flips with every sample, so any two neighbouring samples contain both extremes and
    // the drawn height does not depend on how many samples share a column.
    for (qsizetype i = 0; i < data.size() / 2; ++i)
        qToLittleEndian<qint16>(i % 2 ? level : qint16(-level), data.data() + 2 * i);
    return data;
}

// Stores the start and end as numbers at the time of the call. The block goes on changing while a
// drag continues, so a stored pointer would show only its latest times.
struct PreviewReports : ZNAutoDetectionWaveFormPreviewViewDelegate {
    std::vector<ZNAudioBlockRef> tapped;
    std::vector<std::pair<double, double>> adjusted;
    void autoDetectionWaveFormPreviewViewDidTapAudioBlock(const ZNAudioBlockRef& block) override
    {
        tapped.push_back(block);
    }
    void autoDetectionWaveFormPreviewViewDidAdjustAudioBlock(const ZNAudioBlockRef& block) override
    {
        adjusted.emplace_back(block->start, block->end);
    }
};

class ReviewPreview : public testing::Test {
protected:
    // 40 s of audio at the initial 10 points per second fill the width of 400 points exactly, so
    // every position in the audio is visible without scrolling.
    void SetUp() override
    {
        preview.resize(400, 100);
        preview.setWaveformData(steadyAudio(40));
        preview.setAudioBlockDescriptions({first, second});
        preview.delegate = &reports;
    }
    ZNAudioBlockRef first = block(2, 6); // 20 … 60 points at 10 points per second
    ZNAudioBlockRef second = block(10, 14); // 100 … 140
    ZNAutoDetectionWaveFormPreviewView preview;
    PreviewReports reports;
};

TEST_F(ReviewPreview, DrawsNothingWithoutAudio)
{
    ZNAutoDetectionWaveFormPreviewView empty;
    empty.resize(200, 60);
    QImage image(200, 60, QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    // DrawWindowBackground is left out of the flags; otherwise the widget's background would cover
    // the magenta and hide whether the widget itself painted anything.
    empty.render(&image, {}, {}, QWidget::DrawChildren);
    for (QPoint p : {QPoint(5, 5), QPoint(100, 30), QPoint(199, 59)})
        EXPECT_EQ(image.pixelColor(p), QColor(Qt::magenta)) << "not even the ruler";
}

TEST_F(ReviewPreview, PaintsRulerWaveformAndBlocks)
{
    EXPECT_EQ(preview.oneSecondInPoints(), 10) << "new audio resets the scale";
    QImage image(400, 100, QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    preview.render(&image);
    // x = 70 is 7 s, between the blocks at 2 to 6 s and 10 to 14 s, so no block tint mixes with
    // these colours. The ruler takes the top 16 points; the area from 16 to 100 has its middle at
    // 58.
    expectColor(image.pixelColor(70, 5), QColor::fromRgbF(0.9f, 0.9f, 0.9f)); // ruler band
    // The waveform spans the area below the ruler, 4 points inside; the middle line is green.
    expectColor(image.pixelColor(70, 16 + 8), QColor::fromRgbF(0.25f, 0.25f, 0.25f));
    expectColor(image.pixelColor(70, 16 + 2), Qt::white);
    expectColor(image.pixelColor(70, 58), Qt::green);
    // Inside a block without a connection: the generic colour at 0.3 over white.
    const QColor generic = ZNAutoDetectionTheme::colorForGenericAudioBlock();
    // Blending over white gives 0.3 * c + 0.7 * 1 for each channel. The sample at y = 98 lies in
    // the 4-point margin below the waveform, where only white and the block's tint can show.
    const QColor mixed =
        QColor::fromRgbF(0.3f * generic.redF() + 0.7f, 0.3f * generic.greenF() + 0.7f, 0.3f * generic.blueF() + 0.7f);
    expectColor(image.pixelColor(40, 98), mixed);
    // Proposed for automatic merging: the tentative colour.
    first->proposedForAuotmaticMerge = true;
    image.fill(Qt::magenta);
    preview.render(&image);
    const QColor tinted = image.pixelColor(40, 98);
    EXPECT_LT(tinted.blueF(), tinted.redF() - 0.1) << "yellowish";
}

// Repaints keep nothing of an earlier scale or of a block's earlier place.
TEST_F(ReviewPreview, ARepaintShowsTheNewScaleAndTheBlocksNewPlace)
{
    QImage image(400, 100, QImage::Format_ARGB32);
    // Reads y = 98, below the waveform, so a pixel that is not white means a block covers x. The
    // image is refilled each time, so nothing from an earlier render can pass for a new one.
    const auto blockTinted = [&](int x) {
        image.fill(Qt::magenta);
        preview.render(&image);
        return image.pixelColor(x, 98) != QColor(Qt::white);
    };
    EXPECT_TRUE(blockTinted(50));
    EXPECT_FALSE(blockTinted(80));
    // At 20 points per second x = 80 is 4 s, inside the block from 2 to 6 s; at the old scale it
    // was 8 s, outside it.
    preview.setOneSecondInPoints(20); // the first block: 40 … 120
    EXPECT_TRUE(blockTinted(80));
    first->start = 15; // 300 … 360 with its new end
    first->end = 18;
    // The times were changed directly on the block, so the items have to be laid out again. The
    // first block now covers 300 to 360, and x = 80 is free.
    preview.layoutAudioItemViews();
    EXPECT_FALSE(blockTinted(80));
    EXPECT_TRUE(blockTinted(330));
}

TEST_F(ReviewPreview, ClicksReportTheBlockStrictlyInside)
{
    preview.mouseDownAt({80, 50});
    preview.mouseUpAt({80, 50}); // 8 s: between the blocks
    EXPECT_TRUE(reports.tapped.empty());
    EXPECT_FALSE(preview.canSplitTime()) << "a click outside every item clears the selection";

    // x = 40 is 4.0 s, well inside the block from 2 to 6 s and away from its grips. The same click
    // reports the tap and selects both time and block.
    preview.mouseDownAt({40, 50});
    preview.mouseUpAt({40, 50});
    ASSERT_EQ(reports.tapped.size(), 1u);
    EXPECT_EQ(reports.tapped[0], first);
    EXPECT_TRUE(preview.canSplitTime());
    EXPECT_DOUBLE_EQ(preview.selectedTime(), 4.0);
    EXPECT_EQ(preview.selectedBlock(), first);

    // Exactly on a start: a grip, so no tap; and 2.0 s is not strictly inside anyway.
    reports.tapped.clear();
    preview.mouseDownAt({20, 50});
    EXPECT_EQ(preview.adjustMode(), ZNAutoDetectionReviewGeometry::AdjustStart);
    preview.mouseUpAt({20, 50});
    EXPECT_TRUE(reports.tapped.empty());
}

TEST_F(ReviewPreview, AGripDragMovesTheBlockAndStopsAtTheAudioEnd)
{
    preview.mouseDownAt({139, 50}); // 1 point inside the second block's end
    ASSERT_EQ(preview.adjustMode(), ZNAutoDetectionReviewGeometry::AdjustEnd);
    // The drag is relative to the press: 139 to 159 is 20 points or 2 s, so the end goes from 14
    // to 16 s. Taking the pointer's place as the end would give 15.9.
    preview.mouseDraggedTo({159, 50});
    EXPECT_DOUBLE_EQ(second->end, 16.0);
    // 761 points from the press would put the end at 90.1 s, so it is held at the length of the
    // audio.
    preview.mouseDraggedTo({900, 50});
    EXPECT_DOUBLE_EQ(second->end, 40.0) << "the audio is 40 s long";
    // QRect::right() is left + width - 1, hence the + 1 to get the edge at 40 s * 10 points.
    EXPECT_EQ(preview.itemViewForAudioBlock(second)->geometry().right() + 1, 400);
    preview.mouseUpAt({900, 50});
    // Two moves and a release make two reports in all.
    EXPECT_EQ(reports.adjusted.size(), 2u);
    EXPECT_TRUE(reports.tapped.empty()) << "the press began on a grip";

    preview.mouseDownAt({21, 50});
    // 521 points to the left would put the start at -50.1 s; it is held at 0.
    preview.mouseDraggedTo({-500, 50});
    EXPECT_DOUBLE_EQ(first->start, 0.0);
}

TEST_F(ReviewPreview, ARightClickSelectsItsTimeForSplitting)
{
    // x = 120 is 12 s, inside the second block, and nothing is selected yet, so the click sets the
    // time. The next one at 13 s finds a selection and leaves it alone.
    preview.contextMenuAt({120, 50});
    EXPECT_EQ(preview.audioBlockForContextMenu(), second);
    EXPECT_TRUE(preview.canSplitTime());
    EXPECT_DOUBLE_EQ(preview.selectedTime(), 12.0);
    // A shown selection stays where it was.
    preview.contextMenuAt({130, 50});
    EXPECT_DOUBLE_EQ(preview.selectedTime(), 12.0);
    preview.contextMenuAt({80, 50});
    EXPECT_EQ(preview.audioBlockForContextMenu(), nullptr);
    preview.clearSelection();
    EXPECT_FALSE(preview.canSplitTime());
}

TEST_F(ReviewPreview, HintHighlightsOneItem)
{
    preview.setHintBlock(second);
    EXPECT_FALSE(preview.itemViewForAudioBlock(first)->highlight());
    EXPECT_TRUE(preview.itemViewForAudioBlock(second)->highlight());
    // A null hint removes the highlight from the item that had it.
    preview.setHintBlock(nullptr);
    EXPECT_FALSE(preview.itemViewForAudioBlock(second)->highlight());
}

} // namespace
} // namespace zn
