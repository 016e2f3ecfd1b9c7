/*
 * Serves one timeline view from a single object that is at once its data source, its delegate and
 * the timeline seen by the script editor and the transport. The collaborators come in through
 * bind(). The view then pulls rows, items and item views by track index or key, and hands clicks,
 * drags, drops and selections back through the delegate calls. Tracks, scene, menu state and
 * selections live here as members, so the interfaces work on the same state, and a change made
 * through one shows through the others. Scenes, lines, words and characters are held by plain
 * pointer and never owned, so those pointers have to be dropped when the document deletes the
 * objects.
 */
#pragma once

#include "MainWindow/ZNControlledDocument.h"
#include "MainWindow/ZNMainWindowDocument.h"
#include "MainWindow/ZNViewController.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Playback/ZNPlaybackServices.h"
#include "ScriptEditor/ZNScriptEditNeighbours.h"
#include "TimeLineEditor/Editor/ZNDetectionLineItemView.h"
#include "TimeLineEditor/Editor/ZNRemoteMediaCache.h"
#include "TimeLineEditor/Editor/ZNTimelineEditorViews.h"
#include "TimeLineEditor/Editor/ZNTimelineTracks.h"
#include "TimeLineEditor/Editor/ZNTimelineView.h"
#include "TimeLineEditor/MarkerNavigator/ZNTimelineMarkerNavigationWindowController.h"
#include "TimeLineEditor/PhonicMarker/ZNDetectionSymbolViews.h"
#include "TimeLineEditor/PhonicMarker/ZNPhonicMarkerWindowController.h"
#include "TimeLineEditor/TimelineMarker/ZNTimelineMarkerHolders.h"
#include "TimeLineEditor/TimelineMarker/ZNTimelineMarkerIndex.h"

#include <QHash>
#include <QPointer>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace zn {

// Only pointers and references to these types appear below, so incomplete types are enough here. A
// source file that calls into them has to include their own headers.
class Document;
class UserDefaults;
class ZNMainWindowTransport;
class ZNScriptEditController;
class ZNFilmedLine;
class ZNMedia;
class ZNRemoteMediaFile;
class ZNDetectionSymbolManager;
class ZNRecentTimelineMarkerController;

// Being inline, the constant is one object across the whole program, so this header can be
// included from any number of source files.
inline constexpr const char* kZNTimelineEditorPaneName = "ZNTimelineEditorViewController";

