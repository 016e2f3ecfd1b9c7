// The timeline editor's markers (flags, lines, the navigator) and phonic markers (selection,
// adding, deleting, keys and the palette).
#include "TimeLineEditor/Editor/ZNTimelineEditorViewController.h"

#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNTimelineMarker.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "TimeLineEditor/MarkerNavigator/ZNTimelineMarkerNavigationWindowController.h"
#include "TimeLineEditor/PhonicMarker/ZNDetectionSymbolManager.h"
#include "TimeLineEditor/TimelineLog.h"
#include "TimeLineEditor/TimelineMarker/ZNRecentTimelineMarkers.h"

#include <QHash>
#include <QKeyEvent>

#include <algorithm>

namespace zn {
namespace {

// The map is created on first use. Documents serve only as keys and are never dereferenced, and
// editors are held as plain pointers, so each editor has to take itself out before it goes away.
QHash<const void*, ZNTimelineEditorViewController*>& editorsByDocument()
{
    static QHash<const void*, ZNTimelineEditorViewController*> editors;
    return editors;
}

constexpr double kNewSymbolDuration = 0.2;

} // namespace

// Gives null for a null document and for one that no editor has registered.
ZNTimelineEditorViewController* ZNTimelineEditorViewController::editorForDocument(const void* document)
{
    return document ? editorsByDocument().value(document, nullptr) : nullptr;
}

// A service handed to the editor takes precedence over the shared instance, so an editor can be
// given a list of its own.
ZNRecentTimelineMarkerController& ZNTimelineEditorViewController::recentMarkers() const
{
    return m_services.recentMarkers ? *m_services.recentMarkers : ZNRecentTimelineMarkerController::sharedInstance();
}

ZNDetectionSymbolManager& ZNTimelineEditorViewController::symbolManager() const
{
    return m_services.symbols ? *m_services.symbols : ZNDetectionSymbolManager::sharedInstance();
}

// ---- Marker holders ------------------------------------------------------------------------------

void ZNTimelineEditorViewController::observeMarkerChanges()
{
    // The index is given the new context even when that is null, so it no longer answers from the
    // former document.
    ObjectContext* context = m_services.document ? m_services.document->managedObjectContext() : nullptr;
    m_markerIndex.setContext(context);
    // The editor is removed by value, whatever document it was filed under, so it stands in the
    // map at most once. The insert below replaces an editor already registered for the same
    // document.
    editorsByDocument().removeIf([this](auto it) { return it.value() == this; });
    if (m_services.document)
        editorsByDocument().insert(m_services.document, this);
    if (!context)
        return;
    observe(kObjectsDidChangeNotification, context, [this](const Notification& notification) {
        const ObjectChanges changes = ObjectChanges::from(notification);
        bool added = false, changed = false;
        // Insertions, deletions and updates are scanned for markers, so a change that touches only
        // other kinds of object reloads nothing.
        for (const ObjectList* list : {&changes.inserted, &changes.deleted})
            for (ManagedObject* object : *list)
                added = added || dynamic_cast<ZNTimelineMarker*>(object) != nullptr;
        for (ManagedObject* object : changes.updated)
            changed = changed || dynamic_cast<ZNTimelineMarker*>(object) != nullptr;
        if (added || changed) {
            // The index is dropped before the rulers reload, because they get their markers
            // through this controller and would otherwise be given the old list.
            m_markerIndex.invalidate();
            reloadMarkers();
            refreshMarkers();
        }
    });
}

// The holder argument is ignored: every ruler that asks for the same range is answered from the
// same index.
std::vector<ZNTimelineMarking*> ZNTimelineEditorViewController::markerItemsBetween(ZNTimelineMarkerHolder&, double from,
                                                                                   double to)
{
    return m_markerIndex.between(from, to);
}

std::vector<ZNTimelineMarking*> ZNTimelineEditorViewController::allMarkerItems()
{
    // The index is copied into a new vector, so the caller's list keeps its length when the index
    // is invalidated later. The markers themselves are not copied.
    const auto& all = m_markerIndex.all();
    return {all.begin(), all.end()};
}

// The marker is looked up by key, so a request for one that is already gone ends quietly.
void ZNTimelineEditorViewController::requestsRemovingMarkerItemWithKey(ZNTimelineMarkerHolder&, const QString& key)
{
    ObjectContext* context = m_services.document ? m_services.document->managedObjectContext() : nullptr;
    ZNTimelineMarker* marker = context ? ZNTimelineMarker::timelineMarkerWithUniqueKey(key, context) : nullptr;
    if (!marker)
        return;
    ZNError error;
    // A failed deletion returns before the undo action is named, so no undo step is labelled with
    // a removal that did not happen.
    if (!context->deleteObject(marker, &error)) {
        qCWarning(lcTimeline, "The marker could not be removed: %s", qUtf8Printable(error.message));
        return;
    }
    if (UndoManager* undo = context->undoManager())
        undo->setActionName(tr("Remove Marker"));
    context->processPendingChanges();
    m_markerIndex.invalidate();
    if (m_contentRuler)
        m_contentRuler->reloadMarkers();
}

void ZNTimelineEditorViewController::isChangingMarkingTimeOf(ZNTimelineMarkerHolder&, ZNTimelineMarking* marker)
{
    if (m_contentRuler)
        m_contentRuler->updateMarker(marker);
}

void ZNTimelineEditorViewController::didChangeMarkingTimeOf(ZNTimelineMarkerHolder&, ZNTimelineMarking* marker)
{
    if (m_contentRuler)
        m_contentRuler->updateMarker(marker);
}

ZNTimelineMarking* ZNTimelineEditorViewController::nextMarkerFromTime(double time)
{
    return m_markerIndex.next(time);
}

ZNTimelineMarking* ZNTimelineEditorViewController::previousMarkerFromTime(double time)
{
    return m_markerIndex.previous(time);
}

// Turns the found marker into its time. With no marker before the given time the answer is empty,
// not zero, since zero is itself a possible time.
std::optional<double> ZNTimelineEditorViewController::previousMarkerTime(double time)
{
    ZNTimelineMarking* marker = previousMarkerFromTime(time);
    return marker ? std::optional(marker->markingTime()) : std::nullopt;
}

std::optional<double> ZNTimelineEditorViewController::nextMarkerTime(double time)
{
    ZNTimelineMarking* marker = nextMarkerFromTime(time);
    return marker ? std::optional(marker->markingTime()) : std::nullopt;
}

void ZNTimelineEditorViewController::markerWasEdited(ZNTimelineMarking* marker)
{
    if (!marker)
        return;
    if (m_contentRuler)
        m_contentRuler->refreshMarkers();
    // An edit ended by closing the popover is recorded once, with its final values.
    m_editedMarkerKey = marker->uniqueKey();
    // Each edit restarts the wait of 0.1 s. Edits at 0, 0.05 and 0.08 s lead to a single recording
    // at about 0.18 s.
    m_recordTemplateCall.cancel();
    m_recordTemplateCall.schedule(0.1, [this] {
        // The marker is looked up again by its key when the call runs, because it may have been
        // deleted during the wait. Holding the pointer instead could leave it dangling.
        ObjectContext* context = m_services.document ? m_services.document->managedObjectContext() : nullptr;
        ZNTimelineMarker* edited =
            context ? ZNTimelineMarker::timelineMarkerWithUniqueKey(m_editedMarkerKey, context) : nullptr;
        if (edited && !edited->isDeleted())
            recentMarkers().updateRecentlyUsedMarkerTemplatesWithMarker(edited);
    });
}

// This one, refreshMarkers and displayMarkers pass three different requests on to the same two
// rulers. Either ruler may be absent, so each is tested separately.
void ZNTimelineEditorViewController::reloadMarkers()
{
    if (m_contentRuler)
        m_contentRuler->reloadMarkers();
    if (m_topRuler)
        m_topRuler->reloadMarkers();
}

void ZNTimelineEditorViewController::refreshMarkers()
{
    if (m_topRuler)
        m_topRuler->refreshMarkers();
    if (m_contentRuler)
        m_contentRuler->refreshMarkers();
}

void ZNTimelineEditorViewController::displayMarkers()
{
    if (m_topRuler)
        m_topRuler->updateMarkers();
    if (m_contentRuler)
        m_contentRuler->updateMarkers();
}

// Inserts a marker, brings the rulers up to date and then opens its settings. Returns null when
// there is no document context.
ZNTimelineMarker* ZNTimelineEditorViewController::addMarkerAt(double time)
{
    ObjectContext* context = m_services.document ? m_services.document->managedObjectContext() : nullptr;
    if (!context)
        return nullptr;
    qCInfo(lcTimeline, "Adding a marker to %s(%f)", qUtf8Printable(timeCodeOf(time)), time);
    const std::vector<ZNTimelineMarkerTemplate> templates = recentMarkers().recentlyUsedMarkerTemplates();
    auto* marker = context->insert<ZNTimelineMarker>();
    marker->setMarkingTime(time);
    // The new marker takes the name and colour of the first recent template. With no templates it
    // keeps the values it was inserted with.
    if (!templates.empty()) {
        marker->setMarkingName(templates.front().markingName);
        marker->setMarkingColour(templates.front().markingColour);
    }
    if (UndoManager* undo = context->undoManager())
        undo->setActionName(tr("Add Marker"));
    // The insertion is processed, then the index dropped, then the rulers reloaded. The flag that
    // startConfigMarker looks for depends on this reload having seen the new marker.
    context->processPendingChanges();
    m_markerIndex.invalidate();
    reloadMarkers();
    // The scheduled call gets the key and not the pointer, so a marker removed in the meantime is
    // simply not found.
    const QString key = marker->uniqueKey();
    m_displayMarkersCall.schedule(0, [this, key] { startConfigMarker(key); });
    return marker;
}

void ZNTimelineEditorViewController::addMarkerFromPopUpMenu()
{
    addMarkerAt(m_menu.popupMenuTime);
}

// Opens the settings under the marker's flag. If the flag is not among the visible items, or the
// ruler strip is hidden, nothing opens and the marker stays as it is.
void ZNTimelineEditorViewController::startConfigMarker(const QString& key)
{
    if (!m_topRuler || !m_view)
        return;
    ZNTimelineMarkerItemViewController* flag = m_topRuler->markerViewControllerInVisibleItemsForMarkerWithKey(key);
    QWidget* strip = m_view->topRulerScrollView();
    if (!flag || !strip || !strip->isVisible())
        return;
    const QRectF frame = flag->view()->frame();
    // The flag's frame is in content coordinates, so the left of the visible part is subtracted to
    // get a position in the strip. A flag at 1200 with the content scrolled to 1000 lies at 200.
    const QPoint local(int(frame.left() - m_view->contentClipBounds().left()), int(frame.bottom()));
    m_topRuler->showConfigurationPopover(flag, strip, strip->mapToGlobal(local));
}

bool ZNTimelineEditorViewController::markerNavigatorVisible() const
{
    return m_navigator && m_navigator->isVisible();
}

void ZNTimelineEditorViewController::setMarkerNavigatorVisible(bool visible)
{
    // Hiding keeps the window for the next time, and hiding one that was never created does
    // nothing.
    if (!visible) {
        if (m_navigator)
            m_navigator->hide();
        return;
    }
    // The window is created at its first showing and is given the document and the transport then.
    if (!m_navigator) {
        m_navigator = new ZNTimelineMarkerNavigationWindowController(m_view ? m_view->window() : nullptr);
        m_navigator->setZnDocument(m_services.document, m_services.transport);
    }
    m_navigator->show();
    m_navigator->raise();
}

// To be called when the editor closes: it finishes the pending template recording, lets go of the
// navigator and the palette, and takes the editor out of the document map.
void ZNTimelineEditorViewController::closeRecordingAndNavigation()
{
    // An edit made just before closing would be lost with its timer, so the recording is done now.
    // Cancelling first keeps it from running a second time.
    if (m_recordTemplateCall.isPending()) {
        m_recordTemplateCall.cancel();
        ObjectContext* context = m_services.document ? m_services.document->managedObjectContext() : nullptr;
        if (ZNTimelineMarker* edited =
                context ? ZNTimelineMarker::timelineMarkerWithUniqueKey(m_editedMarkerKey, context) : nullptr)
            recentMarkers().updateRecentlyUsedMarkerTemplatesWithMarker(edited);
    }
    if (m_navigator) {
        // The navigator lives on until the event loop deletes it, so it is cut off from the
        // document and the transport first.
        m_navigator->setZnDocument(nullptr, nullptr);
        m_navigator->hide();
        m_navigator->deleteLater();
    }
    hideDetectionSymbolWindow();
    // After this, editorForDocument no longer returns the closed editor.
    editorsByDocument().removeIf([this](auto it) { return it.value() == this; });
}

// ---- Phonic markers ------------------------------------------------------------------------------

ZNDetectionSymbol* ZNTimelineEditorViewController::selectedSymbol() const
{
    // The selection is stored as an identifier and resolved on each call, so no pointer to a
    // deleted symbol is kept.
    ObjectContext* context = m_services.document ? m_services.document->managedObjectContext() : nullptr;
    if (!context || m_phonicSelection.selected.isEmpty())
        return nullptr;
    return ZNDetectionSymbol::detectionSymbolWithUUID(m_phonicSelection.selected, context);
}

void ZNTimelineEditorViewController::showDetectionSymbolWindowForSymbol(ZNDetectionSymbol* symbol,
                                                                        ZNTimelineItemViewForDetectionSymbol* view)
{
    // The palette is created on first use, with the timeline's window as its parent when there is
    // one.
    if (!m_palette)
        m_palette =
            new ZNPhonicMarkerWindowController(*this, symbolManager(), defaults(), m_view ? m_view->window() : nullptr);
    // A palette that is already open is not shown again. It only gets the new targets below.
    if (!m_palette->isVisible()) {
        const QRect frame = m_palette->frameGeometry();
        qCDebug(lcTimeline, "Window frame = %d,%d %dx%d", frame.x(), frame.y(), frame.width(), frame.height());
        m_palette->show();
    }
    m_palette->setTargetSymbol(symbol);
    m_palette->setTargetSymbolView(view);
    // Typing goes on in the timeline.
    if (view && m_view) {
        m_view->window()->activateWindow();
        m_view->setFocus(Qt::OtherFocusReason);
    }
}

// Destroys the palette, whereas resetDetectionSymbolWindowTargets leaves it open with no target.
// The pointer is cleared so that the next request builds a new one.
void ZNTimelineEditorViewController::hideDetectionSymbolWindow()
{
    if (!m_palette)
        return;
    m_palette->close();
    m_palette->deleteLater();
    m_palette = nullptr;
}

void ZNTimelineEditorViewController::resetDetectionSymbolWindowTargets()
{
    if (!m_palette)
        return;
    m_palette->setTargetSymbol(nullptr);
    m_palette->setTargetSymbolView(nullptr);
}

// Points an existing palette at another symbol but never creates or opens one, so stepping through
// symbols does not bring up a closed palette.
void ZNTimelineEditorViewController::moveTargetSymbol(ZNDetectionSymbol* symbol,
                                                      ZNTimelineItemViewForDetectionSymbol* view)
{
    if (!m_palette)
        return;
    m_palette->setTargetSymbol(symbol);
    m_palette->setTargetSymbolView(view);
}

void ZNTimelineEditorViewController::selectedSymbolDidGoOffScreen(ZNDetectionSymbol* symbol)
{
    if (!m_palette)
        return;
    // The symbol stays the palette's target although it has no view any more. A visible palette is
    // activated, as there is no symbol view left to type into.
    m_palette->setTargetSymbol(symbol);
    m_palette->setTargetSymbolView(nullptr);
    if (m_palette->isVisible())
        m_palette->activateWindow();
}

// True means that the key was used up here, and false lets the caller pass it on.
bool ZNTimelineEditorViewController::handleSymbolKeyDown(const QKeyEvent& event, ZNDetectionSymbol* symbol)
{
    // Keys that are not for pictograms go on up: space plays, Tab moves on, Escape cancels.
    const int key = event.key();
    const QString text = event.text();
    // Backspace is let through by name, because its text is not a printable character and the last
    // test would turn it away before it could delete anything.
    if (key != Qt::Key_Backspace && (key == Qt::Key_Space || key == Qt::Key_Tab || key == Qt::Key_Backtab ||
                                     key == Qt::Key_Escape || text.isEmpty() || !text.front().isPrint()))
        return false;
    const ZNDetectionSymbolManager::KeyAnswer answer = symbolManager().symbolForKeyDownEvent(event);
    if (answer.shouldDelete) {
        deleteSymbol(symbol);
        return true;
    }
    // Deletion is handled above even for a null symbol, where deleteSymbol does nothing. Assigning
    // a key needs a real one.
    if (!symbol)
        return false;
    // A key that matches no pictogram clears the symbol's key instead of leaving the old one in
    // place.
    symbol->setSymbolKey(answer.symbol ? std::optional(answer.symbol->key()) : std::nullopt);
    if (ObjectContext* context = symbol->context(); context && context->undoManager())
        context->undoManager()->setActionName(tr("Change Phonic Marker"));
    refreshTimeLineItemViews();
    return true;
}

void ZNTimelineEditorViewController::flagsChanged()
{
    if (m_palette)
        m_palette->updateByKeyFlags();
}

std::vector<ZNDetectionSymbol*> ZNTimelineEditorViewController::sortedSymbolsOf(ZNCharacter* character, bool all) const
{
    // There are three cases: a character alone gives that character's symbols, no character gives
    // the symbols that belong to none, and all gives every symbol whatever character was passed.
    if (character && !all)
        return character->sortedDetectionSymbols();
    ObjectContext* context = m_services.document ? m_services.document->managedObjectContext() : nullptr;
    if (!context)
        return {};
    // Symbols that start together are ordered by creation and then by key, so stepping through
    // them follows a steady order.
    return context->fetch<ZNDetectionSymbol>(
        [all](const ZNDetectionSymbol& s) { return all || s.character() == nullptr; },
        {SortDescriptor::by(ZNDetectionSymbol::Start), SortDescriptor::by(ZNDetectionSymbol::CreatedAt),
         SortDescriptor::by(ZNDetectionSymbol::SymbolKey)});
}

std::vector<ZNDetectionSymbol*> ZNTimelineEditorViewController::neighboursOf(ZNDetectionSymbol* symbol) const
{
    // The list comes from the loaded track that holds the symbol when there is one, which spares a
    // fetch. Otherwise the sorted list is used.
    ZNCharacter* character = symbol->character();
    for (const auto& track : m_tracks) {
        // A symbol without a character matches no track here and goes on to the fallback. The test
        // of the kind also makes the static_cast below valid, since such a track holds symbol
        // items.
        if (track->kind() != ZNTimelineTrack::Kind::DetectionSymbol || track->character() != character || !character ||
            !track->containsItemWithUniqueKey(symbol->uniqueKey()))
            continue;
        std::vector<ZNDetectionSymbol*> list;
        list.reserve(track->allItems().size());
        for (const auto& item : track->allItems())
            if (ZNDetectionSymbol* s = static_cast<ZNDetectionSymbolTimelineItem*>(item.get())->symbol())
                list.push_back(s);
        return list;
    }
    return sortedSymbolsOf(character);
}

void ZNTimelineEditorViewController::selectDetectionSymbol(ZNDetectionSymbol* symbol)
{
    if (!symbol)
        return;
    // The mouse-over and highlight marks are cleared along with the change, so the new selection
    // is the only one drawn.
    m_phonicSelection.selected = symbol->uniqueKey();
    m_phonicSelection.mouseOver.clear();
    m_phonicSelection.highlighted.clear();
    if (m_services.transport)
        m_services.transport->seekToTimeInterval(symbol->startTime(), this);
    moveCurrentTimeTo(symbol->startTime(), false);
    // Stepping changes no item and scrolls nothing: the views are redrawn with the new selection
    // below, without rebuilding every track (tens of milliseconds on a long scene).
    const QString uuid = symbol->uniqueKey();
    // Only the latest step counts: during quick stepping each new selection replaces the pending
    // call of the one before.
    m_selectSymbolViewCall.cancel();
    m_selectSymbolViewCall.schedule(0, [this, uuid] {
        ObjectContext* context = m_services.document ? m_services.document->managedObjectContext() : nullptr;
        selectSymbolViewForSymbol(context ? ZNDetectionSymbol::detectionSymbolWithUUID(uuid, context) : nullptr);
    });
}

void ZNTimelineEditorViewController::selectSymbolViewForSymbol(ZNDetectionSymbol* symbol)
{
    if (!symbol) {
        qCWarning(lcTimeline, "Symbol is nil! Cannot select!");
        return;
    }
    // Only views now visible are searched, so a symbol scrolled out of sight gives no view. That
    // is a normal case and not an error.
    ZNTimelineItemViewForDetectionSymbol* found = nullptr;
    if (m_view)
        for (NNReusableTimelineItemView* item : m_view->allVisibleItemViews())
            if (auto* view = dynamic_cast<ZNTimelineItemViewForDetectionSymbol*>(item);
                view && view->symbol() == symbol)
                found = view;
    if (!found)
        qCDebug(lcTimeline, "No view?");
    // The palette is told of the symbol even without a view, so it can go on editing it. Keyboard
    // focus moves only when a view was found.
    moveTargetSymbol(symbol, found);
    refreshTimeLineItemViews();
    if (found)
        focusSymbolView(found);
}

void ZNTimelineEditorViewController::selectPrevSymbolOf(ZNDetectionSymbol* symbol)
{
    if (!symbol)
        return;
    const std::vector<ZNDetectionSymbol*> list = neighboursOf(symbol);
    const auto it = std::find(list.begin(), list.end(), symbol);
    // The end test comes first, because a symbol missing from the list has no neighbour. The first
    // symbol has none before it either, and in both cases the selection stays as it is.
    if (it != list.end() && it != list.begin())
        selectDetectionSymbol(*(it - 1));
}

void ZNTimelineEditorViewController::selectNextSymbolOf(ZNDetectionSymbol* symbol)
{
    if (!symbol)
        return;
    const std::vector<ZNDetectionSymbol*> list = neighboursOf(symbol);
    const auto it = std::find(list.begin(), list.end(), symbol);
    // The test against end comes before the step to it + 1, since moving past the end is not
    // allowed. On the last symbol nothing happens.
    if (it != list.end() && it + 1 != list.end())
        selectDetectionSymbol(*(it + 1));
}

void ZNTimelineEditorViewController::selectPrevSymbolIfPossible()
{
    if (ZNDetectionSymbol* symbol = selectedSymbol())
        selectPrevSymbolOf(symbol);
    else
        qCWarning(lcTimeline, "No symbol selected!");
}

void ZNTimelineEditorViewController::selectNextSymbolIfPossible()
{
    if (ZNDetectionSymbol* symbol = selectedSymbol())
        selectNextSymbolOf(symbol);
    else
        qCWarning(lcTimeline, "No symbol selected!");
}

void ZNTimelineEditorViewController::addNewDetectionSymbolAt(double time, ZNCharacter* character)
{
    ObjectContext* context = m_services.document ? m_services.document->managedObjectContext() : nullptr;
    if (!context)
        return;
    auto* symbol = context->insert<ZNDetectionSymbol>();
    symbol->setStartTime(time);
    symbol->setCharacter(character);
    symbol->setDurationTime(kNewSymbolDuration);
    // The marker starts without a key. It gets one later, for example from handleSymbolKeyDown.
    symbol->setSymbolKey(std::nullopt);
    symbol->setJustAdded(true);
    if (UndoManager* undo = context->undoManager())
        undo->setActionName(tr("Add Phonic Marker"));
    const QString uuid = symbol->uniqueKey();
    // The selection and the just-added mark are set before the reload below, so views built by it
    // can already find them.
    m_phonicSelection.selected = uuid;
    m_justAddedSymbolUUID = uuid;
    moveCurrentTimeTo(time, false);
    if (m_services.transport)
        m_services.transport->seekToTimeInterval(time, this);
    context->processPendingChanges();
    m_lineItemSelecting = false;
    forceReloadTimelines();
    m_selectSymbolViewCall.cancel();
    // The view for the new symbol may exist only after the reload, so selecting it is put off. The
    // symbol is then found again by its identifier.
    m_selectSymbolViewCall.schedule(0, [this, uuid] {
        ObjectContext* c = m_services.document ? m_services.document->managedObjectContext() : nullptr;
        selectSymbolViewForSymbol(c ? ZNDetectionSymbol::detectionSymbolWithUUID(uuid, c) : nullptr);
    });
    // Observers are told last, when the symbol is in the context and selected. They receive its
    // identifier, not the object.
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(kZNDetectionSymbolDidChangeNotification), m_services.document,
        {{QStringLiteral("symbolID"), uuid}, {QStringLiteral("change"), QStringLiteral("add")}});
}

