// The links of the review: the proposal from the selection, confirming and deleting, matching
// again, the automatic merging of blocks and the progress figure.

#include "VoiceRecognition/UI/ZNAutoDetectionImportWindow.h"

#include "Platform/MainQueue.h"
#include "VoiceRecognition/VoiceRecognitionLog.h"
#include "VoiceRecognition/ZNAutoDetectionConnector.h"

#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <unordered_set>

namespace zn {

namespace {

// Collects the addresses of a list of shared pointers for quick membership tests. Two blocks with
// equal times still count as different. The set holds no references, so the list's items have to
// stay alive while it is used.
template <typename List> auto identities(const List& list)
{
    std::unordered_set<const typename List::value_type::element_type*> set;
    for (const auto& item : list)
        set.insert(item.get());
    return set;
}

} // namespace

// Turns each link into a line between row views and replaces the whole set. An end that is missing
// from the link gives a null row.
void ZNAutoDetectionImportWindow::refreshConnectionLines()
{
    std::vector<ZNAutoDetectionConnectionLine> lines;
    lines.reserve(m_controller.connections().size());
    for (const ZNConnectionRef& connection : m_controller.connections()) {
        ZNAutoDetectionConnectionLine line;
        line.status = connection->status;
        line.scriptRow = connection->scriptNode ? blockViewForScriptNode(connection->scriptNode) : nullptr;
        line.blockRow = connection->audioBlock ? blockViewForAudioBlock(connection->audioBlock) : nullptr;
        // Rows that would be merged on confirming are listed besides the main pair, so the line
        // can show all that the link covers.
        for (const ZNAudioBlockRef& block : connection->mergeBlocks)
            line.mergedBlockRows.push_back(blockViewForAudioBlock(block));
        for (const ZNScriptNodeRef& node : connection->mergeNodes)
            line.mergedScriptRows.push_back(blockViewForScriptNode(node));
        lines.push_back(std::move(line));
    }
    m_connectionStatusView->setConnections(std::move(lines));
}

void ZNAutoDetectionImportWindow::updateConnectionStatusView()
{
    refreshConnectionLines();
}

void ZNAutoDetectionImportWindow::prepareConnectionStatusView()
{
    refreshConnectionLines();
}

// Makes the proposal follow the selection. Links that are already set are not touched: a block or
// line that holds one simply gets no proposal.
void ZNAutoDetectionImportWindow::updateConnections()
{
    if (m_selectedAudioBlockViews.size() != 1 || m_selectedScriptNodeViews.size() != 1) {
        resetProposedConnection();
        return;
    }
    // The old proposal has to go before the test below. If the same pair is still selected, their
    // own proposal would otherwise count as a link they already hold, and none would be made.
    resetProposedConnection();
    ZNAutoDetectionAudioBlockView* blockView = m_selectedAudioBlockViews.front();
    ZNAutoDetectionScriptBlockView* scriptView = m_selectedScriptNodeViews.front();
    const ZNAudioBlockRef& block = blockView->audioBlock();
    const ZNScriptNodeRef& node = scriptView->scriptNode();
    // The blocks and lines hold their link weakly, so a link that no longer exists reads as null
    // and leaves them free.
    if (block->connection.lock() || node->connection.lock())
        return;
    m_proposedConnection =
        ZNAutoDetectionConnection::connectionWithStatus(ZNAutoDetectionConnection::kStatusProposed, block, node);
    // The proposal joins the controller's list so that it is drawn with the others. From here on
    // the list and m_proposedConnection have to be cleared together.
    m_controller.connections().push_back(m_proposedConnection);
    blockView->syncDisplay();
    scriptView->syncDisplay();
    updateConnectionStatusView();
    m_waveFormView->layoutAudioItemViews();
    m_waveFormView->update();
}

void ZNAutoDetectionImportWindow::resetProposedConnection()
{
    // The member is emptied first and the local reference keeps the link alive to the end of this
    // block, after the list has let go of it.
    if (const ZNConnectionRef proposal = std::exchange(m_proposedConnection, nullptr)) {
        // The rows are looked up while the proposal still has its ends, that is, before reset()
        // below.
        ZNAutoDetectionAudioBlockView* blockView =
            proposal->audioBlock ? blockViewForAudioBlock(proposal->audioBlock) : nullptr;
        ZNAutoDetectionScriptBlockView* scriptView =
            proposal->scriptNode ? blockViewForScriptNode(proposal->scriptNode) : nullptr;
        ZNConnectionList& connections = m_controller.connections();
        connections.erase(std::remove(connections.begin(), connections.end(), proposal), connections.end());
        proposal->reset();
        if (blockView)
            blockView->syncDisplay();
        if (scriptView)
            scriptView->syncDisplay();
        m_waveFormView->update();
    }
    // Runs even when there was no proposal. updateConnections relies on this to refresh the lines
    // and the progress figure on its early returns.
    updateConnectionStatusView();
    updateDetectionProgress();
}

// Carries out the merges the link stands for, marks it confirmed, then tidies the list and saves.
// The save comes last so that it takes in the merged rows and the cleaned list.
void ZNAutoDetectionImportWindow::confirmConnection(const ZNConnectionRef& connection,
                                                    ZNAutoDetectionAudioBlockView* view)
{
    // Without this, updateConnections below would take the link for the old proposal and delete it
    // just after it was confirmed.
    if (connection == m_proposedConnection)
        m_proposedConnection.reset();
    if (!connection->mergeBlocks.empty()) {
        // A copy, because the merge edits the review and may change the link's own list while it
        // is being read.
        const ZNAudioBlockList blocks = connection->mergeBlocks;
        mergeAudioBlocks(blocks);
        connection->mergeBlocks.clear();
    }
    if (!connection->mergeNodes.empty()) {
        const ZNScriptNodeList nodes = connection->mergeNodes;
        mergeScriptNodes(nodes);
        // The merged lines are one line now. An empty list makes the progress count take the link
        // as 1, and a second confirm has nothing to merge again.
        connection->mergeNodes.clear();
    }
    connection->status = ZNAutoDetectionConnection::kStatusConfirmed;
    if (view) {
        view->audioBlock()->modified = true;
        view->syncDisplay();
    }
    // The merges can remove blocks and lines that other links point to; those links have to go
    // before the selection is looked at again.
    removeUnusedConnections();
    updateConnections();
    save();
}

// Frees both ends of the link, takes it out of the list, then lets the selection make a new
// proposal and saves.
void ZNAutoDetectionImportWindow::deleteConnection(const ZNConnectionRef& connection,
                                                   ZNAutoDetectionAudioBlockView* view)
{
    // The link leaves the list below, so it must not remain as the proposal as well.
    if (connection == m_proposedConnection)
        m_proposedConnection.reset();
    // Kept until the rows are redrawn: the list held the only strong reference.
    const ZNConnectionRef keep = connection;
    ZNConnectionList& connections = m_controller.connections();
    keep->reset();
    connections.erase(std::remove(connections.begin(), connections.end(), keep), connections.end());
    if (view) {
        view->audioBlock()->modified = true;
        view->syncDisplay();
    }
    updateConnections();
    save();
    m_waveFormView->update();
}

// Keeps a link only if both its block and its line are still in the controller's lists, compared
// by identity. A link that stays also loses the merge members that are gone: with merge blocks A,
// B and C and B removed, A and C remain.
void ZNAutoDetectionImportWindow::removeUnusedConnections()
{
    const auto blocks = identities(m_controller.audioBlocks());
    const auto nodes = identities(m_controller.scriptNodes());
    ZNConnectionList& connections = m_controller.connections();
    ZNConnectionList kept;
    kept.reserve(connections.size());
    for (const ZNConnectionRef& connection : connections) {
        if (connection->audioBlock && blocks.count(connection->audioBlock.get()) && connection->scriptNode &&
            nodes.count(connection->scriptNode.get())) {
            auto& mergeBlocks = connection->mergeBlocks;
            mergeBlocks.erase(std::remove_if(mergeBlocks.begin(), mergeBlocks.end(),
                                             [&](const ZNAudioBlockRef& b) { return !blocks.count(b.get()); }),
                              mergeBlocks.end());
            auto& mergeNodes = connection->mergeNodes;
            mergeNodes.erase(std::remove_if(mergeNodes.begin(), mergeNodes.end(),
                                            [&](const ZNScriptNodeRef& n) { return !nodes.count(n.get()); }),
                             mergeNodes.end());
            kept.push_back(connection);
        } else {
            // A dropped link must not live on as the proposal, or the next reset would work on a
            // link that is no longer listed.
            if (connection == m_proposedConnection)
                m_proposedConnection.reset();
            connection->reset();
        }
    }
    // The list is replaced after the loop, so the links stay alive while they are being reset.
    connections = std::move(kept);
}

void ZNAutoDetectionImportWindow::resetAllConnectionsExceptInAudioBlocks(const ZNAudioBlockList& blocks)
{
    // Several blocks can share one link; the set holds it once. Plain addresses are enough here
    // because the controller's list keeps the links alive during the loop.
    std::unordered_set<const ZNAutoDetectionConnection*> keep;
    for (const ZNAudioBlockRef& block : blocks)
        if (const ZNConnectionRef connection = block->connection.lock())
            keep.insert(connection.get());
    ZNConnectionList& connections = m_controller.connections();
    ZNConnectionList kept;
    for (const ZNConnectionRef& connection : connections) {
        if (keep.count(connection.get())) {
            kept.push_back(connection);
            continue;
        }
        if (connection == m_proposedConnection)
            m_proposedConnection.reset();
        connection->reset();
    }
    connections = std::move(kept);
}

// Returns the blocks in the order of the controller's list. Tentative and proposed links do not
// count.
ZNAudioBlockList ZNAutoDetectionImportWindow::audioBlockWithConfirmedConnections() const
{
    ZNAudioBlockList confirmed;
    for (const ZNAudioBlockRef& block : m_controller.audioBlocks())
        if (const ZNConnectionRef connection = block->connection.lock();
            connection && connection->status == ZNAutoDetectionConnection::kStatusConfirmed)
            confirmed.push_back(block);
    return confirmed;
}

void ZNAutoDetectionImportWindow::didTapReconnect()
{
    // A pass that is running works on the same lists, so the links are left alone until it ends.
    if (m_controller.isPassRunning())
        return;
    // The matcher passes over blocks and lines that hold a link: unconfirmed links would be
    // dropped from the list while their blocks and lines still point to them.
    resetAllConnectionsExceptInAudioBlocks(audioBlockWithConfirmedConnections());
    recalcuateConnections();
}

void ZNAutoDetectionImportWindow::recalcuateConnections()
{
    m_controller.showProgress(tr("Matching scripts..."));
    // The wait hands control back to the event loop, which gives the progress display time to
    // appear before matching starts. With the window as the timer's context, the call is dropped
    // if the window is destroyed first.
    QTimer::singleShot(200, this, [this] { startRecalcuateConnections(); });
}

// Matches the present blocks and lines and replaces the controller's links with the result. The
// work ends in callbacks, so the new links are not there yet when this returns.
void ZNAutoDetectionImportWindow::startRecalcuateConnections()
{
    const std::shared_ptr<ZNAutoDetectionConnector> generator = m_controller.generatorForRecalculation();
    // recalcuateConnections has already put the progress up, so it has to be taken down when there
    // is nothing to match with.
    if (!generator) {
        m_controller.hideProgress();
        return;
    }
    generator->setScriptNodes(m_controller.scriptNodes());
    generator->setAudioBlocks(m_controller.audioBlocks());
    QPointer<ZNAutoDetectionImportWindow> guard(this);
    generator->beginGenerateConnectionWithCompletion(
        [guard](ZNConnectionList result) {
            if (!guard)
                return;
            // A confirmed link the matcher did not meet stays: the user's word outlives a rematch.
            const auto returned = identities(result);
            for (const ZNAudioBlockRef& block : guard->m_controller.audioBlocks())
                if (const ZNConnectionRef connection = block->connection.lock();
                    connection && connection->status == ZNAutoDetectionConnection::kStatusConfirmed &&
                    !returned.count(connection.get()))
                    result.push_back(connection);
            // The list that held the proposal is about to be replaced. updateConnections below
            // makes a new one if the selection still calls for it.
            guard->m_proposedConnection.reset();
            guard->m_controller.connections() = std::move(result);
            guard->refreshConnectionLines();
            guard->layoutAudioBlockViews();
            for (ZNAutoDetectionAudioBlockView* view : guard->m_audioBlockViews)
                view->syncDisplay();
            guard->updateConnections();
            // The progress stays up until the save is done, and the preview is loaded after that.
            // The window is tested again because it can close while the save is under way.
            guard->save([guard] {
                if (!guard)
                    return;
                guard->m_controller.hideProgress();
                guard->loadWaveFormPreview();
                guard->updateWaveFormPreview();
            });
        },
        [guard](double fraction) {
            if (guard)
                guard->m_controller.updateProgress(fraction);
        });
}

void ZNAutoDetectionImportWindow::didChangeMinimumLength()
{
    // The position becomes seconds at single precision: 15 gives 0.15, stored as about
    // 0.150000006. The label is then set from the controller's value, not from the slider's.
    m_controller.setAudioBlockMinimumLength(double(float(m_minimumLengthSlider->value() * kSliderUnit)));
    m_minimumLengthLabel->setText(QString::asprintf("%.2f s", m_controller.audioBlockMinimumLength()));
    resetAndRecalcuateAutoMergeAudioBlocks();
}

void ZNAutoDetectionImportWindow::didChangeMergeGap()
{
    // A position of 35 gives a threshold of 0.35 s. Every change rebuilds the merged blocks, so
    // unconfirmed links are lost even for a small move.
    m_controller.setAudioBlockMergeThreshold(double(float(m_gapSlider->value() * kSliderUnit)));
    m_gapLabel->setText(QString::asprintf("%.2f s", m_controller.audioBlockMergeThreshold()));
    resetAndRecalcuateAutoMergeAudioBlocks();
}

void ZNAutoDetectionImportWindow::didTapPlusAudioGap()
{
    // With a range of 0 to 200 this is 10 positions, or 0.10 s.
    const int step = (m_gapSlider->maximum() - m_gapSlider->minimum()) / kGapSliderTickMarks;
    m_syncingControls = true;
    // QSlider keeps the value inside its range, so a step from 195 ends at 200, not 205.
    if (m_gapSlider->value() < m_gapSlider->maximum())
        m_gapSlider->setValue(m_gapSlider->value() + step);
    m_syncingControls = false;
    // Called directly, since the move above was made with m_syncingControls up. It also runs when
    // the slider was already at its end, and the blocks are then rebuilt with the same gap.
    didChangeMergeGap();
}

void ZNAutoDetectionImportWindow::didTapMinusAudioGap()
{
    const int step = (m_gapSlider->maximum() - m_gapSlider->minimum()) / kGapSliderTickMarks;
    m_syncingControls = true;
    // From position 5 a step of 10 stops at the minimum, as setValue does not go below it.
    if (m_gapSlider->value() > m_gapSlider->minimum())
        m_gapSlider->setValue(m_gapSlider->value() - step);
    m_syncingControls = false;
    didChangeMergeGap();
}

void ZNAutoDetectionImportWindow::resetAndRecalcuateAutoMergeAudioBlocks()
{
    const ZNAudioBlockList confirmed = audioBlockWithConfirmedConnections();
    const double gap = m_controller.audioBlockMergeThreshold();
    const double minimum = m_controller.audioBlockMinimumLength();
    std::vector<ZNAudioBlockList> groups;
    ZNAudioBlockList group;
    ZNAudioBlockRef previous;
    // Starting from the original blocks, not the present ones, lets a smaller gap split again what
    // a larger one had joined.
    for (const ZNAudioBlockRef& block : m_controller.originalAudioBlocks()) {
        // A block that lies wholly inside a confirmed one is left out, or the same speech would be
        // listed twice. A confirmed 1.0-4.0 covers 1.5-2.0 but not 3.5-4.5.
        const bool covered = std::any_of(confirmed.begin(), confirmed.end(), [&](const ZNAudioBlockRef& c) {
            return c->start <= block->start && c->end >= block->end;
        });
        // A block exactly as long as the minimum stays. One that is skipped does not become the
        // previous block, so the next gap is measured from the last block kept.
        if (covered || block->end - block->start < minimum)
            continue;
        // A pause equal to the threshold still joins; only a longer one starts a new group. The
        // first block has no previous one and opens the first group.
        if (previous && block->start - previous->end > gap) {
            groups.push_back(std::move(group));
            // The group was moved from, so it is cleared to give it a known empty state before it
            // is filled again.
            group.clear();
        }
        group.push_back(block);
        previous = block;
    }
    // The loop stores a group when the next one begins, so the last has to be added here. An empty
    // one must not be, because mergedAudioBlocks reads its first and last member.
    if (!group.empty())
        groups.push_back(std::move(group));

    // The links go before their blocks do, so that no unconfirmed link is left holding a block
    // that is about to leave the list.
    resetAllConnectionsExceptInAudioBlocks(confirmed);
    const auto keep = identities(confirmed);
    ZNAudioBlockList& blocks = m_controller.audioBlocks();
    blocks.erase(
        std::remove_if(blocks.begin(), blocks.end(), [&](const ZNAudioBlockRef& b) { return !keep.count(b.get()); }),
        blocks.end());
    for (const ZNAudioBlockList& members : groups)
        blocks.push_back(mergedAudioBlocks(members));
    // The merged blocks were appended behind the confirmed ones. They are sorted first, then the
    // rows are brought in line, and only then are the links checked and the selection read.
    resortAudioBlocks();
    updateAudioBlockViews();
    removeUnusedConnections();
    updateConnections();
    // The rematch saves once its result is in, so this path leaves without a save of its own.
    if (m_controller.shouldPerformVoiceRecognition()) {
        recalcuateConnections();
        return;
    }
    QPointer<ZNAutoDetectionImportWindow> guard(this);
    save([guard] {
        if (!guard)
            return;
        guard->loadWaveFormPreview();
        guard->updateWaveFormPreview();
    });
}

// Makes a new block even for a single member, so the original blocks are never changed. Blocks at
// 1.0-2.0 and 2.2-3.0 become 1.0-3.0, with the pause between them included.
ZNAudioBlockRef ZNAutoDetectionImportWindow::mergedAudioBlocks(const ZNAudioBlockList& blocks)
{
    auto merged = std::make_shared<ZNWaveFormAudioBlockDescription>();
    const ZNAudioBlockRef& first = blocks.front();
    // Data, sampling rate and score come from the first block, so the members should be cut from
    // the same recording. The score is not averaged.
    merged->fullData = first->fullData;
    merged->start = first->start;
    merged->samplingRate = first->samplingRate;
    merged->recognizedScore = first->recognizedScore;
    merged->end = blocks.back()->end;
    merged->recognizedText = scriptFromMergedAudioBlocks(blocks);
    return merged;
}

// Blocks without text are passed over so that they leave no double space: "good", "" and "morning"
// give "good morning".
QString ZNAutoDetectionImportWindow::scriptFromMergedAudioBlocks(const ZNAudioBlockList& blocks)
{
    QStringList texts;
    for (const ZNAudioBlockRef& block : blocks)
        if (!block->recognizedText.isEmpty())
            texts << block->recognizedText;
    return texts.join(QLatin1Char(' '));
}

void ZNAutoDetectionImportWindow::updateDetectionProgress()
{
    if (m_progressUpdatePending)
        return;
    m_progressUpdatePending = true;
    // Changes made during the present turn are all in place when the figure is counted, and the
    // guard covers a window that goes away before then.
    mainQueue().nextTurn([guard = QPointer(this)] {
        if (!guard)
            return;
        // Lowered before the count, so that a request made while it runs gets a turn of its own.
        guard->m_progressUpdatePending = false;
        guard->doUpdateDetectionProgress();
    });
}

// Counts the script lines covered by tentative and confirmed links. With 40 lines, a confirmed
// link over 3 lines and two tentative links of one line each give 5/40, shown as 12.5%.
void ZNAutoDetectionImportWindow::doUpdateDetectionProgress()
{
    const qint64 rows = qint64(m_controller.scriptNodes().size());
    // Without lines there is nothing to divide by.
    if (rows == 0) {
        m_progressField->setText(QStringLiteral("0.0%"));
        m_progressView->setTotalNumberOfScriptNodes(0);
        m_progressView->update();
        return;
    }
    qint64 tentative = 0;
    qint64 confirmed = 0;
    // A restored link is the connection of each of its blocks: its lines count once.
    std::unordered_set<const ZNAutoDetectionConnection*> counted;
    for (const ZNAudioBlockRef& block : m_controller.audioBlocks()) {
        const ZNConnectionRef connection = block->connection.lock();
        // insert reports false for a link already in the set, so later blocks of the same link add
        // nothing.
        if (!connection || !counted.insert(connection.get()).second)
            continue;
        // A link without merge lines stands for its one script line; otherwise the merge list is
        // taken as the full number of lines covered.
        const qint64 covered = connection->mergeNodes.empty() ? 1 : qint64(connection->mergeNodes.size());
        // Proposed links match neither case, so merely selecting a pair does not move the figure.
        if (connection->status == ZNAutoDetectionConnection::kStatusTentative)
            tentative += covered;
        else if (connection->status == ZNAutoDetectionConnection::kStatusConfirmed)
            confirmed += covered;
    }
    const qint64 covered = tentative + confirmed;
    const double percent = double(covered) / double(rows) * 100.0;
    m_progressField->setText(QString::asprintf("%.1f%%", percent));
    m_progressField->setToolTip(QString::asprintf("%lld/%lld", qlonglong(covered), qlonglong(rows)));
    m_progressView->setTotalNumberOfScriptNodes(rows);
    m_progressView->setNumberOfConfirmedConnectedScriptNodes(confirmed);
    m_progressView->setNumberOfTantativeConnectedScriptNodes(tentative);
    m_progressView->update();
    m_progressView->setToolTip(QString::asprintf("%.1f%% (%lld/%lld)", percent, qlonglong(covered), qlonglong(rows)));
}

} // namespace zn
