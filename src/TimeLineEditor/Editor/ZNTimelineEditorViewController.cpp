/*
 * Runs the timeline pane of a document window: it builds the view with its rulers, connects it to
 * a document and its neighbours, and turns their notifications into redraws and rebuilds. Control
 * normally passes from setZnDocument(), which gathers the neighbours into a Services value, to
 * bind(), which loads the view, hands out those services and registers the observers. Handlers
 * mostly do not rebuild on the spot but ask for it through delayed calls, so several steps depend
 * on what is scheduled first. The play head links both directions: the view's time changes seek
 * the transport, while neighbours move the view through the small forwarding methods. close()
 * undoes the binding and must run while the services are still held.
 */
#include "TimeLineEditor/Editor/ZNTimelineEditorViewController.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/Document.h"
#include "MainWindow/ZNDocumentCommandSet.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNUndoManager.h"
#include "Models/ZNWaveFormData.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "Playback/ZNPlaybackNotifications.h"
#include "Playback/ZNTimelinePlayController.h"
#include "ScriptEditor/ZNScriptEditController.h"
#include "ScriptEditor/ZNScriptEditingExtension.h"
#include "TimeLineEditor/Editor/ZNCloudService.h"
#include "TimeLineEditor/PhonicMarker/ZNDetectionSymbolManager.h"

#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace zn {

ZNTimelineEditorViewController::ZNTimelineEditorViewController(QObject* parent) : ZNViewController(parent)
{
    // The object name equals the name used in registerPane(), so the pane can be matched to its
    // registry entry.
    setObjectName(QString::fromLatin1(kZNTimelineEditorPaneName));
}

ZNTimelineEditorViewController::~ZNTimelineEditorViewController()
{
    // A second run is harmless, because close() returns at once when m_closing is already set.
    // Running it here makes the neighbours drop their pointer to this object before it dies.
    close();
}

void ZNTimelineEditorViewController::registerPane()
{
    // The registry gets a factory, not an instance. Each pane is made without a parent, so whoever
    // receives it has to settle its ownership.
    ZNPaneRegistry::registerPane(QString::fromLatin1(kZNTimelineEditorPaneName),
                                 [] { return new ZNTimelineEditorViewController; });
}

UserDefaults& ZNTimelineEditorViewController::defaults() const
{
    // Falls back to the standard store whenever the services name none, which includes the time
    // before bind() and after close() has emptied m_services. The answer can therefore change
    // during the life of the editor.
    return m_services.defaults ? *m_services.defaults : UserDefaults::standard();
}

// ---- Set-up -------------------------------------------------------------------------------------

QWidget* ZNTimelineEditorViewController::loadView()
{
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("ZNTimelineEditorView"));
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    // The holder is the Qt parent, so it deletes the timeline view along with itself. m_view is
    // only a way to reach it, which is why later methods test it first.
    m_view = new ZNTimelineView(holder);
    layout->addWidget(m_view);
    return holder;
}