// The new marker begins where the given one ends and belongs to the same character. After one at
// 4.0 with the default duration of 0.2, it starts at 4.2.
void ZNTimelineEditorViewController::addNewDetectionSymbolAfter(ZNDetectionSymbol* symbol)
{
    if (symbol)
        addNewDetectionSymbolAt(symbol->startTime() + symbol->durationTime(), symbol->character());
}

void ZNTimelineEditorViewController::deleteSymbol(ZNDetectionSymbol* symbol)
{
    if (!symbol || symbol->isDeleted())
        return;
    // Cleared first, so that deleting the first symbol leaves nothing selected. In other cases the
    // step to the previous symbol below fills the selection again.
    m_phonicSelection.selected.clear();
    ObjectContext* context = symbol->context();
    // The identifier is read while the symbol still exists, because the notification at the end
    // needs it.
    const QString uuid = symbol->uniqueKey();
    // This must come before the deletion: the previous symbol is found by the position of this
    // one, which has to be in the list still.
    selectPrevSymbolOf(symbol);
    if (!context)
        return;
    ZNError error;
    if (!context->deleteObject(symbol, &error)) {
        qCWarning(lcTimeline, "The phonic marker could not be deleted: %s", qUtf8Printable(error.message));
        return;
    }
    if (UndoManager* undo = context->undoManager())
        undo->setActionName(tr("Delete Phonic Marker"));
    context->processPendingChanges();
    // A focused view whose symbol is gone is forgotten, so later keys are not sent to it.
    if (auto* focused = focusedSymbolView(); focused && focused->symbol() == nullptr)
        m_focusedSymbolView.reset();
    forceReloadTimelines();
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(kZNDetectionSymbolDidChangeNotification), m_services.document,
        {{QStringLiteral("symbolID"), uuid}, {QStringLiteral("change"), QStringLiteral("delete")}});
}

void ZNTimelineEditorViewController::focusSymbolView(ZNTimelineItemViewForDetectionSymbol* view)
{
    // The view is held weakly, so focus alone does not keep it alive. A null view clears the focus
    // but leaves the keyboard where it is.
    m_focusedSymbolView = view ? view->weak_from_this() : std::weak_ptr<TimelineNode>();
    if (view && m_view)
        m_view->setFocus(Qt::OtherFocusReason);
}

ZNTimelineItemViewForDetectionSymbol* ZNTimelineEditorViewController::focusedSymbolView() const
{
    // Gives null when nothing is focused or the view has been destroyed, so callers test the
    // result every time.
    return dynamic_cast<ZNTimelineItemViewForDetectionSymbol*>(m_focusedSymbolView.lock().get());
}

} // namespace zn
