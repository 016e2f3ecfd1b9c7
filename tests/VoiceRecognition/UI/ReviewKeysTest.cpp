/*
 * Drives the review window with keys, slider moves and commands, and checks the selection, blocks,
 * lines and links that result. A test loads blocks and script lines through the fixture, acts on
 * the window, and reads the outcome from the controller, the widgets or the stored progress. Block
 * spans are in seconds, and the zoom is the number of points one second takes. Some effects come
 * only once the event loop has run, so drainEvents or runUntil stands between such an act and its
 * check.
 */
#include "ReviewWindowSupport.h"

#include "Models/ZNDetectionProgress.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "VoiceRecognition/UI/ZNAutoDetectionSheets.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>

namespace zn::test {
namespace {

using ReviewKeys = ReviewWindowFixture;

// Sends a key to the window; answers whether the window kept it.
bool press(QWidget& window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    // sendEvent delivers at once, without the event queue, so the accepted flag is final when it
    // returns.
    QApplication::sendEvent(&window, &event);
    return event.isAccepted();
}

TEST_F(ReviewKeys, ArrowsWalkTheListsAndCommandExtends)
{
    load({{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}}, {"One.", "Two."});
    EXPECT_TRUE(press(*window, Qt::Key_Up));
    EXPECT_EQ(selectedLineRows(), std::vector<size_t>({0})) << "up with nothing focused takes the first";
    press(*window, Qt::Key_Down);
    press(*window, Qt::Key_Down);
    EXPECT_EQ(selectedLineRows(), std::vector<size_t>({1})) << "down on the last keeps the last";

    press(*window, Qt::Key_Right);
    press(*window, Qt::Key_Right);
    EXPECT_EQ(selectedBlockRows(), std::vector<size_t>({1}));
    // Starts from row 1 alone; three presses add rows 2, 3 and 4.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(press(*window, Qt::Key_Right, Qt::ControlModifier));
    EXPECT_EQ(selectedBlockRows(), std::vector<size_t>({1, 2, 3, 4}));
    // Going back with the modifier takes the last row off, so 1 to 4 becomes 1 to 3; it does not
    // add row 0.
    press(*window, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(selectedBlockRows(), std::vector<size_t>({1, 2, 3}));
    EXPECT_EQ(selectedLineRows(), std::vector<size_t>({1})) << "the lists walk apart";

    // Keypad arrows are arrows: from the focused row 3 back to 2, alone.
    press(*window, Qt::Key_Left, Qt::KeypadModifier);
    EXPECT_EQ(selectedBlockRows(), std::vector<size_t>({2}));
}

TEST_F(ReviewKeys, CommandDownWithNothingFocusedTakesTheFirstLineOnly)
{
    load({{1, 2}}, {"One.", "Two.", "Three."});
    // An extending key needs a row to start from. Without one it acts as the plain key and takes
    // row 0, not a range.
    press(*window, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(selectedLineRows(), std::vector<size_t>({0}));
}

TEST_F(ReviewKeys, KeysTheAssistantDoesNotUseGoOn)
{
    load({{1, 2}, {3, 4}}, {"One.", "Two."});
    // An arrow with one of these modifiers must be passed on and also leave both selections empty,
    // which is checked after the loop.
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::KeyboardModifiers(Qt::AltModifier),
          Qt::KeyboardModifiers(Qt::MetaModifier), Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier)}) {
        SCOPED_TRACE(int(modifiers));
        EXPECT_FALSE(press(*window, Qt::Key_Down, modifiers));
        EXPECT_FALSE(press(*window, Qt::Key_Right, modifiers));
    }
    EXPECT_TRUE(selectedLineRows().empty());
    EXPECT_TRUE(selectedBlockRows().empty());
    EXPECT_FALSE(press(*window, Qt::Key_Space)) << "no block focused";
    EXPECT_FALSE(press(*window, Qt::Key_Return));
    EXPECT_FALSE(press(*window, Qt::Key_M));
    EXPECT_FALSE(press(*window, Qt::Key_Q));
    // Return without a block still brings the figure up to date.
    controller->scriptNodes().clear();
    // A text the window would not write itself, so its change shows that Return refreshed the
    // field.
    window->connectionProgressTextField()->setText("stale");
    press(*window, Qt::Key_Return);
    drainEvents();
    EXPECT_EQ(window->connectionProgressTextField()->text(), "0.0%");