void ZNTimelineEditorViewController::viewDidLoad()
{
    // The data source and delegate are set before the default structure is built, so anything the
    // view asks for while building can be answered from here.
    m_view->setDataSource(this);
    m_view->setDelegate(this);
    m_view->setDeselectionAllowed(false);
    m_view->buildDefaultViewStructure();
    // The starting zoom. In a view 1000 points wide, 250 points a second shows 4 seconds; the
    // limits set below allow from 50 seconds (20 points) down to about 0.28 seconds (3600 points).
    // The zoom observer is registered further down, so this first value does not reach it.
    m_view->setOneSecondInPoints(250);
    m_topRuler = std::make_shared<ZNTimelineTopRulerBackgroundViewWithMarkers>();
    m_bottomRuler = std::make_shared<ZNTimelineRulerBackgroundView>();
    m_contentRuler = std::make_shared<ZNTimelineContentBackgroundViewWithMarkers>();
    m_contentRuler->setShowLabel(false);
    m_contentRuler->setRulerBackgroundColor(Qt::white);
    // The view is given copies of the shared pointers, while the members keep their own share:
    // bind() and the time code observer reach the rulers through them later.
    auto top = m_topRuler;
    auto bottom = m_bottomRuler;
    auto content = m_contentRuler;
    m_timeDisplay = std::make_shared<ZNCurrentTimeDisplayView>();
    m_view->setCurrentTimeDisplayView(m_timeDisplay);
    m_view->setShowCurrentTimeDisplayView(true);
    m_view->setMinimumOneSecondInPoints(20);
    m_view->setMaximumOneSecondInPoints(3600);
    m_view->setContentBackgroundView(content, top, bottom);
    m_view->setTopRulerHeight(40, 16);
    // Only the top ruler and the content background hold markers; the bottom ruler is a plain
    // ruler without them. The casts give the list one element type, which the loop needs.
    for (ZNTimelineMarkerHolderRulerBackgroundBaseView* holder :
         {static_cast<ZNTimelineMarkerHolderRulerBackgroundBaseView*>(m_topRuler.get()),
          static_cast<ZNTimelineMarkerHolderRulerBackgroundBaseView*>(m_contentRuler.get())}) {
        // The delegate goes in before the configuration, so that the holder already has it while
        // it is being set up.
        holder->setMarkerHolderDelegate(this);
        holder->configureMarkerHolder();
    }
    ZNTimelineView::KeyHooks hooks;
    // Returns true only if a focused symbol view that has a symbol accepted the key. In the other
    // cases the view is told that the key was not used here.
    hooks.keyDown = [this](QKeyEvent& event) {
        ZNTimelineItemViewForDetectionSymbol* focused = focusedSymbolView();
        if (!focused || !focused->symbol())
            return false;
        focused->keyDown(event);
        return event.isAccepted();
    };
    // Tells whether a key would be of interest, without acting on it: a symbol view must have the
    // focus, and the key must either map to a symbol shortcut or be Backspace.
    hooks.wants = [this](const QKeyEvent& event) {
        return focusedSymbolView() && (!ZNDetectionSymbolManager::shortcutNameForText(event.text()).isEmpty() ||
                                       event.key() == Qt::Key_Backspace);
    };
    hooks.modifiersChanged = [this] { flagsChanged(); };
    m_view->setKeyHooks(std::move(hooks));
    // The transport's seeks move the play head; the markers follow on the next turn.
    observe(kNNTimelineViewCurrentTimeDidChangeNotification, m_view,
            [this](const Notification&) { m_displayMarkersCall.schedule(0, [this] { displayMarkers(); }); });
    observe(kNNTimelineViewOneSecondInPointsDidChangeNotification, m_view, [this](const Notification&) {
        // The indicators are placed in points, so a new zoom makes their positions stale and they
        // are laid out again for the same word and scene.
        if (m_cachedSelectedSpokenLine)
            refreshSelectedWordTimeIndicatorView();
        if (m_cachedSelectedScene) {
            ZNScene* scene = m_cachedSelectedScene;
            // The cached scene is emptied first, so the call below meets the scene as a new one
            // and not as the one already shown.
            m_cachedSelectedScene = nullptr;
            addSceneTimeIndicatorFor(scene);
        }
    });
    observe(kNNTimelineViewCurrentTimeDidChangeNotification, m_view, [this](const Notification&) {
        // The mask holds back only the following of scenes and lines. The transport is sought in
        // either case, so the play position stays with the play head.
        if (!m_maskFollowScene)
            followSceneAndLines();
        seekTransport(m_view->currentTime());
    });
    // Starts with a timeline for no scene. bind() later uses the same delayed call to look for the
    // current scene.
    m_reloadCall.schedule(0, [this] { forceReloadTimelineForScene(nullptr); });
}

