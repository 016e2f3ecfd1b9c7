// The two lists of the review: rows, selection, and the edits of script lines and speech blocks.

#include "VoiceRecognition/UI/ZNAutoDetectionImportWindow.h"

#include "Common/Timecode/ZNTimeCode.h"
#include "Models/ZNLanguage.h"
#include "VoiceRecognition/UI/ZNAutoDetectionReviewGeometry.h"
#include "VoiceRecognition/UI/ZNAutoDetectionSheets.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>

#include <algorithm>
#include <unordered_set>

namespace zn {

namespace {

// Whole pixels, because row geometry and the search by scroll offset both use integer arithmetic.
// Placing rows and finding them must use this same height, or the rows that get content are not
// the ones on screen.
constexpr int kRowHeight = int(ZNAutoDetectionReviewGeometry::kRowHeight);

template <typename View> void layoutRows(const std::vector<View*>& rows, QScrollArea* area)
{
    const int width = area->viewport()->width();
    // A row's place comes from its index in the vector alone, so callers sort the vector before
    // laying it out. Row 3 starts at 3 * kRowHeight, whatever block or line it shows.
    for (size_t k = 0; k < rows.size(); ++k) {
        rows[k]->setGeometry(0, int(k) * kRowHeight, width, kRowHeight);
        rows[k]->syncDisplay();
    }
    // The document grows or shrinks with the number of rows, which sets the scroll range. An empty
    // list gives it height zero.
    if (QWidget* document = area->widget())
        document->setGeometry(0, 0, width, kRowHeight * int(rows.size()));
}

// The rows stand in order, one every kRowHeight: those in the viewport are found by its offset.
template <typename View> void makeContentInSight(const std::vector<View*>& rows, QScrollArea* area)
{
    // Dividing the upper and lower edge of the viewport by the row height gives the first and last
    // row in sight. If rows were 50 high, an offset of 120 and a viewport of 200 would give 120 /
    // 50 = 2 and 320 / 50 = 6, so rows 2 to 6 get content.
    const int top = area->verticalScrollBar()->value();
    // The clamp comes before the cast: a negative value turned into size_t would become a huge
    // index.
    const auto first = size_t(std::max(0, top / kRowHeight));
    const auto last = size_t(std::max(0, (top + area->viewport()->height()) / kRowHeight));
    // The last index is included because that row may be partly visible. The size check ends the
    // loop early for a list shorter than the viewport, and at once for an empty one.
    for (size_t k = first; k <= last && k < rows.size(); ++k)
        rows[k]->makeContent();
}

template <typename View> void removeFrom(std::vector<View*>& list, View* view)
{
    // A view that is not in the list leaves it unchanged, so a row can be removed from the
    // selection without asking first whether it was selected.
    list.erase(std::remove(list.begin(), list.end(), view), list.end());
}

// Consecutive rows: walking them in order, no row stands more than one place after the last.
template <typename View> bool rowsAreConsecutive(const std::vector<View*>& sorted, const std::vector<View*>& all)
{
    // One row alone has nothing to be merged with, so a selection of none or one is refused.
    if (sorted.size() < 2)
        return false;
    // -1 stands for "no row seen yet", so the first row is not compared with anything.
    qsizetype previous = -1;
    for (View* view : sorted) {
        const qsizetype position = std::find(all.begin(), all.end(), view) - all.begin();
        // Rows 3, 4, 5 pass, since each step is 1; rows 3 and 5 fail with a step of 2. A step
        // backwards is not caught here, so the selection has to come in sorted in list order.
        if (previous >= 0 && position - previous > 1)
            return false;
        previous = position;
    }
    return true;
}

// Drops the rows whose object left the model and appends a row for each object without one.
template <typename View, typename Ref, typename ModelOf, typename Forget, typename Make>
void reconcileRows(std::vector<View*>& rows, const std::vector<Ref>& model, ModelOf modelOf, Forget forget, Make make)
{
    // Objects are compared by address, not by content: two blocks with equal times and text are
    // still two rows. The model's shared pointers keep these addresses valid while the sets are in
    // use.
    std::unordered_set<const typename Ref::element_type*> current;
    for (const Ref& item : model)
        current.insert(item.get());
    std::unordered_set<const typename Ref::element_type*> shown;
    // The loop walks a copy because forget removes the view from rows itself, which would
    // invalidate the iterators of a loop over rows.
    for (View* view : std::vector(rows)) {
        if (current.count(modelOf(view)))
            shown.insert(modelOf(view));
        else
            forget(view);
    }
    // New rows go to the end whatever their object's place in the model. The callers therefore
    // sort the rows afterwards and only then lay them out.
    for (const Ref& item : model)
        if (!shown.count(item.get()))
            rows.push_back(make(item));
}

// Empties a selection and shows every row plain.
template <typename View> void deselectRows(std::vector<View*>& selection, const std::vector<View*>& rows)
{
    selection.clear();
    // This visits the whole list and not just the former selection, so a row with any other state
    // than normal is reset too. Rows that are already plain are left alone, which saves refreshing
    // them.
    for (View* view : rows)
        if (view->viewState() != kZNBlockViewStateNormal) {
            view->setViewState(kZNBlockViewStateNormal);
            view->syncDisplay();
        }
}

} // namespace

ZNAutoDetectionAudioBlockView* ZNAutoDetectionImportWindow::makeAudioBlockView(const ZNAudioBlockRef& block,
                                                                               QWidget* documentView)
{
    // The document view becomes the Qt parent and so owns the row. The row is entered in
    // m_viewOfBlock here but not in m_audioBlockViews: the caller has to put it at the right place
    // there.
    auto* view = new ZNAutoDetectionAudioBlockView(documentView);
    // Rows do not take the keyboard focus, so arrow keys and letters reach the window's own
    // keyPressEvent.
    view->setFocusPolicy(Qt::NoFocus);
    view->setTimeCode(makeTimeCode(), m_controller.mediaStartTime());
    view->setAudioBlock(block);
    view->delegate = this;
    view->audioBlockViewDelegate = this;
    // A child added to a parent that is already visible stays hidden until it is shown, which
    // matters for rows made after the window has opened.
    view->show();
    // The key is a raw address that does not keep the block alive, so forgetAudioBlockView has to
    // take the entry out again when the row goes.
    m_viewOfBlock[block.get()] = view;
    return view;
}

ZNAutoDetectionScriptBlockView* ZNAutoDetectionImportWindow::makeScriptBlockView(const ZNScriptNodeRef& node,
                                                                                 QWidget* documentView)
{
    // Built like an audio row: owned by the document view, without focus, entered in m_viewOfNode,
    // and left to the caller to insert into m_scriptNodeViews.
    auto* view = new ZNAutoDetectionScriptBlockView(documentView);
    view->setFocusPolicy(Qt::NoFocus);
    view->setTimeCode(makeTimeCode());
    view->setScriptNode(node);
    view->delegate = this;
    view->scriptBlockViewDelegate = this;
    view->bindCharacters(m_characterController);
    view->show();
    m_viewOfNode[node.get()] = view;
    return view;
}

void ZNAutoDetectionImportWindow::forgetAudioBlockView(ZNAutoDetectionAudioBlockView* view)
{
    // The row leaves the selection, the list and the map before it is deleted, so that none of the
    // three keeps a pointer to a dead widget.
    removeFrom(m_selectedAudioBlockViews, view);
    removeFrom(m_audioBlockViews, view);
    // The entry goes only if it still names this view. If another row has been made for the same
    // block in the meantime, its entry stays.
    if (const auto found = m_viewOfBlock.find(view->audioBlock().get());
        found != m_viewOfBlock.end() && found->second == view)
        m_viewOfBlock.erase(found);
    // Playback belongs to a row, so dropping the row being played pauses the player too.
    if (m_previewAudioBlockView == view)
        stopPlayerPreview();
    // Hiding takes the row off the screen at once, while its deletion waits for the event loop.
    // The wait is needed because a row can ask for its own removal through the delegate, as with
    // delete, merge and split, and must still exist when that call returns to it.
    view->hide();
    view->deleteLater();
}

void ZNAutoDetectionImportWindow::forgetScriptBlockView(ZNAutoDetectionScriptBlockView* view)
{
    // Same steps as for an audio row, without the player, since script lines are not played.
    removeFrom(m_selectedScriptNodeViews, view);
    removeFrom(m_scriptNodeViews, view);
    if (const auto found = m_viewOfNode.find(view->scriptNode().get());
        found != m_viewOfNode.end() && found->second == view)
        m_viewOfNode.erase(found);
    // Deletion is deferred here as well: the call may come from this very row.
    view->hide();
    view->deleteLater();
}

void ZNAutoDetectionImportWindow::loadAudioBlockViews()
{
    // Rows are appended to m_audioBlockViews without clearing it, so the list is expected to be
    // empty at this point. The rows get no position here; layoutAudioBlockViews gives them one.
    auto* document = new ZNFlippedView;
    // The scroll area takes ownership of the document. Rows made later find their parent again
    // through the scroll area's widget().
    m_audioBlockScrollView->setWidget(document);
    for (const ZNAudioBlockRef& block : m_controller.audioBlocks())
        m_audioBlockViews.push_back(makeAudioBlockView(block, document));
    // Neither a focused row nor an anchor for extending the selection exists yet. With kNoRow in
    // place the first arrow key goes to row 0.
    m_selectionIndexOfAudioNode = m_indexOfFirstSelectedAudioNodeView = kNoRow;
}

void ZNAutoDetectionImportWindow::loadScriptNodeViews()
{
    auto* document = new ZNFlippedView;
    m_scriptScrollView->setWidget(document);
    // The script's own names, from the start sheet or a kept pass, beside the project's.
    for (const ZNScriptNodeRef& node : m_controller.scriptNodes())
        offerCharacterName(node->characterName);
    // The rows come in a second loop, so that the names of the whole script have been offered
    // before the first row is bound to the character controller.
    for (const ZNScriptNodeRef& node : m_controller.scriptNodes())
        m_scriptNodeViews.push_back(makeScriptBlockView(node, document));
    m_selectionIndexOfScriptNode = m_indexOfFirstSelectedScriptNodeView = kNoRow;
}

void ZNAutoDetectionImportWindow::layoutAudioBlockViews()
{
    // Positions come first: resizing the document can change the scroll offset, and
    // makeContentInSight reads that offset to find the visible rows.
    layoutRows(m_audioBlockViews, m_audioBlockScrollView);
    makeContentInSight(m_audioBlockViews, m_audioBlockScrollView);
    m_connectionStatusView->update();
}

void ZNAutoDetectionImportWindow::layoutScriptNodeViews()
{
    // Same order as for the audio rows: place the rows, fill those in sight, then repaint the
    // connection view.
    layoutRows(m_scriptNodeViews, m_scriptScrollView);
    makeContentInSight(m_scriptNodeViews, m_scriptScrollView);
    m_connectionStatusView->update();
}

void ZNAutoDetectionImportWindow::makeVisibleRowContent()
{
    // Fills rows that came into sight without moving any. Rows outside both viewports remain
    // without content until they are reached, which keeps long lists cheap.
    makeContentInSight(m_audioBlockViews, m_audioBlockScrollView);
    makeContentInSight(m_scriptNodeViews, m_scriptScrollView);
}

bool ZNAutoDetectionImportWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A taller viewport uncovers rows that have no content yet. The event is not consumed; it goes
    // on to the base class below.
    if (event->type() == QEvent::Resize &&
        (watched == m_scriptScrollView->viewport() || watched == m_audioBlockScrollView->viewport()))
        makeVisibleRowContent();
    return QWidget::eventFilter(watched, event);
}

