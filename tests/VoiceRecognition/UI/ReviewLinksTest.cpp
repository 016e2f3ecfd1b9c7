/*
 * Drives the review window through its click, button and slider handlers and checks how links
 * between detected audio blocks and script lines are proposed, confirmed, counted, removed and
 * recomputed. A test loads blocks as start and end seconds and lines as text, plants links by
 * index, acts on the window and then compares the controller's lists with what the widgets show.
 * Window, controller and matcher come from the shared fixture, and load has to run before a link
 * or a row can be named by index. Block and line both hold a weak pointer to their link, so
 * removals are checked at both ends as well as in the list.
 */
#include "ReviewWindowSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

namespace zn::test {
namespace {

using ReviewLinks = ReviewWindowFixture;
using C = ZNAutoDetectionConnection;

TEST_F(ReviewLinks, OneFreeBlockAndOneFreeLineMakeAProposal)
{
    load({{1, 2}, {3, 4}}, {"One.", "Two.", "Three."});
    link(1, 2, C::kStatusTentative);
    window->autoDetectionBlockViewDidLeftClick(blockRow(0));
    window->autoDetectionBlockViewDidLeftClick(lineRow(0));
    ASSERT_NE(window->proposedConnection(), nullptr);
    EXPECT_EQ(window->proposedConnection()->status, C::kStatusProposed);
    // The proposal is kept in the same list as the tentative link, so 1 becomes 2, and the status
    // view has to show the same number.
    EXPECT_EQ(controller->connections().size(), 2u);
    EXPECT_EQ(window->connectionStatusView()->connections().size(), 2u);
    EXPECT_FALSE(blockRow(0)->confirmButton()->isHidden());

    // Another line instead: the proposal moves and the first line is free again.
    window->autoDetectionBlockViewDidLeftClick(lineRow(1));
    ASSERT_NE(window->proposedConnection(), nullptr);
    EXPECT_EQ(window->proposedConnection()->scriptNode, controller->scriptNodes()[1]);
    EXPECT_EQ(controller->scriptNodes()[0]->connection.lock(), nullptr);
    // Still one tentative link and one proposal: the old proposal must not stay behind when it
    // moves.
    EXPECT_EQ(controller->connections().size(), 2u);

    // A line that is linked already: no proposal.
    window->autoDetectionBlockViewDidLeftClick(lineRow(2));
    EXPECT_EQ(window->proposedConnection(), nullptr);
    // Only the tentative link is left. Withdrawing a proposal takes it off the list and also
    // clears the pointer in block 0.
    EXPECT_EQ(controller->connections().size(), 1u);
    EXPECT_EQ(controller->audioBlocks()[0]->connection.lock(), nullptr);
}

TEST_F(ReviewLinks, ConfirmingMergesTheLinkedBlocks)
{
    load({{1, 2, "a"}, {2.5, 3, "b"}, {3.5, 4, "c"}, {6, 7}}, {"One.", "Two."});
    // The link is planted on block 0 alone. The merge list set next names the blocks that
    // confirming fuses: 1-2, 2.5-3 and 3.5-4 become 1-4, while 6-7 is not named and keeps its
    // span.
    const ZNConnectionRef connection = link(0, 0, C::kStatusTentative);
    connection->mergeBlocks = {controller->audioBlocks()[0], controller->audioBlocks()[1],
                               controller->audioBlocks()[2]};
    window->autoDetectionAudioBlockViewDidTapConfirmConnection(blockRow(0));
    EXPECT_EQ(blockSpans(), "1-4 6-7");
    EXPECT_EQ(connection->status, C::kStatusConfirmed);
    // Both merge lists are used up by confirming. From then on the fused block at index 0 stands
    // for the link by itself.
    EXPECT_TRUE(connection->mergeBlocks.empty());
    EXPECT_TRUE(connection->mergeNodes.empty());
    EXPECT_EQ(controller->audioBlocks()[0]->connection.lock(), connection);
    EXPECT_TRUE(controller->audioBlocks()[0]->modified);
}

TEST_F(ReviewLinks, ProgressCountsTheLinesOfTentativeAndConfirmedLinks)
{
    // Ten lines make one line worth exactly 10 percent.
    QStringList lines;
    for (int i = 0; i < 10; ++i)
        lines << QStringLiteral("Line %1.").arg(i);
    load({{1, 2}, {3, 4}, {5, 6}}, lines);
    const ZNConnectionRef tentative = link(0, 0, C::kStatusTentative);
    tentative->mergeNodes = {controller->scriptNodes()[0], controller->scriptNodes()[1]};
    const ZNConnectionRef confirmed = link(1, 2, C::kStatusConfirmed);
    window->doUpdateDetectionProgress();
    EXPECT_EQ(window->connectionProgressTextField()->text(), "30.0%");
    EXPECT_EQ(window->connectionProgressTextField()->toolTip(), "3/10");
    EXPECT_EQ(window->connectionProgressView()->totalNumberOfScriptNodes, 10);
    EXPECT_EQ(window->connectionProgressView()->numberOfConfirmedConnectedScriptNodes, 1);
    EXPECT_EQ(window->connectionProgressView()->numberOfTantativeConnectedScriptNodes, 2);
    EXPECT_EQ(window->connectionProgressView()->toolTip(), "30.0% (3/10)");

    // Deleting the confirmed link frees its block and line and drops its share.
    window->autoDetectionAudioBlockViewDidTapRemoveConnection(blockRow(1));
    EXPECT_EQ(controller->audioBlocks()[1]->connection.lock(), nullptr);
    EXPECT_EQ(controller->scriptNodes()[2]->connection.lock(), nullptr);
    // Ask for the figures again before reading them: the two tentative lines are left, 2 of 10.
    window->doUpdateDetectionProgress();
    EXPECT_EQ(window->connectionProgressTextField()->text(), "20.0%");
}

// A link restored from the project gives each of its blocks the link: its lines count once.
TEST_F(ReviewLinks, ProgressCountsALinkOverSeveralBlocksOnce)
{
    QStringList lines;
    for (int i = 0; i < 10; ++i)
        lines << QStringLiteral("Line %1.").arg(i);
    load({{1, 2}, {3, 4}, {5, 6}}, lines);
    const ZNConnectionRef restored = link(0, 0, C::kStatusTentative);
    restored->mergeBlocks = {controller->audioBlocks()[0], controller->audioBlocks()[1]};
    restored->mergeNodes = {controller->scriptNodes()[0], controller->scriptNodes()[1]};
    controller->audioBlocks()[1]->connection = restored;
    controller->scriptNodes()[1]->connection = restored;
    window->doUpdateDetectionProgress();
    EXPECT_EQ(window->connectionProgressTextField()->text(), "20.0%");
    EXPECT_EQ(window->connectionProgressView()->numberOfTantativeConnectedScriptNodes, 2);
}

TEST_F(ReviewLinks, NoLinesShowNoProgress)
{
    load({{1, 2}}, {});
    // The number of lines is the divisor here, so an empty script needs its own answer, 0.0%, and
    // not the result of a division by zero.
    window->doUpdateDetectionProgress();
    EXPECT_EQ(window->connectionProgressTextField()->text(), "0.0%");
}

TEST_F(ReviewLinks, AutomaticMergingRebuildsTheBlocksAroundConfirmedOnes)
{
    // Touching blocks (gap 0) merge; a confirmed block keeps what it covers.
    load({{1, 2, "a"}, {2, 3, "b"}, {4, 4.5}, {6, 7}, {6.5, 6.8}}, {"One.", "Two."});
    // A minimum of 0 lets short blocks such as 4-4.5 through, so that only the merging itself is
    // tested first.
    controller->setAudioBlockMinimumLength(0);
    controller->setAudioBlockMergeThreshold(0);
    // Index 3 is the block 6-7. The tentative link on block 0 is there to show that a rebuild does
    // not keep it.
    link(3, 0, C::kStatusConfirmed);
    link(0, 1, C::kStatusTentative);
    window->resetAndRecalcuateAutoMergeAudioBlocks();
    // 1-2 and 2-3 touch and become 1-3, with a space between their texts. 4-4.5 lies a second away
    // and stays alone. 6.5-6.8 lies inside the confirmed 6-7 and gets no block of its own.
    EXPECT_EQ(blockSpans(), "1-3 4-4.5 6-7");
    EXPECT_EQ(controller->audioBlocks()[0]->recognizedText, "a b");
    EXPECT_EQ(controller->connections().size(), 1u) << "tentative links are dropped";
    EXPECT_EQ(controller->connections()[0]->status, C::kStatusConfirmed);

    // Every detected block too short: only the confirmed one stays.
    controller->setAudioBlockMinimumLength(5);
    // Even the merged 1-3 lasts just 2 seconds, under the minimum of 5. The block 6-7 is shorter
    // still, but the minimum does not apply to confirmed blocks.
    window->resetAndRecalcuateAutoMergeAudioBlocks();
    EXPECT_EQ(blockSpans(), "6-7");
}

TEST_F(ReviewLinks, PlusAtTheMaximumStillMerges)
{
    load({{1, 2}, {2.1, 3}}, {"One."});
    QSlider* gap = window->audioGapSlider();
    gap->setValue(gap->maximum());
    // Taken after the slider has moved, so a different block later on can only come from the plus
    // button.
    const ZNAudioBlockRef before = controller->audioBlocks()[0];
    window->didTapPlusAudioGap();
    EXPECT_EQ(gap->value(), gap->maximum());
    EXPECT_NE(controller->audioBlocks()[0], before) << "merging ran again";
    // The threshold passes through a float. The expected value takes the same way, or an exact
    // comparison could fail on rounding alone.
    EXPECT_DOUBLE_EQ(controller->audioBlockMergeThreshold(),
                     double(float(ZNAutoDetectionImportWindow::kGapSliderMaximum)));
    window->didTapMinusAudioGap();
    // One step down from the maximum of 2 seconds. The tolerance covers the float's rounding.
    EXPECT_NEAR(controller->audioBlockMergeThreshold(), 1.9, 1e-6) << "a tenth of a second per step";
}

TEST_F(ReviewLinks, MatchingAgainKeepsConfirmedLinksAndFreesTheOthers)
{
    load({{1, 2}, {3, 4}, {5, 6}}, {"One.", "Two.", "Three."});
    const ZNConnectionRef confirmed = link(0, 0, C::kStatusConfirmed);
    link(1, 1, C::kStatusTentative);
    // The matcher meets nothing: it skips linked rows and returns no link at all.
    matcher->answer = [](const ZNScriptNodeList&, const ZNAudioBlockList&) { return ZNConnectionList(); };
    window->didTapReconnect();
    // Matching does not end within the button's call, so wait for the run to be counted; the last
    // argument is the limit for that.
    ASSERT_TRUE(runUntil([&] { return matcher->runs == 1; }, 30000));
    // The count can go up before the window has dealt with the result, so let pending events run
    // before reading the lists.
    drainEvents(10);
    EXPECT_EQ(restoredMatchers, 1) << "no matcher of a pass here: the one-pass matcher";
    ASSERT_EQ(controller->connections().size(), 1u);
    // Compared as pointers: the confirmed link has to be the same object, not an equal one made
    // anew.
    EXPECT_EQ(controller->connections()[0], confirmed);
    EXPECT_EQ(controller->audioBlocks()[0]->connection.lock(), confirmed);
    EXPECT_EQ(controller->audioBlocks()[1]->connection.lock(), nullptr) << "not drawn while dropped";
    EXPECT_EQ(controller->scriptNodes()[1]->connection.lock(), nullptr);
    EXPECT_TRUE(blockRow(1)->confirmButton()->isHidden());

    // A second run uses the same matcher again.
    window->didTapReconnect();
    ASSERT_TRUE(runUntil([&] { return matcher->runs == 2; }, 30000));
    EXPECT_EQ(restoredMatchers, 1);
}

// The matcher's links are undone the way the user's are: select the row, press Remove.
TEST_F(ReviewLinks, ASelectedRowsRemoveButtonUndoesItsLinkWhoeverMadeIt)
{
    load({{1, 2, "one"}, {3, 4, "two"}}, {"One.", "Two."});
    link(0, 0, C::kStatusTentative);
    link(1, 1, C::kStatusConfirmed);
    // Row 0 has the tentative link and row 1 the confirmed one, and both must behave alike. The
    // trace puts the row into a failure message.
    for (const size_t row : {size_t(0), size_t(1)}) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(blockRow(row)->deleteButton()->isEnabled()); // not selected yet
        window->autoDetectionBlockViewDidLeftClick(blockRow(row));
        EXPECT_TRUE(blockRow(row)->deleteButton()->isEnabled());
        // Losing the selection has to disable the button again. The row is then selected once
        // more, because click() does nothing on a disabled button.
        window->deselectAllBlockViews();
        EXPECT_FALSE(blockRow(row)->deleteButton()->isEnabled());
        window->autoDetectionBlockViewDidLeftClick(blockRow(row));
        ASSERT_TRUE(blockRow(row)->deleteButton()->isEnabled());
        blockRow(row)->deleteButton()->click();
        // One link goes with each pass: 1 is left after row 0 and none after row 1.
        EXPECT_EQ(controller->connections().size(), 1 - row);
        EXPECT_EQ(controller->audioBlocks()[row]->connection.lock(), nullptr);
        EXPECT_EQ(controller->scriptNodes()[row]->connection.lock(), nullptr);
        // Without a link the button disappears altogether, while for a linked row that is not
        // selected it is only greyed.
        EXPECT_TRUE(blockRow(row)->deleteButton()->isHidden());
        window->deselectAllBlockViews();
    }
}

// As a user finds it: a click on a row's greyed Remove selects the row, whoever made its link,
// and a second click on Remove undoes the link.
TEST_F(ReviewLinks, AClickOnTheGreyedRemoveSelectsTheRowAndASecondUndoesItsLink)
{
    load({{1, 2, "one"}, {3, 4, "two"}}, {"One.", "Two."});
    link(0, 0, C::kStatusTentative);
    link(1, 1, C::kStatusConfirmed);
    // Nothing in front of the window, as once a pass has run.
    if (auto* startSheet = window->findChild<ZNAutoDetectionImportAssetSelectWindowController*>())
        startSheet->hide();
    window->activateWindow();
    // Activation comes from the window system some time after the request. Waiting for it also
    // makes sure that the native window used for the clicks exists.
    ASSERT_TRUE(runUntil([this] { return window->isActiveWindow(); }, 10000));
    // Through the window, as the pointer's clicks come: the window picks the widget under them.
    const auto click = [this](QWidget* widget) {
        // The button's centre is turned into window coordinates, since the event goes to the
        // window and not to the button.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          widget->mapTo(window.get(), widget->rect().center()));
    };
    for (const size_t row : {size_t(0), size_t(1)}) {
        SCOPED_TRACE(row);
        // Fetched once and used up to the end of the pass, so neither selecting the row nor
        // removing its link may rebuild the row.
        QPushButton* remove = blockRow(row)->deleteButton();
        ASSERT_TRUE(remove->isVisible());
        ASSERT_FALSE(remove->isEnabled());
        click(remove);
        EXPECT_EQ(blockRow(row)->viewState(), kZNBlockViewStateSelected);
        ASSERT_TRUE(remove->isEnabled());
        // The link must still be there with its own status, tentative for row 0 and confirmed for
        // row 1.
        EXPECT_EQ(controller->audioBlocks()[row]->connection.lock()->status,
                  row == 0 ? C::kStatusTentative : C::kStatusConfirmed)
            << "the first click only selects";
        click(remove);
        EXPECT_EQ(controller->audioBlocks()[row]->connection.lock(), nullptr);
        EXPECT_TRUE(remove->isHidden());
        window->deselectAllBlockViews();
    }
}

TEST_F(ReviewLinks, ResetAsksWithTheWarningAndOnlyOKStartsAgainWithServicesOffered)
{
    int servicesOpened = 0;
    // Services are handed over at construction, so adding a callback takes a new window. The old
    // one goes first, so that two windows never work on the same controller.
    window.reset();
    ZNAutoDetectionImportWindow::Services services = windowServices();
    services.configureServices = [&] { ++servicesOpened; };
    window = std::make_unique<ZNAutoDetectionImportWindow>(*controller, services);
    window->resize(1000, 700);
    load({{1, 2, "one"}}, {"One."});
    drainEvents();
    // Forget alerts from setting up, so that the single request counted below is the one from the
    // reset.
    alerts->clear();

    // The answer has to be queued before the reset asks for it. It is the button's index in the
    // order OK, Cancel.
    alerts->enqueue(1); // Cancel
    window->controller().didTapReset();
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    const AlertRequest asked = alerts->requests().front();
    EXPECT_EQ(asked.style, AlertRequest::Style::Warning);
    EXPECT_EQ(asked.title, "Resets the AutoSynch Assistant?");
    EXPECT_EQ(asked.message, "This action will delete the current synchronisation work and you will need to start "
                             "again. Do you really want to do this?");
    EXPECT_EQ(asked.buttons, QStringList({"OK", "Cancel"})); // the first is the default
    // Cancel must leave the loaded script as it was.
    EXPECT_EQ(lineTexts(), QStringList({"One."}));

    alerts->enqueue(0); // OK
    window->controller().didTapReset();
    drainEvents();
    EXPECT_TRUE(lineTexts().isEmpty());
    // Looked up only after the confirmed reset, as the sheet is what the window starts again with.
    auto* startSheet = window->findChild<ZNAutoDetectionImportAssetSelectWindowController*>();
    ASSERT_NE(startSheet, nullptr);
    // Checked before the click, since a disabled button would swallow it and the counter would
    // stay at 0 without a clear reason.
    ASSERT_TRUE(startSheet->servicesButton()->isEnabled());
    startSheet->servicesButton()->click();
    EXPECT_EQ(servicesOpened, 1);
}

} // namespace
} // namespace zn::test