void ZNTimelineEditorViewController::observe(const char* name, const void* sender,
                                             std::function<void(const Notification&)> handler)
{
    // The registration lives as long as its entry in m_observers, so clearing that list in close()
    // ends them together. A null sender means that the handler hears every sender and has to sort
    // out foreign ones itself where that matters.
    m_observers.emplace_back(
        NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(name), sender, std::move(handler), this));
}

void ZNTimelineEditorViewController::setZnDocument(ZNControlledDocument* document)
{
    // Has to be worked out before the base class takes the document, since afterwards znDocument()
    // may already return the new one.
    const bool changed = document != znDocument();
    ZNViewController::setZnDocument(document);
    auto* shell = dynamic_cast<ZNShellDocument*>(document);
    // Setting the same document again stops here, so its observers are not registered a second
    // time. A document that is not a shell document, or null, gets no further than the base class.
    if (!changed || !shell)
        return;
    Services services;
    services.document = &shell->document();
    auto* editing = shell->extension<ZNScriptEditingExtension>(QString::fromLatin1(kZNScriptEditingExtension));
    auto* transport = shell->extension<ZNTimelinePlayController>(QString::fromLatin1(kZNTransportExtension));
    // Each extension may be absent. The services then carry a null pointer, and the code using
    // them has to allow for it.
    services.scriptEditController = editing ? &editing->controller() : nullptr;
    services.transport = transport;
    // Either may be gone by the time the editor lets go of them.
    QPointer<ZNTimelinePlayController> transportRef(transport);
    QPointer<ZNScriptEditController> controllerRef(services.scriptEditController);
    // One function serves both directions: bind() passes this editor, close() passes null. Guarded
    // pointers are captured because the call from close() may come after a neighbour has been
    // deleted.
    services.attach = [transportRef, controllerRef](ZNTimelineEditorViewController* editor) {
        if (transportRef)
            transportRef->setTimelineEditorViewController(editor);
        if (controllerRef)
            controllerRef->setTimelineEditor(editor);
    };
    services.openMedia = [transportRef](const std::optional<QUrl>& url) {
        if (transportRef)
            transportRef->openAssetWithURLIfRequired(url);
    };
    QPointer<ZNShellDocument> shellRef(shell);
    // Asked afresh at each call, not copied, so a later change of the loop switch is seen. Without
    // a shell or a command set the answer is false.
    services.isLoopingEnabled = [shellRef] {
        auto* commands =
            shellRef ? shellRef->extension<ZNDocumentCommandSet>(QString::fromLatin1(kZNDocumentCommandsExtension))
                     : nullptr;
        return commands && commands->isLoopingEnabled();
    };
    bind(std::move(services));
}

// Connects a loaded view to its services. m_services is filled before attach is called and before
// defaults() is used, because both read from it, and because a neighbour may call back as soon as
// it receives the editor.
void ZNTimelineEditorViewController::bind(Services services)
{
    view(); // loads the view first
    m_services = std::move(services);
    m_closing = false;
    if (m_services.attach)
        m_services.attach(this);
    m_view->setScriptEditController(m_services.scriptEditController);
    m_view->setDefaults(&defaults());
    if (m_services.document && m_services.document->managedObjectContext())
        m_view->setUndoManager(m_services.document->managedObjectContext()->undoManager());
    // With no document or no project the view keeps its own start offset and time code. The time
    // code observer can still supply an option later.
    if (ZNProject* project = m_services.document ? m_services.document->project() : nullptr) {
        m_view->setDefaultStartOffset(project->masterStartOffsetTime());
        if (auto option = project->timeCodeOption())
            m_timeDisplay->setTimeCodeOption(option);
    }
    registerObservers();
    observeMarkerChanges();
    Document* document = m_services.document;
    // Looks up the project at each call, so the rulers use the option in force when they draw.
    // Null means no project or no option; the pointer is lent, and is valid only while the option
    // is held elsewhere.
    const auto timeCodeOption = [document]() -> ZNTimeCodeOption* {
        ZNProject* project = document ? document->project() : nullptr;
        return project ? project->timeCodeOption().get() : nullptr;
    };
    for (ZNTimelineRulerBackgroundView* ruler : {static_cast<ZNTimelineRulerBackgroundView*>(m_topRuler.get()),
                                                 static_cast<ZNTimelineRulerBackgroundView*>(m_bottomRuler.get()),
                                                 static_cast<ZNTimelineRulerBackgroundView*>(m_contentRuler.get())})
        ruler->setTimeCodeSource(timeCodeOption, &defaults());
    reloadMarkers();
    syncUserDefaults();
    syncTimeLineFollowMode();
    // Speech blocks are prepared now and the rebuild is scheduled after, so the blocks are there
    // when the lines are laid out.
    prepareAudioBlockDataForWaveFormIfShould();
    m_reloadCall.schedule(0, [this] { findCurrentSceneAndReloadTimeline(); });
}