ZNAutoDetectionAudioBlockView* ZNAutoDetectionImportWindow::blockViewForAudioBlock(const ZNAudioBlockRef& block) const
{
    // Returns null for a block without a row. Callers have to check, since the model and the rows
    // can differ while an edit is under way.
    const auto found = m_viewOfBlock.find(block.get());
    return found != m_viewOfBlock.end() ? found->second : nullptr;
}

ZNAutoDetectionScriptBlockView* ZNAutoDetectionImportWindow::blockViewForScriptNode(const ZNScriptNodeRef& node) const
{
    const auto found = m_viewOfNode.find(node.get());
    return found != m_viewOfNode.end() ? found->second : nullptr;
}

void ZNAutoDetectionImportWindow::updateAudioBlockViews()
{
    // The selection is emptied before rows are dropped or added. Rows whose block is still in the
    // model are kept as widgets, so a small edit does not rebuild the whole list.
    deselectAllBlockViews();
    reconcileRows(
        m_audioBlockViews, m_controller.audioBlocks(), [](auto* view) { return view->audioBlock().get(); },
        [this](auto* view) { forgetAudioBlockView(view); },
        [this](const ZNAudioBlockRef& block) { return makeAudioBlockView(block, m_audioBlockScrollView->widget()); });
    // Reconciling appends new rows at the end, and the layout goes by list order, so the sort has
    // to stand between the two.
    resortAudioBlockViews();
    layoutAudioBlockViews();
}