    // M with a block that cannot merge (one selected) goes on.
    press(*window, Qt::Key_Right);
    EXPECT_FALSE(press(*window, Qt::Key_M));
    EXPECT_FALSE(press(*window, Qt::Key_M, Qt::ShiftModifier));
}

TEST_F(ReviewKeys, LettersMergeAddAndSplit)
{
    load({{1, 2}, {3, 4}, {6, 7}}, {"One.", "Two.", "Three."});
    // Right takes row 0, and the extending Right adds row 1, giving the two blocks to merge.
    press(*window, Qt::Key_Right);
    press(*window, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_TRUE(press(*window, Qt::Key_M));
    // The merged block runs from the first start to the last end, taking in the gap: 1-2 and 3-4
    // become 1-4.
    EXPECT_EQ(blockSpans(), "1-4 6-7");

    press(*window, Qt::Key_Down);
    press(*window, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_TRUE(press(*window, Qt::Key_C));
    // The texts are joined with a space, in the order of the rows.
    EXPECT_EQ(lineTexts(), QStringList({"One. Two.", "Three."}));

    press(*window, Qt::Key_Up); // the merged line
    EXPECT_TRUE(press(*window, Qt::Key_S));
    ASSERT_NE(window->scriptSplitWindowController(), nullptr);
    // Each line of this text becomes a script line of its own, which undoes the merge above.
    window->scriptSplitWindowController()->scriptTextView()->setPlainText("One.\nTwo.");
    window->scriptSplitWindowController()->didTapDone();
    EXPECT_EQ(lineTexts(), QStringList({"One.", "Two.", "Three."}));
}

TEST_F(ReviewKeys, ReturnConfirmsTheFocusedBlocksLink)
{
    load({{1, 2}, {3, 4}}, {"One.", "Two."});
    // The first number is the block's row, the second the line's. The link starts as tentative, so
    // the confirmed status can only come from the key.
    const ZNConnectionRef connection = link(1, 1, ZNAutoDetectionConnection::kStatusTentative);
    // The first press takes row 0, the second row 1, the block with the link.
    press(*window, Qt::Key_Right);
    press(*window, Qt::Key_Right);
    EXPECT_TRUE(press(*window, Qt::Key_Return));
    EXPECT_EQ(connection->status, ZNAutoDetectionConnection::kStatusConfirmed);
    // Selected, with a link: confirm is still first.
    EXPECT_TRUE(press(*window, Qt::Key_Enter));
    // A second confirm leaves the status as it is; the key does not toggle it.
    EXPECT_EQ(connection->status, ZNAutoDetectionConnection::kStatusConfirmed);
}

TEST_F(ReviewKeys, ZoomStopsAtItsLimitsAndTheSliderSavesOnRelease)
{
    load({{1, 2}}, {"One."}, 3600);
    EXPECT_EQ(window->timelineScaleSlider()->minimum(), 1) << "an hour never fits: the smallest fit is 1";
    EXPECT_EQ(window->timelineScaleSlider()->maximum(), 300);
    // A known start makes the result easy to follow: 10 times 100 is 1000, which is cut to 300.
    controller->setOneSecondInPoints(10);
    window->changeOneSecondInPointsWithScale(100);
    EXPECT_EQ(controller->oneSecondInPoints(), 300);
    EXPECT_EQ(window->waveFormView()->oneSecondInPoints(), 300);
    // Here 10 times 0.01 is 0.1, which is raised to 5. This lower limit is not the slider's
    // minimum, which is 1 in this test.
    controller->setOneSecondInPoints(10);
    window->changeOneSecondInPointsWithScale(0.01);
    EXPECT_EQ(controller->oneSecondInPoints(), 5);

    // Reads the zoom from the stored progress, not from the controller, so it shows what has been
    // saved. It is empty while no progress is stored.
    auto storedZoom = [this]() -> std::optional<double> {
        const auto progress = document.managedObjectContext()->fetch<ZNDetectionProgress>();
        return progress.empty() ? std::nullopt : progress.front()->waveFormZoomLevel();
    };
    window->timelineScaleSlider()->setValue(40); // dragging
    // Lets waiting events run, so that a save set off by the drag would show in the next check.
    drainEvents(10);
    EXPECT_NE(storedZoom(), 40.0);
    EXPECT_EQ(window->waveFormView()->oneSecondInPoints(), 40);
    // setValue does not send this signal, so the end of the drag is given by hand.
    emit window->timelineScaleSlider()->sliderReleased();
    // The save is not finished when the signal returns, so the store is polled.
    ASSERT_TRUE(runUntil([&] { return storedZoom() == 40.0; }, 30000));
}

TEST_F(ReviewKeys, WithoutAudioTheFitScaleStaysAtTen)
{
    // The fit is the width divided by the duration. With a duration of 0 there is no such number,
    // so the default of 10 stays.
    load({}, {"One."}, 0);
    window->scaleWaveFormPreviewToFit();
    EXPECT_EQ(controller->oneSecondInPoints(), 10);
    EXPECT_EQ(window->oneSecondInPointsToFit(), 10);
}

// The assistant opened again on a kept pass, as the kept movie's loading ends.
void reopen(ReviewWindowFixture& f, std::unique_ptr<ZNAutoDetectionImportWindowController>& controller,
            std::unique_ptr<ZNAutoDetectionImportWindow>& window, ZNAutoDetectionImportWindow::Services services)
{
    // The window is built on a reference to the controller, so it goes first; the new pair is then
    // made the other way round.
    window.reset();
    controller.reset();
    drainEvents();
    controller = std::make_unique<ZNAutoDetectionImportWindowController>(f.documentForTest());
    window = std::make_unique<ZNAutoDetectionImportWindow>(*controller, services);
    // The fit depends on the width of the preview, and the caller compares it with the fit of the
    // window before, so the size given here must lead to the same width.
    window->resize(1000, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    controller->prepareContentAssistant();
    drainEvents();
}

TEST_F(ReviewKeys, AKeptZoomStaysAndTheSliderStillStartsAtFit)
{
    load({{1, 2}, {3, 4}}, {"One."}, 60);
    const double fit = window->oneSecondInPointsToFit();
    ASSERT_GT(fit, 5);
    controller->setOneSecondInPoints(40);
    bool saved = false;
    controller->saveAutoDetectionStatus(false, [&saved] { saved = true; });
    // The new controller reads the zoom from the document, so the save must have ended before the
    // window is closed.
    ASSERT_TRUE(runUntil([&] { return saved; }, 10000));

    reopen(*this, controller, window, windowServices());
    EXPECT_EQ(controller->oneSecondInPoints(), 40);
    EXPECT_EQ(window->waveFormView()->oneSecondInPoints(), 40);
    EXPECT_DOUBLE_EQ(window->oneSecondInPointsToFit(), fit);
    // The slider holds whole numbers, so the fit is truncated: 14.7 would give 14.
    EXPECT_EQ(window->timelineScaleSlider()->minimum(), int(fit));
    EXPECT_EQ(window->timelineScaleSlider()->value(), 40);
}

TEST_F(ReviewKeys, SelectingABlockScrollsItIntoThePreviewAndLinesTheListsUp)
{
    std::vector<Block> blocks;
    // Block i runs from second 10i + 1 to 10i + 3, so block 30 spans 301 to 303.
    for (int i = 0; i < 40; ++i)
        blocks.push_back({i * 10.0 + 1, i * 10.0 + 3});
    QStringList lines;
    for (int i = 0; i < 40; ++i)
        lines << QStringLiteral("Line %1.").arg(i);
    load(blocks, lines, 400);
    // At 10 points a second block 30 lies at 3010 to 3030 points, well to the right of where the
    // preview starts.
    controller->setOneSecondInPoints(10);
    window->updateWaveFormPreview();
    link(30, 35, ZNAutoDetectionConnection::kStatusTentative);
    window->scrollAudioBlockListToVisible(controller->audioBlocks()[30]); // the row the user clicks shows
    window->autoDetectionBlockViewDidLeftClick(blockRow(30));
    const int x = window->waveFormScrollView()->horizontalScrollBar()->value();
    const int width = window->waveFormScrollView()->viewport()->width();
    // The left edge of the visible part must not lie past the block's start, nor the right edge
    // before its end.
    EXPECT_LE(x, 301 * 10);
    EXPECT_GE(x + width, 303 * 10) << "the block shows in the preview";
    // The linked line stands at the height of the block's row.
    const int blockTop = blockRow(30)->y() - window->audioBlockScrollView()->verticalScrollBar()->value();
    // The position in the list less the scrolled distance gives the height on screen, which can be
    // compared between the two lists.
    const int lineTop = lineRow(35)->y() - window->scriptScrollView()->verticalScrollBar()->value();
    EXPECT_EQ(lineTop, blockTop);
}

TEST_F(ReviewKeys, CharacterNamesAreAddedOnce)
{
    load({{1, 2}}, {"One."});
    // The list may hold names already, so the test counts from what it finds.
    const int before = window->characterController()->rowCount();
    window->didTapAddCharacter();
    ASSERT_NE(window->characterWindowController(), nullptr);
    window->characterWindowController()->nameTextField()->setText("BEN");
    window->characterWindowController()->didTapDone();
    EXPECT_EQ(window->characterController()->rowCount(), before + 1);
    drainEvents();
    // A name already in the list and an empty one are both turned down without adding a row.
    for (const char* name : {"BEN", ""}) {
        window->didTapAddCharacter();
        window->characterWindowController()->nameTextField()->setText(name);
        window->characterWindowController()->didTapDone();
        drainEvents();
        EXPECT_EQ(window->characterController()->rowCount(), before + 1) << name;
    }
    EXPECT_NE(lineRow(0)->characterPopup()->findText("BEN"), -1) << "the rows offer it at once";
}

// The names the script gives its lines are offered once and shown on their rows, also when the
// review is built again (as for a pass kept in the project).
TEST_F(ReviewKeys, TheScriptsCharacterNamesAreOfferedAndShown)
{
    load({{1, 2}}, {"One.", "Two."});
    EXPECT_EQ(window->characterController()->stringList().count("ANNA"), 1);
    EXPECT_EQ(lineRow(0)->characterPopup()->currentText(), "ANNA");
    // Set on the node directly, past the window, so the row can show it only after the review is
    // built again.
    controller->scriptNodes()[1]->characterName = QStringLiteral("BEN");
    window->clearReview();
    controller->prepareContentAssistant();
    drainEvents();
    EXPECT_EQ(lineRow(0)->characterPopup()->currentText(), "ANNA");
    EXPECT_EQ(lineRow(1)->characterPopup()->currentText(), "BEN");
    // Building the review again must not add the names a second time.
    EXPECT_EQ(window->characterController()->stringList().count("ANNA"), 1);
}

TEST_F(ReviewKeys, ThePreviewMenuOffersSplitAndDeleteByWhatIsUnderIt)
{
    load({{1, 3}, {5, 6}}, {"One."});
    // Fixes where the pointer lands: x 20 is second 2, inside block 1-3, and x 55 is second 5.5,
    // inside block 5-6.
    controller->setOneSecondInPoints(10);
    window->updateWaveFormPreview();
    QMenu* menu = window->waveFormContextMenu();
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    for (QAction* action : actions)
        EXPECT_FALSE(window->validateMenuItem(action)) << "nothing under the pointer";
    // Stands for a command that is not in this menu; it must be refused even while split and
    // delete are allowed.
    QAction other;
    window->waveFormView()->contextMenuAt({20, 60});
    EXPECT_TRUE(window->validateMenuItem(actions[0]));
    EXPECT_TRUE(window->validateMenuItem(actions[1]));
    EXPECT_FALSE(window->validateMenuItem(&other));
    window->splitAudioBlockCommand();
    // The cut falls where the pointer was, at second 2, not at a selected block.
    EXPECT_EQ(blockSpans(), "1-2 2-3 5-6");
    // Second 2 is now the edge between two blocks, and no split is offered there.
    EXPECT_FALSE(window->waveFormView()->canSplitTime());
    window->waveFormView()->contextMenuAt({55, 60});
    // Acts on the block under the pointer; nothing was selected in this test.
    window->deleteAudioBlock();
    EXPECT_EQ(blockSpans(), "1-2 2-3");
}

} // namespace
} // namespace zn::test