void ZNTimelineEditorViewController::registerObservers()
{
    // Without a document nothing below is registered, not even the observers that listen to every
    // sender or the connection to the user defaults.
    const void* doc = m_services.document;
    if (!doc)
        return;
    // Another rate names other frames: the rulers and the time under the pointer say the new
    // labels, after a change of rate and after its Undo alike.
    observe(kZNTimeCodeOptionDidChangeNotification, nullptr, [this](const Notification& n) {
        // This notification is heard from every sender, so the project's object URI decides
        // whether it concerns this document. A change of rate in another open project ends here.
        ZNProject* project = m_services.document ? m_services.document->project() : nullptr;
        if (!project ||
            n.userInfo.value(QStringLiteral("project")).toString() != project->objectId().uriRepresentation())
            return;
        // A missing option, or one of another type, reads as a null pointer. The time display then
        // keeps its option, and the redraw below still takes place.
        if (auto option = n.userInfo.value(QStringLiteral("option")).value<std::shared_ptr<ZNTimeCodeOption>>())
            m_timeDisplay->setTimeCodeOption(std::move(option));
        // The element type is spelled out because the four pointers have different classes and a
        // bare braced list could not settle on one.
        for (TimelineNode* node : std::initializer_list<TimelineNode*>{m_topRuler.get(), m_bottomRuler.get(),
                                                                       m_contentRuler.get(), m_timeDisplay.get()})
            node->setNeedsDisplay();
    });
    observe(kZNRefreshUserInterfaceNotification, doc, [this](const Notification&) {
        m_view->reloadTimelines();
        // An import or a load fills a project whose scene nobody has chosen yet. A forced
        // rebuild, so that one already asked for (new media) is not dropped for a lesser one.
        if (!m_currentScene)
            forceReloadTimelines();
    });
    // A host-started playback owns the time: the timeline takes no gestures until it stops.
    observe(kZNMIDIWillTriggerPlayBackNotification, doc, [this](const Notification&) {
        m_view->setAcceptKeyEvents(false);
        m_view->setAcceptMouseEvents(false);
    });
    observe(kZNMIDIDidTriggerStopBackNotification, doc, [this](const Notification&) {
        m_view->setAcceptKeyEvents(true);
        m_view->setAcceptMouseEvents(true);
    });
    observe(kZNProjectTimelineFollowModeDidChangeNotification, nullptr,
            [this](const Notification&) { syncTimeLineFollowMode(); });
    observe(kZNProjectColorTableSettingDidChangeNotification, nullptr,
            [this](const Notification&) { reloadCharacterColors(); });
    observe(kZNCharacterFilterChangeNotification, doc, [this](const Notification&) {
        forceReloadTimelines();
        removeSelectedWordTimeCodeIndicatorView();
    });
    // The toolbar's speech-block switch: blocks are found before the rebuild that draws them
    // and snaps lines to them; switched off, the rebuild takes the bands away.
    observe(kZNProjectTimelineAudioBlockDisplayDidChangeNotification, doc, [this](const Notification&) {
        prepareAudioBlockDataForWaveFormIfShould();
        forceReloadTimelines();
    });
    observe(kZNDefaultLanguageDidChangeNotification, doc, [this](const Notification&) {
        forceReloadTimelines();
        refreshTimeLineItemViews();
    });
    observe(kZNWaveFormAudioBlockDidChangeNotification, nullptr, [this](const Notification& n) {
        // The sender is only compared by address until it proves to be the waveform in use, and is
        // called only after that. Another waveform's change skips the clearing but still leads to
        // the rebuild below.
        if (auto* waveform = static_cast<const ZNWaveFormData*>(n.sender);
            waveform && waveform == inUseWaveFormData()) {
            // The descriptions are cleared before the overlay is marked for redrawing, so that it
            // does not paint the old ones.
            waveform->clearAudioBlockDescriptions();
            if (auto overlay = audioBlockBackgroundViewForWaveForm(inUseWaveFormData()))
                overlay->setNeedsDisplay();
        }
        forceReloadTimelines();
    });
    observe("reloadItem", doc, [this](const Notification& n) {
        // An item that is missing or is not a filmed line arrives as null, so the called method
        // has to accept null.
        forceReloadTimelineForFilmedLine(
            dynamic_cast<ZNFilmedLine*>(n.userInfo.value(QStringLiteral("item")).value<ManagedObject*>()));
    });
    observe(kZNReloadTimelineNotification, doc, [this](const Notification&) {
        // A request that comes while the main timeline is hidden is dropped here, not kept for
        // later.
        if (!isMainTimelineViewVisible())
            return;
        if (m_currentScene)
            forceReloadTimelines();
        else
            findCurrentSceneAndReloadTimeline();
        refreshTimeLineItemViews();
    });
    observe(kZNDocumentMediaAssetDidChangeNotification, doc, [this](const Notification&) {
        // Both flags tell of attempts with the earlier media. They are cleared before the rebuild,
        // so that the new media is not judged by them.
        m_remoteMediaFailed = false;
        m_remoteCachingDeclined = false;
        prepareAudioBlockDataForWaveFormIfShould();
        forceReloadTimelines();
        // After the rebuild scheduled above, so that the floating copy shows the new waveform.
        m_floatingWaveformCall.cancel();
        m_floatingWaveformCall.schedule(0, [this] { m_view->syncFloatingWaveformView(); });
    });
    observe(kZNScriptSelectionChangedNotification, doc, [this](const Notification& n) { scriptSelectionChanged(n); });
    observe(kZNMediaFileStartTimeOffsetDidChangeNotification, doc, [this](const Notification& n) {
        // A notification without this value sets the offset to 0, since an invalid QVariant
        // converts to 0.0.
        m_view->setDefaultStartOffset(n.userInfo.value(QStringLiteral("start_time_offset")).toDouble());
        m_view->reloadTimelines();
    });
    // A character renamed anywhere (its editor, an import, a merge): the row labels show the
    // new name. Counts also change characters at every keystroke, so only the labels are laid.
    if (ObjectContext* context = m_services.document->managedObjectContext())
        observe(kObjectsDidChangeNotification, context, [this](const Notification& n) {
            // Only updated objects count, so inserting or deleting a character does not bring the
            // labels up to date here. One match is enough: the labels are laid once, however many
            // characters changed.
            const ObjectChanges changes = ObjectChanges::from(n);
            if (std::any_of(changes.updated.begin(), changes.updated.end(),
                            [](ManagedObject* o) { return dynamic_cast<ZNCharacter*>(o) != nullptr; }))
                m_view->syncCharacterNameView();
        });
    if (ObjectContext* context = m_services.document->managedObjectContext())
        observe(kZNRefreshUIByUndoRedoNotification, context->undoManager(), [this](const Notification&) {
            // Must come first: undo or redo can delete the very objects this editor still points
            // to, and the lines below use m_currentScene.
            forgetDeletedObjects();
            // Auto scroll is held off so that the rebuild does not move the view away from where
            // the user was working. It is allowed again by a delayed call made after the rebuild
            // has been asked for.
            m_view->setDisableAutoScrollTemporarilyWhenReloading(true);
            removeSelectedWordTimeCodeIndicatorView();
            addSceneTimeIndicatorFor(m_currentScene);
            forceReloadTimelines();
            m_enableAutoScrollCall.schedule(0, [this] { enableAutoScroll(); });
        });
    // Logging in or out gives or takes away a cloud project's media.
    observe(kZNCloudServiceLogInStatusDidChangeNotification, nullptr, [this](const Notification&) {
        // A refusal or failure met under the former login says nothing about the new one, so both
        // are forgotten before the rebuild.
        m_remoteMediaFailed = false;
        m_remoteCachingDeclined = false;
        forceReloadTimelines();
    });
    observe("rb_font_changed", nullptr, [this](const Notification& n) {
        // Kept in a member because the loop reaches only the item views visible now; the name
        // stays available for others. A notification without a font leaves it empty.
        m_rythmobandFontName = n.userInfo.value(QStringLiteral("font")).toString();
        for (NNReusableTimelineItemView* item : m_view->allVisibleItemViews()) {
            if (auto* line = dynamic_cast<ZNTimelineItemViewForDetectionEnabledScriptLine*>(item))
                line->setRythmobandFontName(m_rythmobandFontName);
            if (auto* node = dynamic_cast<TimelineNode*>(item))
                node->setNeedsDisplay();
        }
    });
    observe(kZNTimelinePlayerDidPauseNotification, nullptr, [this](const Notification& n) {
        // Every transport's pause is heard here. One from another document's transport is ignored,
        // but an editor that has no transport of its own accepts any.
        if (n.sender == m_services.transport || !m_services.transport)
            m_view->setPlaying(false);
    });
    // Only keys starting with zn_ matter, so unrelated settings cause no work. The connection is
    // made on the store that defaults() names now, and close() has to disconnect from that same
    // store.
    connect(&defaults(), &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (!key.startsWith(QStringLiteral("zn_")))
            return;
        syncUserDefaults();
        m_view->syncFloatingWaveformView();
    });
}