void ZNAutoDetectionImportWindow::updateScriptNodeViews()
{
    deselectAllScriptNodeViews();
    reconcileRows(
        m_scriptNodeViews, m_controller.scriptNodes(), [](auto* view) { return view->scriptNode().get(); },
        [this](auto* view) { forgetScriptBlockView(view); },
        [this](const ZNScriptNodeRef& node) { return makeScriptBlockView(node, m_scriptScrollView->widget()); });
    // Rows are sorted by the index of their node. After nodes were inserted or removed,
    // reorderScriptNodes must therefore have run before this method is called.
    resortScriptNodeViews();
    layoutScriptNodeViews();
}

void ZNAutoDetectionImportWindow::resortAudioBlocks()
{
    ZNAudioBlockList& blocks = m_controller.audioBlocks();
    // Stable, so blocks with the same start keep their order. The rows are sorted by the same key,
    // which keeps model and list parallel; splitAudioBlock relies on that when it uses a row
    // number as a place in the model.
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const ZNAudioBlockRef& a, const ZNAudioBlockRef& b) { return a->start < b->start; });
}

void ZNAutoDetectionImportWindow::resortAudioBlockViews()
{
    // Must use the same key as resortAudioBlocks, or the row order and the model order drift
    // apart.
    std::stable_sort(m_audioBlockViews.begin(), m_audioBlockViews.end(),
                     [](const auto* a, const auto* b) { return a->audioBlock()->start < b->audioBlock()->start; });
}