// The timeline pane of a project window: the scene under the play head as a waveform row and a
// row of lines per character, kept in step with the document's notifications, the settings,
// the script's selection (both ways) and the transport (its play head, and seeks by the user).
// One per document window, on the main thread.
class ZNTimelineEditorViewController : public ZNViewController,
                                       public NNTimelineViewDataSource,
                                       public NNTimelineViewDelegate,
                                       public NNTimelineTrackViewDataSource,
                                       public ZNScriptEditTimeline,
                                       public ZNTimelineEditing,
                                       public ZNTimelineLineEditing,
                                       public ZNMainWindowTimeline,
                                       public ZNDetectionLineEditing,
                                       public ZNTimelineMarkerHolderDelegate,
                                       public ZNDetectionSymbolEditing,
                                       public ZNPhonicMarkerPaletteOwner {
    Q_OBJECT
public:
    // A parent given here owns the controller in the usual Qt way and deletes it, so nothing else
    // may hold it as a sole owner.
    explicit ZNTimelineEditorViewController(QObject* parent = nullptr);
    ~ZNTimelineEditorViewController() override;

    // Registers the pane with the main window (the application, at start-up).
    static void registerPane();

    // What the editor works with; setZnDocument finds them for a project document, tests give
    // them directly. The transport and the controller are not owned.
    struct Services {
        // Null until a document is bound. document() passes this pointer on unchecked, so its
        // callers have to test it.
        Document* document = nullptr;
        ZNScriptEditController* scriptEditController = nullptr;
        ZNMainWindowTransport* transport = nullptr;
        // defaults() returns a reference and has no way to report a missing object, which is why a
        // null here needs a fallback.
        UserDefaults* defaults = nullptr; // the standard defaults when none
        // This and the two functions below may be left empty, for instance by a test. Calling an
        // empty std::function throws std::bad_function_call, so each has to be tested before it is
        // called.
        std::function<bool()> isLoopingEnabled;
        // Wires the editor into the transport and the script edit controller as their timeline.
        std::function<void(ZNTimelineEditorViewController*)> attach;
        // Asks the transport to open a media file (none: its blank media) unless it has it open.
        std::function<void(const std::optional<QUrl>&)> openMedia;
        ZNDetectionSymbolManager* symbols = nullptr; // the shared catalogue when none
        ZNRecentTimelineMarkerController* recentMarkers = nullptr; // the shared list when none
    };
    // Taken by value, so a caller can build the struct in place and move it in. The copy is
    // shallow: the pointers still name the caller's objects, which have to stay alive for as long
    // as the editor uses them.
    void bind(Services services);
    void setZnDocument(ZNControlledDocument* document) override;

    // Starts as null, and so does enclosingTimelineView(), which hands out the same pointer. Code
    // that can run before the view exists has to check it.
    ZNTimelineView* mainTimelineView() const { return m_view; }
    Document* document() const { return m_services.document; }
    // This is the live list, not a copy. References and iterators into it end as soon as the list
    // is replaced, so a loop that may trigger a reload should work on a copy.
    const std::vector<ZNTimelineTrackPtr>& tracks() const { return m_tracks; }
    // Borrowed from the document and null when no scene is current.
    ZNScene* currentScene() const { return m_currentScene; }

    // --- settings and follow mode
    void syncUserDefaults();
    void syncTimeLineFollowMode();
    bool followCurrentTime() const { return m_followCurrentTime; }
    bool scrollToShowCurrentTime() const { return m_scrollToShowCurrentTime; }
    bool fixedPlayheadWhileScrolling() const { return m_fixedPlayheadWhileScrolling; }
    const QString& rythmobandFontName() const { return m_rythmobandFontName; }
    double trackHeightMultiplier() const { return m_trackHeightMultiplier; }
    bool detectionEnabled() const { return m_detectionEnabled; }
    // A reference to the member: a caller that keeps it will see later changes of the setting, and
    // one that needs the present colour has to copy it.
    const QColor& waveformColour() const { return m_waveformColour; }
    const QColor& timelineHorizontalGridColour() const { return m_horizontalGridColour; }
    unsigned scrubInterval() const { return m_scrubInterval; }
    bool scrubEnabled() const { return m_scrubEnabled; }
    void followSceneAndLines();
    void followSceneAndLinesWithoutScrolling();
    // Const, so the lookup leaves the current scene as it is. Making the found scene current is a
    // separate step.
    ZNScene* findSceneAtTime(double time) const;
    bool isMainTimelineViewVisible() const;
    void refreshTrackViews();

    // --- tracks
    void forceReloadTimelineForScene(ZNScene* scene);
    void forceReloadTimelines() override;
    void reloadTimelinesOfSceneIfRequired(ZNScene* scene) override;
    void findCurrentSceneAndReloadTimeline();
    // The chosen scene, else the one under the play head, else the first.
    ZNScene* sceneToShow() const;
    void forceReloadTimelineForFilmedLine(ZNFilmedLine* line);
    void refreshTimeLineItemViews();
    int rebuildCount() const { return m_rebuilds; }
    ZNWaveFormData* inUseWaveFormData() const override;
    // The project's media in use: its own first, then a cloud project's streamed media.
    ZNMedia* findInUseMediaFile() const;
    // Set once a cloud project's media information came back; cleared by stored media.
    bool remoteMediaSelected() const { return m_remoteMediaSelected; }
    // The cloud could not give the media's information: no media is in use.
    bool remoteMediaFailed() const { return m_remoteMediaFailed; }
    ZNRemoteMediaCache& remoteMediaCache() { return m_remoteMediaCache; }
    std::shared_ptr<ZNWaveFormAudioBlockBackgroundView> audioBlockBackgroundViewForWaveForm(ZNWaveFormData* waveform);
    void prepareAudioBlockDataForWaveFormIfShould();

    // --- selection and editing
    void selectFilmedLines(const std::vector<ZNFilmedLine*>& lines);
    // Returns nothing: the neighbours' start times are read afterwards through the two getters
    // below. They describe the line of the last search, so they have to be found again once
    // another line is worked on or a neighbour has moved.
    void findPrevNextStartTimeFor(ZNFilmedLine* line);
    double prevItemStartTime() const { return m_prevItemStartTime; }
    double nextItemStartTime() const { return m_nextItemStartTime; }
    bool multipleSelection() const { return m_multipleSelection; }
    ZNFilmedLine* shiftingLine() const { return m_shiftingLine; }
    // Stores the wish only. No line moves here, so the flag has an effect when later code reads
    // it.
    void setShouldRearrangeLines(bool on) override { m_shouldRearrangeLines = on; }
    bool shouldRearrangeLines() const { return m_shouldRearrangeLines; }
    // Hands out the member itself for writing. A line view that changes it changes the editor's
    // state at once, with no signal or notification from here.
    ZNSpokenLineDetectionEditingStatus& detectionEditingStatus() override { return m_detectionStatus; }
    // A separate object from the editing status, so moving the pointer over another line does not
    // overwrite what is being edited.
    ZNSpokenLineDetectionEditingStatus& mouseOverDetectionStatus() override { return m_mouseOverStatus; }
    void setLineItemSelecting(bool on) override { m_lineItemSelecting = on; }
    void scrubToTime(double time) override;
    double beforePlaybackTime() const { return m_beforePlaybackTime; }
    void timelineZoomIn(double step) override;
    void timelineZoomOut(double step) override;
    void resetTrackHeights();
    void reloadCharacterColors();

    // --- indicators
    void addSelectedWordTimeCodeIndicatorViewFor(ZNWord* word, NNReusableTimelineItemView* view) override;
    void updateSelectedWordTimeCodeIndicatorViewFor(ZNWord* word, NNReusableTimelineItemView* view) override;
    void removeSelectedWordTimeCodeIndicatorView() override;
    void refreshSelectedWordTimeIndicatorView();
    void addSceneTimeIndicatorFor(ZNScene* scene) override;
    // This and the two getters below lend the object without a share in it. The result is null
    // while there is no indicator, and must not be kept, because the object can go when the editor
    // releases its share.
    ZNTimelineItemForScriptLineTimeIndicatorView* wordIndicator() const { return m_wordIndicator.get(); }
    ZNSceneTimeRangeIndicatorView* sceneStartIndicator() const { return m_sceneStart.get(); }
    ZNSceneTimeRangeIndicatorView* sceneEndIndicator() const { return m_sceneEnd.get(); }

    // --- context menu: the state the last right click left
    struct MenuState {
        // The state stays after the menu has closed, and this pointer does not clear itself when
        // the word is deleted. The same holds for the character and line pointers in this struct.
        ZNWord* highlightedWord = nullptr;
        // Starts at 0, which is also a legal time, so the value alone does not tell whether a menu
        // was ever opened.
        double popupMenuTime = 0;
        // NaN stands for no time, since 0 is a real position. Test it with std::isnan: a
        // comparison such as lineAddTime == lineAddTime is false for NaN, and so are < and >.
        double lineAddTime = std::numeric_limits<double>::quiet_NaN();
        // Null does not by itself mean that no line can be added; canAddLineHere carries that
        // answer.
        ZNCharacter* lineAddCharacter = nullptr;
        bool canAddLineHere = false;
        QString menuTitleForAddLine;
        bool canDeleteLineHere = false;
        bool canSplitLineFrom = false;
        // The largest qint64, 9223372036854775807, means no word. It fails a check such as index <
        // wordCount for any real line, but adding 1 to it overflows, so check it before doing
        // arithmetic.
        qint64 indexOfWordToSplitLineFrom = std::numeric_limits<qint64>::max();
        ZNSpokenLine* spokenLineToSplit = nullptr;
        QString menuTitleForSplitLineFrom;
        ZNSpokenLine* lastSelectedLine = nullptr;
        bool canSplitSceneHere = false;
        QString menuTitleForSplitSceneFrom;
        QString menuTitleForAddMarker;
    };
    // Refers to the live state, which the next right click changes. Copy the fields that are
    // needed beyond that.
    const MenuState& menuState() const { return m_menu; }
    void updateSplitLineMenuItemTitleForWord(ZNWord* word);
    void addLineFromPopUpMenu();
    void deleteLineFromPopUpMenu();
    void mergeLineInPopupMenu();
    void splitLineFromTimelineView();
    void splitSceneInPopupMenu();
    void spotLineStartFromPopUpMenu();
    void spotLineEndFromPopUpMenu();
    void resetWordTimesProportionally();
    void resetWordTimesEvenly();

    // --- the script edit controller's timeline
    bool maskFollowSceneAtCurrentTime() const override { return m_maskFollowScene; }
    // A plain flag and not a counter: if two callers mask at once, the first to pass false unmasks
    // for both. A caller nested in another should save the old value and put it back.
    void setMaskFollowSceneAtCurrentTime(bool mask) override { m_maskFollowScene = mask; }
    void resetSelectedWordTimeIndicator() override;
    void enableAutoScroll() override;
    void characterColourDidChange(ZNCharacter* character) override;
    void setDisableAutoScrollTemporarilyWhenReloading(bool disable) override;
    double currentTime() const override;
    double oneSecondInPoints() const override;
    // The block goes out through the two pointers as a start and a length, not as a start and an
    // end: one running from 4.0 to 5.5 seconds is 4.0 and 1.5.
    bool nextAudioBlockAfter(double time, double* start, double* duration) const override;
    // This and the two answers below come from the same menu state and belong together. The line
    // and the index mean something only while this one is true.
    bool canSplitLineFrom() const override { return m_menu.canSplitLineFrom; }
    ZNSpokenLine* spokenLineToSplit() const override { return m_menu.spokenLineToSplit; }
    qint64 indexOfWordToSplitLineFrom() const override { return m_menu.indexOfWordToSplitLineFrom; }

    // --- the transport's timeline
    void setEndMargin(double seconds) override;
    void reloadTimelines() override;
    void setBeforePlaybackTime(double seconds) override { m_beforePlaybackTime = seconds; }
    // Forwards to currentTime(), so the transport and the script editor are given the same play
    // head.
    double mainTimelineCurrentTime() const override { return currentTime(); }
    void setCurrentTime(double seconds) override;
    void setCurrentPlaySessionPlayheadPosition() override;
    void setPlaying(bool playing) override;
    bool isSelecting() const override;
    void moveCurrentTimeTo(double seconds, bool autoScroll) override;
    void syncHighPerformancePlaybackUI(bool on) override;
    // Track indexes run from 0 to one less than this. The transport counts in int while the view
    // counts in qint64, hence the cast.
    int numberOfTracks() const override { return int(m_tracks.size()); }
    // The transport's overload. The view's data source has one of the same name further down that
    // also takes the view, and the arguments decide which is called.
    double trackEndTimeAtIndex(int index) const override;
    // The horizontal scale: at 100 points a second, an item of 2.5 seconds is 250 points wide.
    // oneSecondInPoints() returns a double, so reading the scale and setting it again rounds it to
    // float.
    void setOneSecondInPoints(float points) override;
    // An empty result means there is no origin to report, which is different from a view scrolled
    // to (0, 0).
    std::optional<QPointF> visibleContentOrigin() const override;
    void close() override;

    // --- markers
    // The editor of a document's window, or null.
    static ZNTimelineEditorViewController* editorForDocument(const void* document);
    ZNTimelineTopRulerBackgroundViewWithMarkers* topMarkerRuler() const { return m_topRuler.get(); }
    ZNTimelineContentBackgroundViewWithMarkers* markerLineHolder() const { return m_contentRuler.get(); }
    ZNTimelineRulerBackgroundView* bottomRuler() const { return m_bottomRuler.get(); }
    std::vector<ZNTimelineMarking*> markerItemsBetween(ZNTimelineMarkerHolder& holder, double from, double to) override;
    std::vector<ZNTimelineMarking*> allMarkerItems() override;
    NNTimelineView* enclosingTimelineView() override { return m_view; }
    void requestsRemovingMarkerItemWithKey(ZNTimelineMarkerHolder& holder, const QString& key) override;
    void isChangingMarkingTimeOf(ZNTimelineMarkerHolder&, ZNTimelineMarking* marker) override;
    void didChangeMarkingTimeOf(ZNTimelineMarkerHolder&, ZNTimelineMarking* marker) override;
    ZNTimelineMarking* nextMarkerFromTime(double time) override;
    ZNTimelineMarking* previousMarkerFromTime(double time) override;
    void markerWasEdited(ZNTimelineMarking* marker) override;
    void reloadMarkers();
    void refreshMarkers();
    void displayMarkers() override;
    // Adds a marker named and coloured as the most recent template and opens its popover.
    ZNTimelineMarker* addMarkerAt(double time);
    void addMarkerFromPopUpMenu();
    void startConfigMarker(const QString& key);
    // An optional because 0 is a legal marker time: 0.0 is a marker at the very start, and an
    // empty result means there is none on that side.
    std::optional<double> previousMarkerTime(double time);
    std::optional<double> nextMarkerTime(double time);
    bool markerNavigatorVisible() const;
    void setMarkerNavigatorVisible(bool visible);
    ZNTimelineMarkerNavigationWindowController* markerNavigator() const { return m_navigator; }
    // Closing the document: the navigator lets go of it and hides.
    void closeRecordingAndNavigation();

    // --- phonic markers
    ZNPhonicMarkerSelection& phonicMarkerSelection() override { return m_phonicSelection; }
    void showDetectionSymbolWindowForSymbol(ZNDetectionSymbol* symbol,
                                            ZNTimelineItemViewForDetectionSymbol* view) override;
    void hideDetectionSymbolWindow();
    void resetDetectionSymbolWindowTargets();
    void moveTargetSymbol(ZNDetectionSymbol* symbol, ZNTimelineItemViewForDetectionSymbol* view) override;
    void selectedSymbolDidGoOffScreen(ZNDetectionSymbol* symbol) override;
    bool handleSymbolKeyDown(const QKeyEvent& event, ZNDetectionSymbol* symbol) override;
    void flagsChanged();
    void deleteSymbol(ZNDetectionSymbol* symbol) override;
    void addNewDetectionSymbolAt(double time, ZNCharacter* character) override;
    void addNewDetectionSymbolAfter(ZNDetectionSymbol* symbol) override;
    void selectPrevSymbolIfPossible() override;
    void selectNextSymbolIfPossible() override;
    // This one and the next start from the symbol they are given. The two above take no argument
    // and have to find their starting point in the editor's own state.
    void selectPrevSymbolOf(ZNDetectionSymbol* symbol) override;
    void selectNextSymbolOf(ZNDetectionSymbol* symbol) override;
    void selectDetectionSymbol(ZNDetectionSymbol* symbol);
    void selectSymbolViewForSymbol(ZNDetectionSymbol* symbol);
    // A character's markers by start, creation and symbol key; for none, those without
    // character, or every marker when all is set.
    std::vector<ZNDetectionSymbol*> sortedSymbolsOf(ZNCharacter* character, bool all = false) const;
    void focusSymbolView(ZNTimelineItemViewForDetectionSymbol* view) override;
    ZNTimelineItemViewForDetectionSymbol* focusedSymbolView() const;
    UserDefaults& symbolDefaults() const override { return defaults(); }
    // Const although the result can be modified: the catalogue is a separate object and not part
    // of the editor's own state.
    ZNDetectionSymbolManager& symbolManager() const override;
    ZNPhonicMarkerWindowController* symbolWindowController() const { return m_palette; }
    bool symbolEnabled() const { return m_symbolEnabled; }

    // --- the view's data source
    qint64 numberOfItemsInTrackAtIndex(NNTimelineView& view, qint64 track) override;
    qint64 numberOfTracksInTimelineView(NNTimelineView& view) override;
    TimelineNodePtr trackAtIndex(NNTimelineView& view, qint64 track) override;
    double trackStartTimeAtIndex(NNTimelineView& view, qint64 track) override;
    double trackEndTimeAtIndex(NNTimelineView& view, qint64 track) override;
    NNTimelineItemList allTimelineItemsInTimelineView(NNTimelineView& view, qint64 track) override;
    // No value and an empty list are different answers: the first gives no list at all, the second
    // says that nothing lies between the two times.
    std::optional<NNTimelineItemList> timelineItemsBetweenStartTime(double start, double end, NNTimelineView& view,
                                                                    qint64 track) override;
    // The result can be empty in two ways, as an optional without a value or as one holding a null
    // pointer, so a caller checks both before using the item.
    std::optional<NNTimelineItemPtr> timelineItemWithKey(const QString& key, NNTimelineView& view) override;
    std::optional<qint64> trackIndexContainingItemWithKey(NNTimelineView& view, const QString& key) override;
    std::optional<NNTimelineTrackViewDataSource*> trackDataSourceForTrackAtIndex(NNTimelineView&, qint64) override
    {
        // The same object answers for every row, so the track methods can tell rows apart only by
        // the index passed to them. The pointer is lent, and the view must not delete it.
        return this;
    }
    // Qt::IgnoreAction is a definite refusal of the drop, while an optional without a value gives
    // no answer.
    std::optional<Qt::DropAction> validateDrop(NNTimelineView&, const QMimeData& data, qint64) override;
    std::optional<bool> performDragOperation(NNTimelineView&, const QMimeData& data, qint64) override;
    std::optional<bool> shouldDisplayBackgroundOverlayViews(NNTimelineView&) override;
    std::optional<qint64> numberOfBackgroundOverlayViews(NNTimelineView&) override;
    TimelineNodePtr backgroundOverlayViewAtIndex(NNTimelineView&, qint64) override;
    // The first half of a two-step lookup: this lists identifiers for a span of time, and the
    // method below turns one of them into a view. Both have to use the same identifiers for a
    // track, or listed items get no view.
    QStringList itemIdentifiersInTimelineView(NNTimelineView& view, qint64 track, double from, double to) override;
    TimelineNodePtr timelineItemViewInTimelineView(NNTimelineView& view, qint64 track,
                                                   const QString& identifier) override;

    // --- the view's delegate
    std::optional<double> heightOfTrackAtIndex(NNTimelineView&, qint64 track) override;
    std::optional<bool> shouldSelectItemWithUniqueIdentifier(NNTimelineView&, const QString& key) override;
    void timelineViewTrackViewStructureDidChange(NNTimelineView&) override;
    void selectionDidChange(NNTimelineView& view, const NNKeySet& keys) override;
    bool mouseExitedFrom(NNTimelineView&, NNReusableTimelineItemView* view, const NNTimelineMouseEvent&) override;
    std::optional<bool> mouseEntered(NNTimelineView&, const NNTimelineMouseEvent&, QPointF point) override;
    void mouseDown(NNTimelineView&, const NNTimelineMouseEvent&, QPointF) override;
    void mouseUp(NNTimelineView&, const NNTimelineMouseEvent&, QPointF) override;
    void mouseDragged(NNTimelineView&, const NNTimelineMouseEvent&, QPointF point, QSizeF delta) override;
    void mouseExited(NNTimelineView&, const NNTimelineMouseEvent&, QPointF) override;
    std::optional<bool> shouldStartResizingTrackAbove(NNTimelineView&, TimelineNode* trackView) override;
    void mouseDraggedWithSelectedItems(NNTimelineView&, const NNKeySet& keys, const NNTimelineMouseEvent&) override;
    std::optional<bool> shouldAssistLayoutItem(NNTimelineView&, NNReusableTimelineItemView* view,
                                               const NNTimelineMouseEvent&) override;
    std::optional<double> suggestedDurationForItem(NNTimelineView&, NNReusableTimelineItemView* view, double duration,
                                                   const NNTimelineMouseEvent&) override;
    std::optional<double> suggestedOffsetForItem(NNTimelineView&, NNReusableTimelineItemView* view, double offset,
                                                 const NNTimelineMouseEvent&) override;
    // This call and the two after it carry a position in time, not a distance. How far the items
    // move has to be worked out against an earlier time: a start at 10.0 and a move to 12.5 is a
    // shift of 2.5 seconds.
    void startShiftingMultipleItemsAfterTime(NNTimelineView&, double time, QPointF, TimelineNode*) override;
    void shiftingToTime(NNTimelineView&, double time, QPointF, TimelineNode*) override;
    void endShiftingToTime(NNTimelineView&, double time, QPointF, TimelineNode*) override;
    void willShowContextualMenuAt(NNTimelineView&, double time, QPointF point, TimelineNode* trackView) override;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void registerObservers();
    // The sender is untyped and can be told apart only by its address. An object with several base
    // classes can have a different address for each of them, so pass the pointer as the same type
    // that the sender posts with.
    void observe(const char* name, const void* sender, std::function<void(const Notification&)> handler);
    void scriptSelectionChanged(const Notification& notification);
    // By value, so a freshly built list can be moved in without copying its entries.
    void setTracks(std::vector<ZNTimelineTrackPtr> tracks);
    void forceReloadTimelinesInternal();
    // Plain pointers such as m_currentScene, m_shiftingLine, m_cachedSelectedSpokenLine and those
    // in m_menu do not turn null when their object is deleted. A new member of this kind needs
    // clearing along with them.
    void forgetDeletedObjects();
    ZNTimelineTrack* trackAt(qint64 index) const;
    void markLinesContaining(double time, bool scroll);
    void seekTransport(double time);
    bool transportPlaying() const;
    bool playingSelectedLines() const;
    ZNTimeCodeOption* timeCodeOption() const;
    QString timeCodeOf(double seconds) const;
    void showMenu(ZNTimelineView& view);
    // A menu command on the clicked line, without auto scroll while the views reload.
    void editClickedLine(const std::function<void(ZNSpokenLine&)>& edit);
    UserDefaults& defaults() const;
    ZNRecentTimelineMarkerController& recentMarkers() const;
    void observeMarkerChanges();
    ZNRemoteMediaFile* remoteMediaFile() const;
    // The streamed waveform once its information is loaded; until then asks for it.
    NNTimelineItemList remoteWaveformItems(ZNRemoteMediaFile& media);
    // Has the transport open the streamed media's file, copied to the cache first when needed.
    void openRemoteMedia(ZNRemoteMediaFile& media);
    ZNDetectionSymbol* selectedSymbol() const;
    // The markers of the symbol's character in order: its shown track's when there is one.
    std::vector<ZNDetectionSymbol*> neighboursOf(ZNDetectionSymbol* symbol) const;

    // A plain pointer: unlike m_navigator and m_palette, it does not become null by itself when
    // its object is deleted.
    ZNTimelineView* m_view = nullptr;
    Services m_services;
    std::vector<ScopedObserver> m_observers;
    std::vector<ZNTimelineTrackPtr> m_tracks;
    ZNTimelineItemCache m_items;
    ZNScene* m_currentScene = nullptr;
    // Each delayed job has its own object, so rescheduling or cancelling one leaves the others
    // pending.
    DelayedCall m_reloadCall;
    DelayedCall m_refreshCall;
    DelayedCall m_enableAutoScrollCall;
    DelayedCall m_floatingWaveformCall;
    int m_rebuilds = 0;
    bool m_closing = false;
    // With this flag and the two below all false, no media information has arrived, failed or been
    // asked for. They are separate booleans, so code that changes one has to keep the other two in
    // agreement.
    bool m_remoteMediaSelected = false;
    bool m_remoteMediaFailed = false;
    bool m_remoteMediaLoading = false;
    // Not copied again after a cancel or failure until the log-in or the media changes.
    bool m_remoteCachingDeclined = false;
    ZNRemoteMediaCache m_remoteMediaCache;
    std::shared_ptr<ZNWaveformTimelineItem> m_remoteWaveItem;

    bool m_followCurrentTime = false;
    bool m_scrollToShowCurrentTime = false;
    bool m_fixedPlayheadWhileScrolling = false;
    bool m_maskFollowScene = false;
    bool m_scrubEnabled = true;
    // Unsigned, so a negative setting stored here would turn into a huge number: -1 becomes
    // 4294967295 with a 32-bit unsigned.
    unsigned m_scrubInterval = 4;
    unsigned m_scrubDraggingCount = 0;
    // The last two of these texts also have a parsed colour below. Text and colour have to change
    // together, or the text no longer tells which colour is in use.
    QString m_backgroundHex, m_gridHex, m_horizontalGridHex, m_waveformHex;
    // A default-built QColor is invalid, so isValid() is false for this and the waveform colour
    // until one is assigned.
    QColor m_horizontalGridColour;
    QColor m_waveformColour;
    QString m_rythmobandFontName;
    // A factor, so 1.0 changes nothing; at 1.5 a height of 32 becomes 48.
    double m_trackHeightMultiplier = 1.0;
    bool m_detectionEnabled = false;
    bool m_symbolEnabled = false;
    // Tells settings that were never read from settings that happen to equal the initial values
    // above, such as a multiplier of 1.0.
    bool m_settingsRead = false;

    // Keyed by the character's address. An entry left behind by a deleted character would match a
    // new one created at the same address, so it has to go with its character. QHash::value()
    // gives 0 for a missing key, so a lookup needs a default height.
    QHash<const ZNCharacter*, float> m_characterHeight;
    QHash<const ZNCharacter*, float> m_advancedCharacterHeight;
    // The row without a character has its own height here, so it has a starting value without an
    // entry in the tables.
    double m_nullCharacterHeight = 32;
    double m_advancedNullCharacterHeight = 80;
    // Not owned. It may be used only while the track is still alive, so a change of the track list
    // has to take it into account.
    ZNTimelineTrack* m_trackToResize = nullptr;
    bool m_resizeCursorSet = false;

    bool m_multipleSelection = false;
    ZNFilmedLine* m_shiftingLine = nullptr;
    ZNFilmedLine* m_lastShiftingLine = nullptr;
    // The infinities mean no neighbour on that side. They work as limits without a special case:
    // 12.5 clamped between minus and plus infinity stays 12.5.
    double m_prevItemStartTime = -std::numeric_limits<double>::infinity();
    double m_nextItemStartTime = std::numeric_limits<double>::infinity();
    bool m_shouldRearrangeLines = false;
    bool m_shiftingMode = false;
    // For a double, min() is the smallest positive normal value, about 2.2e-308, and not the most
    // negative one. The initial value is therefore greater than 0.
    double m_beforePlaybackTime = std::numeric_limits<double>::min();

    std::shared_ptr<ZNTimelineItemForScriptLineTimeIndicatorView> m_wordIndicator;
    // The flag and the three times below describe this line and mean nothing while it is null.
    // They are copies, so an edit of the line does not reach them until they are taken again.
    // Their initial 0 is a legal time and no sign of an empty cache.
    ZNSpokenLine* m_cachedSelectedSpokenLine = nullptr;
    bool m_cachedSelectedWordWasTheLast = false;
    double m_cachedStartTime = 0;
    double m_cachedEditTime = 0;
    double m_cachedEndTime = 0;
    std::shared_ptr<ZNSceneTimeRangeIndicatorView> m_sceneStart;
    std::shared_ptr<ZNSceneTimeRangeIndicatorView> m_sceneEnd;
    ZNScene* m_cachedSelectedScene = nullptr;

    std::vector<std::shared_ptr<ZNWaveFormAudioBlockBackgroundView>> m_blockOverlays;
    std::shared_ptr<ZNCurrentTimeDisplayView> m_timeDisplay;
    QWidget* m_cover = nullptr;
    MenuState m_menu;
    ZNSpokenLineDetectionEditingStatus m_detectionStatus;
    ZNSpokenLineDetectionEditingStatus m_mouseOverStatus;
    bool m_lineItemSelecting = false;

    // Markers.
    std::shared_ptr<ZNTimelineTopRulerBackgroundViewWithMarkers> m_topRuler;
    std::shared_ptr<ZNTimelineContentBackgroundViewWithMarkers> m_contentRuler;
    std::shared_ptr<ZNTimelineRulerBackgroundView> m_bottomRuler;
    ZNTimelineMarkerIndex m_markerIndex;
    // A QPointer becomes null when the window controller is deleted elsewhere, so it has to be
    // tested before each use but never dangles.
    QPointer<ZNTimelineMarkerNavigationWindowController> m_navigator;
    DelayedCall m_recordTemplateCall;
    DelayedCall m_displayMarkersCall;
    // Kept as a key and not as a pointer, so it may outlast the marker. A lookup with it can find
    // nothing, and callers have to allow for that.
    QString m_editedMarkerKey;

    // Phonic markers.
    ZNPhonicMarkerSelection m_phonicSelection;
    QPointer<ZNPhonicMarkerWindowController> m_palette;
    // Weak, so the editor does not keep a view alive that the timeline has let go. It has to be
    // locked before use, and an expired one counts as no focused view.
    std::weak_ptr<TimelineNode> m_focusedSymbolView;
    // An identifier and not a pointer, so it can be held until a view for the new symbol exists,
    // and stays harmless to compare if the symbol is deleted first.
    QString m_justAddedSymbolUUID;
    DelayedCall m_selectSymbolViewCall;
};

} // namespace zn