// ---- The neighbours' timeline ----------------------------------------------------------------------------

void ZNTimelineEditorViewController::resetSelectedWordTimeIndicator()
{
    // The word indicator is left alone while detection is enabled, or when no spoken line is
    // cached.
    if (!m_cachedSelectedSpokenLine || m_detectionEnabled)
        return;
    ZNSpokenLine* line = m_cachedSelectedSpokenLine;
    addSelectedWordTimeCodeIndicatorViewFor(line->selectedOrFirstWord(),
                                            m_view->visibleItemViewContainingItemWithUniqueItemKey(line->uniqueKey()));
}

void ZNTimelineEditorViewController::enableAutoScroll()
{
    if (m_view)
        m_view->setDisableAutoScrollTemporarilyWhenReloading(false);
}

void ZNTimelineEditorViewController::setDisableAutoScrollTemporarilyWhenReloading(bool disable)
{
    if (m_view)
        m_view->setDisableAutoScrollTemporarilyWhenReloading(disable);
}

double ZNTimelineEditorViewController::currentTime() const
{
    // Before the view exists the answer is 0.0, which a caller cannot tell from a play head at
    // zero.
    return m_view ? m_view->currentTime() : 0.0;
}

double ZNTimelineEditorViewController::oneSecondInPoints() const
{
    // Also 0.0 without a view, so a caller that divides by the zoom has to check for it.
    return m_view ? m_view->oneSecondInPoints() : 0.0;
}