void ZNAutoDetectionImportWindow::resortScriptNodeViews()
{
    std::stable_sort(m_scriptNodeViews.begin(), m_scriptNodeViews.end(),
                     [](const auto* a, const auto* b) { return a->scriptNode()->index < b->scriptNode()->index; });
}

void ZNAutoDetectionImportWindow::reorderScriptNodes()
{
    // Numbers the nodes 0, 1, 2 and so on in model order. It has to follow each insertion or
    // removal, because sorting the rows and the selection reads these numbers rather than the
    // place in the list.
    qint64 index = 0;
    for (const ZNScriptNodeRef& node : m_controller.scriptNodes())
        node->index = index++;
}

std::vector<ZNAutoDetectionAudioBlockView*> ZNAutoDetectionImportWindow::sortedSelectedAudioBlockViews() const
{
    // The selection is kept in the order of the clicks, so a sorted copy is made and the member
    // stays as it is. If the block at 8 s was clicked before the one at 3 s, the copy begins with
    // the one at 3 s, and a merge keeps that one.
    std::vector<ZNAutoDetectionAudioBlockView*> sorted = m_selectedAudioBlockViews;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto* a, const auto* b) { return a->audioBlock()->start < b->audioBlock()->start; });
    return sorted;
}

std::vector<ZNAutoDetectionScriptBlockView*> ZNAutoDetectionImportWindow::sortedSelectedScriptNodeViews() const
{
    // Sorted by node index, so that merged texts are joined in script order and not in the order
    // of the clicks.
    std::vector<ZNAutoDetectionScriptBlockView*> sorted = m_selectedScriptNodeViews;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto* a, const auto* b) { return a->scriptNode()->index < b->scriptNode()->index; });
    return sorted;
}

// --- selection

void ZNAutoDetectionImportWindow::selectAudioBlockView(ZNAutoDetectionAudioBlockView* view)
{
    // This is a toggle: a row that is already selected gets deselected. Callers that want the row
    // selected in any case have to take it out of the selection first.
    if (std::find(m_selectedAudioBlockViews.begin(), m_selectedAudioBlockViews.end(), view) !=
        m_selectedAudioBlockViews.end()) {
        removeFrom(m_selectedAudioBlockViews, view);
        view->setViewState(kZNBlockViewStateNormal);
    } else {
        m_selectedAudioBlockViews.push_back(view);
        view->setViewState(kZNBlockViewStateSelected);
        const ZNAudioBlockRef& block = view->audioBlock();
        scrollAudioBlockToVisible(block);
        // The block holds its connection weakly, so it may be gone by now. A connection that is
        // merely proposed does not move the script list; with another status the connected line is
        // brought level with this row.
        if (const ZNConnectionRef connection = block->connection.lock();
            connection && connection->scriptNode && connection->status != ZNAutoDetectionConnection::kStatusProposed)
            scrollScriptNodeList(connection->scriptNode, view);
    }
    view->syncDisplay();
    updateConnections();
}

void ZNAutoDetectionImportWindow::selectScriptBlockView(ZNAutoDetectionScriptBlockView* view)
{
    if (std::find(m_selectedScriptNodeViews.begin(), m_selectedScriptNodeViews.end(), view) !=
        m_selectedScriptNodeViews.end()) {
        removeFrom(m_selectedScriptNodeViews, view);
        view->setViewState(kZNBlockViewStateNormal);
    } else {
        m_selectedScriptNodeViews.push_back(view);
        view->setViewState(kZNBlockViewStateSelected);
        // The wave form moves to the connected block even for a proposed connection, but the block
        // list is aligned only when the connection has another status.
        if (const ZNConnectionRef connection = view->scriptNode()->connection.lock();
            connection && connection->audioBlock) {
            scrollAudioBlockToVisible(connection->audioBlock);
            if (connection->status != ZNAutoDetectionConnection::kStatusProposed)
                scrollAudioBlockList(connection->audioBlock, view);
        }
    }
    view->syncDisplay();
    updateConnections();
}

void ZNAutoDetectionImportWindow::deselectAllBlockViews()
{
    // Resetting the rows comes first, so that updateConnections already finds an empty selection.
    deselectRows(m_selectedAudioBlockViews, m_audioBlockViews);
    updateConnections();
}

void ZNAutoDetectionImportWindow::deselectAllScriptNodeViews()
{
    deselectRows(m_selectedScriptNodeViews, m_scriptNodeViews);
    updateConnections();
}

void ZNAutoDetectionImportWindow::autoDetectionBlockViewDidHover(ZNAutoDetectionBlockView* view)
{
    // Both lists report through the same delegate, and the type of the row tells which one is
    // meant. A view of another type is ignored.
    if (auto* block = qobject_cast<ZNAutoDetectionAudioBlockView*>(view))
        handleAudioBlockHover(block);
    else if (auto* script = qobject_cast<ZNAutoDetectionScriptBlockView*>(view))
        handleScriptNodeHover(script);
}

void ZNAutoDetectionImportWindow::autoDetectionBlockViewDidExit(ZNAutoDetectionBlockView* view)
{
    if (auto* block = qobject_cast<ZNAutoDetectionAudioBlockView*>(view))
        handleAudioBlockExit(block);
}

void ZNAutoDetectionImportWindow::autoDetectionBlockViewDidLeftClick(ZNAutoDetectionBlockView* view)
{
    // The rows take no focus themselves, so a click gives it to the window, and the keyboard
    // commands work from then on.
    setFocus();
    if (auto* block = qobject_cast<ZNAutoDetectionAudioBlockView*>(view))
        handleAudioBlockLeftClick(block);
    else if (auto* script = qobject_cast<ZNAutoDetectionScriptBlockView*>(view))
        handleScriptNodeLeftClick(script);
}

void ZNAutoDetectionImportWindow::autoDetectionBlockViewDidCommandLeftClick(ZNAutoDetectionBlockView* view)
{
    setFocus();
    if (auto* block = qobject_cast<ZNAutoDetectionAudioBlockView*>(view))
        handleAudioBlockCommandLeftClick(block);
    else if (auto* script = qobject_cast<ZNAutoDetectionScriptBlockView*>(view))
        handleScriptNodeCommandLeftClick(script);
}

void ZNAutoDetectionImportWindow::handleAudioBlockHover(ZNAutoDetectionAudioBlockView* view)
{
    m_waveFormView->setHintBlock(view->audioBlock());
}

void ZNAutoDetectionImportWindow::handleAudioBlockExit(ZNAutoDetectionAudioBlockView*)
{
    m_waveFormView->setHintBlock(nullptr);
}

void ZNAutoDetectionImportWindow::handleScriptNodeHover(ZNAutoDetectionScriptBlockView* view)
{
    const ZNConnectionRef connection = view->scriptNode()->connection.lock();
    // A line without a connection passes null, which removes a hint left from another row.
    m_waveFormView->setHintBlock(connection ? connection->audioBlock : nullptr);
}

void ZNAutoDetectionImportWindow::handleAudioBlockLeftClick(ZNAutoDetectionAudioBlockView* view)
{
    // Without this step a click on the selected row would toggle it off instead of leaving it as
    // the single selection.
    deselectAllBlockViews();
    selectAudioBlockView(view);
    // The focused row and the anchor both move to the clicked row, so the next Ctrl+arrow extends
    // the selection from here.
    m_selectionIndexOfAudioNode = m_indexOfFirstSelectedAudioNodeView = indexOfNodeView(view);
}

void ZNAutoDetectionImportWindow::handleAudioBlockCommandLeftClick(ZNAutoDetectionAudioBlockView* view)
{
    // Nothing is deselected first, so the click adds the row or takes it out. Focus and anchor
    // move to it in both cases.
    selectAudioBlockView(view);
    m_selectionIndexOfAudioNode = m_indexOfFirstSelectedAudioNodeView = indexOfNodeView(view);
}

void ZNAutoDetectionImportWindow::handleScriptNodeLeftClick(ZNAutoDetectionScriptBlockView* view)
{
    // Deselecting first turns the toggle in selectScriptBlockView into a plain selection, as for
    // the audio rows.
    deselectAllScriptNodeViews();
    selectScriptBlockView(view);
    m_selectionIndexOfScriptNode = m_indexOfFirstSelectedScriptNodeView = indexOfNodeView(view);
}

void ZNAutoDetectionImportWindow::handleScriptNodeCommandLeftClick(ZNAutoDetectionScriptBlockView* view)
{
    selectScriptBlockView(view);
    m_selectionIndexOfScriptNode = m_indexOfFirstSelectedScriptNodeView = indexOfNodeView(view);
}