bool ZNTimelineEditorViewController::nextAudioBlockAfter(double time, double* start, double* duration) const
{
    ZNWaveFormData* waveform = inUseWaveFormData();
    if (!waveform)
        return false;
    // The waveform counts from its own start, the timeline from zero, so the start time is taken
    // off here and added back to the result. With a waveform starting at 10, time 12 is looked up
    // as 2, and a block found at 3 is reported as 13. The duration is a length and needs no shift.
    const auto block = waveform->nextBlockForTime(time - waveform->startTime());
    if (!block)
        return false;
    // Either result pointer may be null if the caller does not want it. When the method returns
    // false, neither is written.
    if (start)
        *start = block->start + waveform->startTime();
    if (duration)
        *duration = block->duration();
    return true;
}

void ZNTimelineEditorViewController::setEndMargin(double seconds)
{
    if (m_view)
        m_view->setEndMargin(seconds);
}

void ZNTimelineEditorViewController::reloadTimelines()
{
    if (m_view)
        m_view->reloadTimelines();
}

void ZNTimelineEditorViewController::setCurrentTime(double seconds)
{
    if (m_view)
        m_view->setCurrentTime(seconds);
}

void ZNTimelineEditorViewController::setCurrentPlaySessionPlayheadPosition()
{
    if (m_view)
        m_view->setCurrentPlaySessionPlayheadPosition();
}