// --- script line edits

bool ZNAutoDetectionImportWindow::autoDetectionScriptBlockViewCanMerge(ZNAutoDetectionScriptBlockView*)
{
    // The row that asks does not matter: the whole selection has to be a gapless run of at least
    // two lines.
    return rowsAreConsecutive(sortedSelectedScriptNodeViews(), m_scriptNodeViews);
}

void ZNAutoDetectionImportWindow::autoDetectionScriptBlockViewDidTapMerge(ZNAutoDetectionScriptBlockView*)
{
    // Collected into a list of its own in script order. The first node becomes the one that
    // survives the merge.
    ZNScriptNodeList nodes;
    for (ZNAutoDetectionScriptBlockView* view : sortedSelectedScriptNodeViews())
        nodes.push_back(view->scriptNode());
    mergeScriptNodes(nodes);
}

void ZNAutoDetectionImportWindow::mergeScriptNodes(const ZNScriptNodeList& nodes)
{
    // The list passed in must not be the controller's own, because the loop below erases from that
    // one while it walks this one.
    if (nodes.empty())
        return;
    const ZNLanguageDelimiterAdvice advice =
        ZNLanguage::shouldUseDelimiterByDefaultForLanguageCode(m_controller.selectedLanguageCode());
    // The language decides how the texts are joined. With a space as delimiter "Good" and "day"
    // become "Good day"; without one they are put together directly.
    const QString joiner = advice.useDelimiter ? advice.recommendedDelimiter : QString();
    // Runs while the nodes still have their own texts, before the first one's script is replaced
    // below.
    ZNAutoDetectionScriptNode::mergeMultiLanguageNodeToTheFirst(nodes);
    QStringList texts;
    ZNScriptNodeList& all = m_controller.scriptNodes();
    ZNAutoDetectionScriptBlockView* survivor = blockViewForScriptNode(nodes.front());
    for (size_t i = 0; i < nodes.size(); ++i) {
        // Trimming, and leaving out empty texts, avoids doubled delimiters: " Hello ", "" and
        // "world" joined by a space give "Hello world".
        const QString text = nodes[i]->script.trimmed();
        if (!text.isEmpty())
            texts << text;
        // The first node gives its text but stays in the model and in the list.
        if (i == 0)
            continue;
        if (ZNAutoDetectionScriptBlockView* view = blockViewForScriptNode(nodes[i]))
            forgetScriptBlockView(view);
        all.erase(std::remove(all.begin(), all.end(), nodes[i]), all.end());
    }
    // Assigned after the loop, because the loop still had to read the first node's old text.
    nodes.front()->script = texts.join(joiner);
    // The survivor is put back directly. Going through selectScriptBlockView would also scroll the
    // lists.
    m_selectedScriptNodeViews.clear();
    if (survivor) {
        m_selectedScriptNodeViews.push_back(survivor);
        survivor->syncDisplay();
    }
    layoutScriptNodeViews();
    // The removed nodes left gaps in the numbering. The layout above does not depend on it, since
    // it goes by the order of the rows.
    reorderScriptNodes();
    // Connections are sorted out once the merged nodes have left the model, and saving comes last
    // so that it stores the finished state.
    removeUnusedConnections();
    updateConnections();
    save();
}

void ZNAutoDetectionImportWindow::autoDetectionScriptBlockViewDidTapDelete(ZNAutoDetectionScriptBlockView* view)
{
    ZNScriptNodeList& all = m_controller.scriptNodes();
    // A copy of the shared pointer keeps the node alive after it is erased, as
    // forgetScriptBlockView still looks up its map entry by the node's address.
    const ZNScriptNodeRef node = view->scriptNode();
    all.erase(std::remove(all.begin(), all.end(), node), all.end());
    forgetScriptBlockView(view);
    layoutScriptNodeViews();
    reorderScriptNodes();
    removeUnusedConnections();
    updateConnections();
    save();
}

void ZNAutoDetectionImportWindow::autoDetectionScriptBlockViewDidTapAdd(ZNAutoDetectionScriptBlockView* view)
{
    // The answer to the sheet can come after the row or the window has been deleted. Both are held
    // as guarded pointers, which turn null in that case, and the answer is then dropped.
    QPointer<ZNAutoDetectionScriptBlockView> row(view);
    QPointer<ZNAutoDetectionImportWindow> guard(this);
    presentSplitSheet(QString(), [guard, row](const QStringList& scripts) {
        if (!guard || !row)
            return;
        guard->addBeforeScriptBlockView(row, scripts);
        // Progress is updated once the save reports back. The window may be gone by then, so the
        // guard is checked a second time.
        guard->save([guard] {
            if (guard)
                guard->updateDetectionProgress();
        });
    });
}