void ZNTimelineEditorViewController::setPlaying(bool playing)
{
    if (m_view)
        m_view->setPlaying(playing);
}

bool ZNTimelineEditorViewController::isSelecting() const
{
    return m_view && m_view->isSelecting();
}

void ZNTimelineEditorViewController::setOneSecondInPoints(float points)
{
    if (m_view)
        m_view->setOneSecondInPoints(double(points));
}

std::optional<QPointF> ZNTimelineEditorViewController::visibleContentOrigin() const
{
    if (!m_view)
        return std::nullopt;
    // An empty optional means that there is no view, which keeps it apart from a real origin of
    // (0, 0).
    return m_view->contentClipBounds().topLeft();
}

void ZNTimelineEditorViewController::close()
{
    if (m_closing)
        return;
    // Set before the teardown, so that a call to close() arising from one of the steps below
    // returns at once. bind() clears it again.
    m_closing = true;
    m_remoteMediaCache.cancel();
    closeRecordingAndNavigation();
    // These delayed calls run code on this editor, so they are cancelled before the state they
    // would use is taken apart.
    m_selectSymbolViewCall.cancel();
    m_displayMarkersCall.cancel();
    m_reloadCall.cancel();
    m_refreshCall.cancel();
    m_enableAutoScrollCall.cancel();
    // The indicators let go of their scenes before they are released, so none is left pointing at
    // a scene after this editor has closed.
    if (m_sceneStart)
        m_sceneStart->setScene(nullptr);
    if (m_sceneEnd)
        m_sceneEnd->setScene(nullptr);
    m_sceneStart.reset();
    m_sceneEnd.reset();
    m_cachedSelectedScene = nullptr;
    m_cachedSelectedSpokenLine = nullptr;
    m_observers.clear();
    // Must come before m_services is emptied. Afterwards defaults() would name the standard store,
    // and the connection to a store supplied by the services would remain.
    disconnect(&defaults(), nullptr, this, nullptr);
    m_tracks.clear();
    m_items.clear();
    m_currentScene = nullptr;
    m_shiftingLine = m_lastShiftingLine = nullptr;
    // The view belongs to its holder and may outlive this call, so its pointers back to this
    // editor and to the script edit controller are taken away. In the destructor the view may
    // already be gone.
    if (m_view) {
        m_view->setDataSource(nullptr);
        m_view->setDelegate(nullptr);
        m_view->setScriptEditController(nullptr);
    }
    // The transport and the script edit controller go back to having no timeline.
    if (m_services.attach)
        m_services.attach(nullptr);
    // Comes last, because attach, the document and the defaults used above are all held in it.
    m_services = {};
}

} // namespace zn