void ZNAutoDetectionImportWindow::addBeforeScriptBlockView(ZNAutoDetectionScriptBlockView* view,
                                                           const QStringList& scripts)
{
    ZNScriptNodeList& all = m_controller.scriptNodes();
    const auto position = std::find(all.begin(), all.end(), view->scriptNode());
    if (position == all.end())
        return;
    // An offset is kept instead of the iterator, because an insertion can invalidate iterators.
    const qsizetype p = position - all.begin();
    // Walking backwards while inserting at the same place keeps the order: for "A" and "B" before
    // X, the first step gives B X and the second A B X. Empty lines are skipped.
    for (auto line = scripts.rbegin(); line != scripts.rend(); ++line) {
        if (line->isEmpty())
            continue;
        auto node = std::make_shared<ZNAutoDetectionScriptNode>();
        node->script = *line;
        node->characterName.clear();
        all.insert(all.begin() + p, node);
    }
    // The new nodes need their numbers before updateScriptNodeViews sorts the rows by them.
    reorderScriptNodes();
    updateScriptNodeViews();
    updateConnections();
}

void ZNAutoDetectionImportWindow::autoDetectionScriptBlockViewDidTapSplit(ZNAutoDetectionScriptBlockView* view)
{
    QPointer<ZNAutoDetectionScriptBlockView> row(view);
    QPointer<ZNAutoDetectionImportWindow> guard(this);
    // The sheet starts with the line's present text, so the same command serves for editing a line
    // and for splitting it.
    presentSplitSheet(view->scriptNode()->script, [guard, row](const QStringList& scripts) {
        if (!guard || !row)
            return;
        guard->splitScriptBlockView(row, scripts);
        guard->updateDetectionProgress();
    });
}

void ZNAutoDetectionImportWindow::splitScriptBlockView(ZNAutoDetectionScriptBlockView* view, const QStringList& scripts)
{
    // Holds the old node beyond its removal from the model, because the new nodes copy from it
    // further down.
    const ZNScriptNodeRef old = view->scriptNode();
    // A single text is an edit and not a split: node, row and connection stay, and just the script
    // changes.
    if (scripts.size() == 1) {
        old->script = scripts.front();
        view->syncDisplay();
        return;
    }
    ZNScriptNodeList& all = m_controller.scriptNodes();
    const auto position = std::find(all.begin(), all.end(), old);
    // An empty answer leaves the line as it was; it does not delete it.
    if (position == all.end() || scripts.isEmpty())
        return;
    const qsizetype p = position - all.begin();
    // Both places are noted before the node and the row are removed, since neither can be looked
    // up afterwards.
    const qsizetype row =
        std::find(m_scriptNodeViews.begin(), m_scriptNodeViews.end(), view) - m_scriptNodeViews.begin();
    all.erase(all.begin() + p);
    QWidget* document = m_scriptScrollView->widget();
    forgetScriptBlockView(view);
    ZNScriptNodeList made;
    std::vector<ZNAutoDetectionScriptBlockView*> rows;
    for (const QString& line : scripts) {
        auto node = std::make_shared<ZNAutoDetectionScriptNode>();
        node->script = line;
        // Each part takes over the note and the character name. The connection is not copied, so
        // the parts start without one.
        node->onScreenNote = old->onScreenNote;
        node->characterName = old->characterName;
        made.push_back(node);
        rows.push_back(makeScriptBlockView(node, document));
    }
    all.insert(all.begin() + p, made.begin(), made.end());
    // Forgetting the old row made the list one shorter, so the place is limited to its size. Of 5
    // rows the last is row 4; after its removal 4 remain, and the new rows go in at the end.
    m_scriptNodeViews.insert(m_scriptNodeViews.begin() + std::min<qsizetype>(row, qsizetype(m_scriptNodeViews.size())),
                             rows.begin(), rows.end());
    reorderScriptNodes();
    layoutScriptNodeViews();
    removeUnusedConnections();
    updateConnections();
}

// --- speech block edits

bool ZNAutoDetectionImportWindow::autoDetectionAudioBlockViewCanMerge(ZNAutoDetectionAudioBlockView*)
{
    // Asks the same as for script lines: at least two selected blocks, with no unselected row
    // between them.
    return rowsAreConsecutive(sortedSelectedAudioBlockViews(), m_audioBlockViews);
}

void ZNAutoDetectionImportWindow::autoDetectionAudioBlockViewDidTapMerge(ZNAutoDetectionAudioBlockView*)
{
    ZNAudioBlockList blocks;
    for (ZNAutoDetectionAudioBlockView* view : sortedSelectedAudioBlockViews())
        blocks.push_back(view->audioBlock());
    mergeAudioBlocks(blocks);
}

void ZNAutoDetectionImportWindow::mergeAudioBlocks(const ZNAudioBlockList& blocks)
{
    if (blocks.empty())
        return;
    // The first block lives on and stretches to the end of the last, pauses included: 1.0 to 2.0 s
    // and 2.5 to 4.0 s become 1.0 to 4.0 s. That is right only for blocks sorted by start, as the
    // tap handler passes them.
    const ZNAudioBlockRef& first = blocks.front();
    first->end = blocks.back()->end;
    first->modified = true;
    first->recognizedText = scriptFromMergedAudioBlocks(blocks);
    ZNAudioBlockList& all = m_controller.audioBlocks();
    for (size_t i = 1; i < blocks.size(); ++i) {
        // Dropping the row also stops the preview if this block was being played.
        if (ZNAutoDetectionAudioBlockView* view = blockViewForAudioBlock(blocks[i]))
            forgetAudioBlockView(view);
        all.erase(std::remove(all.begin(), all.end(), blocks[i]), all.end());
    }
    m_selectedAudioBlockViews.clear();
    if (ZNAutoDetectionAudioBlockView* survivor = blockViewForAudioBlock(first)) {
        m_selectedAudioBlockViews.push_back(survivor);
        survivor->syncDisplay();
    }
    layoutAudioBlockViews();
    removeUnusedConnections();
    updateConnections();
    save();
    // The wave form view was given the former list of blocks, so it gets the shortened one before
    // it is laid out again.
    loadWaveFormPreview();
    updateWaveFormPreview();
}

void ZNAutoDetectionImportWindow::autoDetectionAudioBlockViewDidTapDelete(ZNAutoDetectionAudioBlockView* view)
{
    ZNAudioBlockList& all = m_controller.audioBlocks();
    // Copied, because the block leaves the model on the next line while its address is still
    // needed to clear the map.
    const ZNAudioBlockRef block = view->audioBlock();
    all.erase(std::remove(all.begin(), all.end(), block), all.end());
    forgetAudioBlockView(view);
    layoutAudioBlockViews();
    removeUnusedConnections();
    updateConnections();
    save();
    loadWaveFormPreview();
    updateWaveFormPreview();
}

void ZNAutoDetectionImportWindow::splitAudioBlock(const ZNAudioBlockRef& block, double offset)
{
    ZNAutoDetectionAudioBlockView* view = blockViewForAudioBlock(block);
    if (!view)
        return;
    // Kept before the block's end is overwritten, since the second part ends there.
    const double oldEnd = block->end;
    // The offset counts from the start of the block and not of the media, and has to lie within
    // the block. With a block from 10 to 16 s, an offset of 2.5 gives 10 to 12.5 s and 12.5 to 16
    // s.
    block->end = block->start + offset;
    auto made = std::make_shared<ZNWaveFormAudioBlockDescription>();
    made->start = block->end;
    made->end = oldEnd;
    // The second part shares the audio settings and the score. The recognized text is not copied
    // and stays with the first part.
    made->fullData = block->fullData;
    made->samplingRate = block->samplingRate;
    made->recognizedScore = block->recognizedScore;
    ZNAudioBlockList& all = m_controller.audioBlocks();
    const qsizetype row =
        std::find(m_audioBlockViews.begin(), m_audioBlockViews.end(), view) - m_audioBlockViews.begin();
    // The row number serves as the place in the model, as both lists are sorted by start. The new
    // block goes right behind the old one, and the stable sort below leaves it there even if both
    // start at the same time.
    if (row + 1 < qsizetype(m_audioBlockViews.size()) && row + 1 <= qsizetype(all.size()))
        all.insert(all.begin() + row + 1, made);
    else
        all.push_back(made);
    resortAudioBlocks();
    updateAudioBlockViews();
    loadWaveFormPreview();
    updateWaveFormPreview();
    save();
}

void ZNAutoDetectionImportWindow::autoDetectionAudioBlockViewDidTapConfirmConnection(
    ZNAutoDetectionAudioBlockView* view)
{
    // The connection is held weakly and may have gone since the row was drawn; then nothing is
    // confirmed and the wave form is just repainted.
    if (const ZNConnectionRef connection = view->audioBlock()->connection.lock())
        confirmConnection(connection, view);
    m_waveFormView->update();
}

void ZNAutoDetectionImportWindow::autoDetectionAudioBlockViewDidTapRemoveConnection(ZNAutoDetectionAudioBlockView* view)
{
    if (const ZNConnectionRef connection = view->audioBlock()->connection.lock())
        deleteConnection(connection, view);
}

} // namespace zn
