// The scene's tracks built from the project and its media, and the timeline view's data source.
#include "TimeLineEditor/Editor/ZNTimelineEditorViewController.h"

#include "Common/SpeechBlocks/ZNWaveFormVADAnalyzer.h"
#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWaveFormData.h"
#include "Models/ZNWaveFormDetectOption.h"
#include "Platform/UserDefaults.h"
#include "ScriptEditor/ZNScriptEditController.h"
#include "TimeLineEditor/Editor/ZNCloudService.h"
#include "TimeLineEditor/TimelineLog.h"

#include <QMimeData>
#include <QPointer>

namespace zn {

namespace {

// These identifiers sort reusable views into kinds: a view is asked for under the same identifier
// it was given when it was made. Two kinds of view sharing one would hand back views of the wrong
// class, which the casts below reject, so nothing would be reused.
const QString kTrackSpokenLines = QStringLiteral("trkForSpokenLines");
const QString kTrackDetection = QStringLiteral("trkForDetection");
const QString kTrackSeparators = QStringLiteral("trkForDragSeparators");
const QString kTrackAudios = QStringLiteral("trkForAudios");
const QString kItemSpokenLines = QStringLiteral("itemForSpokenLines");
const QString kItemAudios = QStringLiteral("itemForAudios");
const QString kItemDetection = QStringLiteral("itemForDetectionSpokenLines");

} // namespace

// ---- Tracks -----------------------------------------------------------------------------------------

ZNMedia* ZNTimelineEditorViewController::findInUseMediaFile() const
{
    ZNProject* project = m_services.document ? m_services.document->project() : nullptr;
    if (!project)
        return nullptr;
    // The project's own files come before the remote one. The first medium marked as in use wins
    // wherever it stands, and if none is marked the first in the list is taken, so a remote medium
    // is the fallback only for a project without files.
    std::vector<ZNMedia*> media;
    for (ZNMediaFile* file : project->mediaFile())
        media.push_back(file);
    if (ZNRemoteMediaFile* remote = remoteMediaFile())
        media.push_back(remote);
    if (media.empty())
        return nullptr;
    for (ZNMedia* file : media)
        if (file->inUse().value_or(false))
            return file;
    return media.front();
}

ZNRemoteMediaFile* ZNTimelineEditorViewController::remoteMediaFile() const
{
    ZNCloudServiceManager* cloud = ZNCloudServiceManager::sharedManager();
    ZNProject* project = m_services.document ? m_services.document->project() : nullptr;
    // A remote medium needs a logged-in cloud service and a project with a cloud uuid. The
    // document can be dereferenced below because a project was reached through it.
    if (!cloud || !project || !cloud->isLoggedIn() || project->cloudUUID().value_or(QString()).isEmpty())
        return nullptr;
    return cloud->remoteMediaFileForDocument(*m_services.document);
}

ZNWaveFormData* ZNTimelineEditorViewController::inUseWaveFormData() const
{
    // Speech blocks are found and snapped to on stored waveforms only.
    auto* media = dynamic_cast<ZNMediaFile*>(findInUseMediaFile());
    // The cast gives null both for no medium and for a remote one. Past this point the document is
    // known to exist, since a medium is found only through its project.
    if (!media)
        return nullptr;
    return media->waveFormDataWithPreferredLanguage(
        ZNLanguage::currentDefaultLanguageInContext(m_services.document->managedObjectContext()));
}

NNTimelineItemList ZNTimelineEditorViewController::remoteWaveformItems(ZNRemoteMediaFile& media)
{
    // The first call starts the load and returns no items. When the answer arrives, the timelines
    // are rebuilt and this method is entered again, this time with the media loaded.
    if (!media.isLoaded()) {
        // After a failure the cloud is asked again only when the log-in or the media changes.
        if (!m_remoteMediaLoading && !m_remoteMediaFailed) {
            // Rebuilds can come often, so the flag keeps a second request from starting while one
            // is under way.
            m_remoteMediaLoading = true;
            QPointer<ZNTimelineEditorViewController> self(this);
            media.loadInfoForDocument(*m_services.document, [self](bool success) {
                // The answer is moved to the main queue before any member is touched. The
                // controller may be gone by then, so the guarded pointer is tested inside the
                // posted call and not before it.
                mainQueue().post([self, success] {
                    if (!self)
                        return;
                    self->m_remoteMediaLoading = false;
                    self->m_remoteMediaSelected = success;
                    // Set before the reload is requested: the rebuild comes back here with the
                    // media still not loaded, and without this flag a failure would start the next
                    // request at once, without end.
                    self->m_remoteMediaFailed = !success;
                    // Without the media's information the transport plays its blank media.
                    if (!success && self->m_services.openMedia)
                        self->m_services.openMedia(std::nullopt);
                    self->forceReloadTimelines();
                });
            });
        }
        return {};
    }
    m_remoteMediaFailed = false;
    // This runs on each rebuild with loaded media, so openRemoteMedia has to cope with repeated
    // calls.
    openRemoteMedia(media);
    auto* waveform = dynamic_cast<ZNRemoteWaveFormData*>(media.waveformData());
    if (!waveform) {
        m_remoteWaveItem.reset();
        return {};
    }
    // The remote waveform is placed at the project's master start offset, set anew at each rebuild
    // so that a changed offset is picked up.
    waveform->setStartTime(m_services.document->project()->masterStartOffsetTime());
    // The item is kept as long as it draws the same waveform, so rebuilds hand out one and the
    // same object. It is replaced when the media delivers another waveform.
    if (!m_remoteWaveItem || m_remoteWaveItem->drawnWaveform() != waveform)
        m_remoteWaveItem = std::make_shared<ZNWaveformTimelineItem>(waveform);
    return {m_remoteWaveItem};
}

void ZNTimelineEditorViewController::openRemoteMedia(ZNRemoteMediaFile& media)
{
    if (!m_services.openMedia)
        return;
    const std::optional<QUrl> remote = media.currentMediaFileURL();
    if (!remote || remote->isEmpty())
        return;
    // The player reads files on disk: a streamed file is copied to the cache once.
    if (std::optional<QUrl> local = m_remoteMediaCache.localURLFor(*remote)) {
        m_services.openMedia(local);
        return;
    }
    // One copy runs at a time. After a copy was cancelled or failed, the flag stops the next
    // rebuild from asking again.
    if (m_remoteMediaCache.isCaching() || m_remoteCachingDeclined)
        return;
    QPointer<ZNTimelineEditorViewController> self(this);
    m_remoteMediaCache.cacheMedia(media, m_view ? m_view->window() : nullptr, [self](std::optional<QUrl> local) {
        // The copy may finish long after the request, when the controller is gone or closing, and
        // then nothing is opened.
        if (!self || self->m_closing)
            return;
        // Cancelled or failed: the transport keeps what it had open.
        if (!local) {
            self->m_remoteCachingDeclined = true;
            return;
        }
        if (self->m_services.openMedia)
            self->m_services.openMedia(local);
    });
}

void ZNTimelineEditorViewController::forceReloadTimelineForScene(ZNScene* scene)
{
    // A rebuild during closing, or without a view, is dropped before any state changes.
    if (m_closing || !m_view)
        return;
    ++m_rebuilds;
    std::vector<ZNTimelineTrackPtr> tracks;
    NNTimelineItemList waveItems;
    ZNMedia* media = findInUseMediaFile();
    // The static cast relies on isRemoteMedia being true only for ZNRemoteMediaFile. Stored media
    // take the other branch, which picks the waveform by the default language and may find none,
    // leaving the track empty.
    if (media && media->isRemoteMedia()) {
        waveItems = remoteWaveformItems(static_cast<ZNRemoteMediaFile&>(*media));
    } else if (ZNWaveFormData* waveform = inUseWaveFormData()) {
        waveItems.push_back(m_items.itemForWaveform(waveform));
        m_remoteMediaSelected = false;
    }
    // The row order is fixed: waveform 0, separator 1, then for each character a line row, a
    // marker row if markers are on, and a separator. With markers the second character's lines are
    // row 5, without them row 4. The resizing code depends on a separator directly below the rows
    // it belongs to.
    tracks.push_back(std::make_shared<ZNTimelineTrack>(ZNTimelineTrack::Kind::Waveform, waveItems));
    tracks.push_back(
        std::make_shared<ZNTimelineTrack>(ZNTimelineTrack::Kind::DragSeparator, NNTimelineItemList{}, scene));
    // Compared before m_currentScene is overwritten: the word indicator belongs to a line of the
    // scene being left.
    if (scene != m_currentScene)
        removeSelectedWordTimeCodeIndicatorView();
    m_currentScene = scene;
    // Without a scene the timeline still has its waveform and one separator.
    if (scene) {
        ZNProject* project = m_services.document ? m_services.document->project() : nullptr;
        // Every character's phonic markers from one pass over them, in each character's order.
        QHash<const ZNCharacter*, std::vector<ZNDetectionSymbol*>> symbolsOf;
        if (m_symbolEnabled)
            for (ZNDetectionSymbol* symbol : sortedSymbolsOf(nullptr, true))
                if (symbol->character())
                    symbolsOf[symbol->character()].push_back(symbol);
        const auto kind =
            m_detectionEnabled ? ZNTimelineTrack::Kind::DetectionEnabledScriptLine : ZNTimelineTrack::Kind::ScriptLine;
        for (const ZNLineGroup& group : collectDefaultSpokenLinesPerCharacterOfScene(
                 scene, project, defaults().boolForKey(QStringLiteral("zn_hide_done_lines")))) {
            NNTimelineItemList items;
            for (ZNSpokenLine* line : group.lines)
                items.push_back(m_items.itemForLine(line));
            tracks.push_back(std::make_shared<ZNTimelineTrack>(kind, std::move(items), nullptr, group.character));
            // The marker row is added even if it has no items or the group has no character, so
            // that the groups all have the same number of rows.
            if (m_symbolEnabled) {
                NNTimelineItemList symbols;
                if (group.character)
                    for (ZNDetectionSymbol* symbol : symbolsOf.value(group.character))
                        symbols.push_back(m_items.itemForSymbol(symbol));
                tracks.push_back(std::make_shared<ZNTimelineTrack>(ZNTimelineTrack::Kind::DetectionSymbol,
                                                                   std::move(symbols), nullptr, group.character));
            }
            tracks.push_back(
                std::make_shared<ZNTimelineTrack>(ZNTimelineTrack::Kind::DragSeparator, NNTimelineItemList{}, scene));
        }
    }
    for (const auto& overlay : m_blockOverlays)
        overlay->setTimelineView(m_view);
    // Handed over only when complete, so the view does not see a half-built list.
    setTracks(std::move(tracks));
}

void ZNTimelineEditorViewController::setTracks(std::vector<ZNTimelineTrackPtr> tracks)
{
    // This releases the previous tracks, and any plain pointer to one of them may dangle from here
    // on. That is why m_trackToResize is cleared below.
    m_tracks = std::move(tracks);
    // Has to follow the build, which asks m_items for the items it uses. Those still in use keep
    // their objects from one rebuild to the next.
    m_items.keepOnlyAskedFor();
    m_trackToResize = nullptr;
    for (TimelineNode* node : m_view->visibleTrackViews()) {
        // A visible row view may now stand for another character, because its number stayed while
        // the tracks changed. The character is set only if the track at that number is still of
        // the kind the view draws.
        if (auto* view = dynamic_cast<ZNTimelineTrackViewForScriptLineTrack*>(node))
            if (ZNTimelineTrack* track = trackAt(view->trackNumber()); track && track->isScriptLineTrack())
                view->setCharacter(track->character());
        if (auto* view = dynamic_cast<ZNTimelineTrackViewForDetectionSymbol*>(node))
            if (ZNTimelineTrack* track = trackAt(view->trackNumber());
                track && track->kind() == ZNTimelineTrack::Kind::DetectionSymbol)
                view->setCharacter(track->character());
    }
    // A pressed line in phonic-marker mode keeps its view under the mouse for this rebuild.
    if (!m_lineItemSelecting) {
        m_view->reloadTimelines();
        refreshTimeLineItemViews();
    }
    // The flag holds for one rebuild. If it stayed set, later rebuilds would change the tracks
    // without the view being told.
    m_lineItemSelecting = false;
}

void ZNTimelineEditorViewController::scrubToTime(double time)
{
    if (m_services.scriptEditController)
        m_services.scriptEditController->scrubToTime(time);
}

void ZNTimelineEditorViewController::forceReloadTimelines()
{
    // A new request replaces the one waiting, so a series of changes in one turn of the event loop
    // leads to a single rebuild. Callers must not expect the tracks to be new when this returns.
    m_reloadCall.cancel();
    m_reloadCall.schedule(0, [this] { forceReloadTimelinesInternal(); });
}

void ZNTimelineEditorViewController::forceReloadTimelinesInternal()
{
    if (!isMainTimelineViewVisible() || m_closing)
        return;
    // Comes before the scene is chosen: a deleted current scene is set to null here, and
    // sceneToShow then picks another.
    forgetDeletedObjects();
    // Forced: a project without scenes still gets the waveform of media imported into it.
    forceReloadTimelineForScene(m_currentScene ? m_currentScene : sceneToShow());
    m_view->syncCharacterNameView();
}

void ZNTimelineEditorViewController::forgetDeletedObjects()
{
    // An undo can take back the scene shown, or the lines chosen, with the insertion that made them.
    if (m_currentScene && m_currentScene->isDeleted()) {
        m_currentScene = nullptr;
        addSceneTimeIndicatorFor(nullptr);
    }
    // The two lines are the ends of one selection, so losing either drops both, together with the
    // flag for several lines.
    if ((m_shiftingLine && m_shiftingLine->isDeleted()) || (m_lastShiftingLine && m_lastShiftingLine->isDeleted())) {
        m_shiftingLine = m_lastShiftingLine = nullptr;
        m_multipleSelection = false;
    }
    if (m_cachedSelectedSpokenLine && m_cachedSelectedSpokenLine->isDeleted())
        removeSelectedWordTimeCodeIndicatorView();
    if (m_cachedSelectedScene && m_cachedSelectedScene->isDeleted())
        addSceneTimeIndicatorFor(nullptr);
}

void ZNTimelineEditorViewController::reloadTimelinesOfSceneIfRequired(ZNScene* scene)
{
    // Asking for the scene already shown costs nothing, so selection code can call this freely.
    // Unlike forceReloadTimelines, it rebuilds at once, and the new tracks can be used right after
    // it.
    if (isMainTimelineViewVisible() && scene != m_currentScene)
        forceReloadTimelineForScene(scene);
}

ZNScene* ZNTimelineEditorViewController::sceneToShow() const
{
    // The script's scene comes first, then the scene at the current time, then the project's first
    // scene. The result is null if none of these exists.
    ZNScene* scene = m_services.scriptEditController ? m_services.scriptEditController->currentScene() : nullptr;
    if (!scene)
        scene = findSceneAtTime(m_view ? m_view->currentTime() : 0.0);
    if (!scene && m_services.document && m_services.document->project()) {
        const auto scenes = m_services.document->project()->allSortedScenes();
        if (!scenes.empty())
            scene = scenes.front();
    }
    return scene;
}

void ZNTimelineEditorViewController::findCurrentSceneAndReloadTimeline()
{
    ZNScene* scene = sceneToShow();
    // The test for empty tracks covers the first build of a project without scenes: both scenes
    // are null and compare equal, yet the waveform row still has to be made.
    if (scene != m_currentScene || m_tracks.empty())
        forceReloadTimelineForScene(scene);
}

void ZNTimelineEditorViewController::forceReloadTimelineForFilmedLine(ZNFilmedLine* line)
{
    ZNSpokenLine* spoken = line ? line->currentlyDefaultSpokenLine() : nullptr;
    // A line with a spoken line needs just its own item reloaded. Otherwise there is no key to
    // find an item by, and the whole timeline is rebuilt.
    if (spoken)
        m_view->reloadTimelineItemWithUniqueKey(spoken->uniqueKey());
    else
        forceReloadTimelines();
}

void ZNTimelineEditorViewController::refreshTimeLineItemViews()
{
    // A pending redraw is left to run rather than scheduled again: it looks up the visible views
    // when it runs, so it covers later requests too.
    if (m_refreshCall.isPending())
        return;
    m_refreshCall.schedule(0, [this] {
        // The view may have gone away between the request and this call.
        if (!m_view)
            return;
        for (NNReusableTimelineItemView* item : m_view->allVisibleItemViews())
            if (auto* node = dynamic_cast<TimelineNode*>(item))
                node->setNeedsDisplay();
    });
}

ZNTimelineTrack* ZNTimelineEditorViewController::trackAt(qint64 index) const
{
    // The index is tested as a signed number before it is converted, since a negative one would
    // become a huge size_t. The data source methods below rely on null for a missing track.
    return index >= 0 && index < qint64(m_tracks.size()) ? m_tracks[std::size_t(index)].get() : nullptr;
}

std::shared_ptr<ZNWaveFormAudioBlockBackgroundView>
ZNTimelineEditorViewController::audioBlockBackgroundViewForWaveForm(ZNWaveFormData* waveform)
{
    if (!waveform)
        return {};
    // One overlay is kept per waveform and shared by later calls, so the view gets the same node
    // each time it asks. A null waveform gives no overlay.
    for (const auto& overlay : m_blockOverlays)
        if (overlay->waveFormData() == waveform)
            return overlay;
    auto overlay = std::make_shared<ZNWaveFormAudioBlockBackgroundView>();
    overlay->setWaveFormData(waveform);
    overlay->setTimelineView(m_view);
    overlay->setOneSecondInPoints(m_view ? m_view->oneSecondInPoints() : 10);
    m_blockOverlays.push_back(overlay);
    return overlay;
}

void ZNTimelineEditorViewController::prepareAudioBlockDataForWaveFormIfShould()
{
    ZNWaveFormData* waveform = inUseWaveFormData();
    // The analysis goes through the waveform, so it is done only when the blocks are to be shown
    // on the timeline.
    if (!waveform || !shouldDisplayBackgroundOverlayViews(*m_view).value_or(false))
        return;
    // Blocks already found are kept, and a waveform without data gives the analyser nothing to
    // work on.
    if (!waveform->audioBlockDescriptions().empty() || waveform->waveFormData().isEmpty())
        return;
    auto analyzer = ZNWaveFormVADAnalyzer::analyzerWithWaveForm(waveform);
    // Stored options override the analyser's own settings. An option that lacks a value counts as
    // 5 for the threshold or 3 for the tolerance.
    if (ZNWaveFormDetectOption* option = waveform->waveFormDetectOption()) {
        analyzer->setThreshold(option->peak().value_or(5));
        analyzer->setTolerance(option->tolerance().value_or(3));
    }
    const auto blocks = analyzer->analyze();
    if (!blocks)
        qCWarning(lcTimeline, "Speech blocks could not be found: %s", qUtf8Printable(blocks.error().message));
}

// ---- Data source ------------------------------------------------------------------------------------

qint64 ZNTimelineEditorViewController::numberOfItemsInTrackAtIndex(NNTimelineView&, qint64 track)
{
    ZNTimelineTrack* t = trackAt(track);
    // -1 tells a missing track from an existing one without items, which gives 0.
    return t ? qint64(t->allItems().size()) : -1;
}

qint64 ZNTimelineEditorViewController::numberOfTracksInTimelineView(NNTimelineView&)
{
    return qint64(m_tracks.size());
}

TimelineNodePtr ZNTimelineEditorViewController::trackAtIndex(NNTimelineView& view, qint64 index)
{
    ZNTimelineTrack* track = trackAt(index);
    if (!track) {
        qCWarning(lcTimeline, "Track %lld is out of bounds or not ready yet.", static_cast<long long>(index));
        return {};
    }
    TimelineNodePtr node;
    // Takes a reusable view for the identifier, or makes one if none came back or it has another
    // class. The second argument is a null pointer that only carries the type. The node captured
    // by reference keeps ownership, so the returned plain pointer stays valid while it is set up.
    const auto take = [&](const QString& identifier, auto* typed) {
        node = view.dequeTimelineItemViewWithIdentifier(identifier);
        using T = std::remove_pointer_t<decltype(typed)>;
        if (!std::dynamic_pointer_cast<T>(node)) {
            auto made = std::make_shared<T>();
            made->setReuseIdentifier(identifier);
            node = made;
        }
        return static_cast<T*>(node.get());
    };
    switch (track->kind()) {
    case ZNTimelineTrack::Kind::Waveform:
        take(kTrackAudios, static_cast<ZNTimelineTrackViewForAudioTrack*>(nullptr));
        break;
    case ZNTimelineTrack::Kind::ScriptLine:
    case ZNTimelineTrack::Kind::DetectionEnabledScriptLine:
        // Both script kinds use the same view class but separate identifiers, so views of the two
        // modes are not mixed. The character is set on reused views as well, since they still hold
        // that of their former row.
        take(track->kind() == ZNTimelineTrack::Kind::ScriptLine ? kTrackSpokenLines : kTrackDetection,
             static_cast<ZNTimelineTrackViewForScriptLineTrack*>(nullptr))
            ->setCharacter(track->character());
        break;
    case ZNTimelineTrack::Kind::DetectionSymbol: {
        auto* symbols = take(QString::fromLatin1(kTrackDetectionSymbols),
                             static_cast<ZNTimelineTrackViewForDetectionSymbol*>(nullptr));
        symbols->setCharacter(track->character());
        symbols->setTimelineController(this);
        break;
    }
    case ZNTimelineTrack::Kind::DragSeparator:
        take(kTrackSeparators, static_cast<ZNTimelineTrackViewForDragSeparatorTrack*>(nullptr))
            ->setColour(m_horizontalGridColour);
        break;
    }
    return node;
}

double ZNTimelineEditorViewController::trackStartTimeAtIndex(NNTimelineView&, qint64 index)
{
    ZNTimelineTrack* t = trackAt(index);
    // A missing track is reported as starting and ending at 0.0.
    return t ? t->startTime() : 0.0;
}

double ZNTimelineEditorViewController::trackEndTimeAtIndex(NNTimelineView&, qint64 index)
{
    ZNTimelineTrack* t = trackAt(index);
    return t ? t->endTime() : 0.0;
}

double ZNTimelineEditorViewController::trackEndTimeAtIndex(int index) const
{
    ZNTimelineTrack* t = trackAt(index);
    return t ? t->endTime() : 0.0;
}

NNTimelineItemList ZNTimelineEditorViewController::allTimelineItemsInTimelineView(NNTimelineView&, qint64 index)
{
    ZNTimelineTrack* t = trackAt(index);
    return t ? t->allItems() : NNTimelineItemList{};
}

std::optional<NNTimelineItemList>
ZNTimelineEditorViewController::timelineItemsBetweenStartTime(double start, double end, NNTimelineView&, qint64 index)
{
    ZNTimelineTrack* t = trackAt(index);
    // A missing track gives nullopt, while a track with nothing in the given time range gives an
    // empty list.
    if (!t) {
        qCWarning(lcTimeline, "Out of max number of tracks: %lld/%zu", static_cast<long long>(index), m_tracks.size());
        return std::nullopt;
    }
    return t->itemsBetweenStartTime(start, end);
}

std::optional<NNTimelineItemPtr> ZNTimelineEditorViewController::timelineItemWithKey(const QString& key,
                                                                                     NNTimelineView&)
{
    for (const auto& track : m_tracks)
        if (auto item = track->itemWithUniqueKey(key))
            return item;
    // An optional that holds a null pointer, not an empty optional: the question is answered, and
    // the answer is that no track has the item.
    return NNTimelineItemPtr{};
}

std::optional<qint64> ZNTimelineEditorViewController::trackIndexContainingItemWithKey(NNTimelineView&,
                                                                                      const QString& key)
{
    // The index counts all rows, separators and waveform included, so it can be used directly with
    // trackAt.
    for (std::size_t i = 0; i < m_tracks.size(); ++i)
        if (m_tracks[i]->containsItemWithUniqueKey(key))
            return qint64(i);
    return kNNNotFound;
}

QStringList ZNTimelineEditorViewController::itemIdentifiersInTimelineView(NNTimelineView&, qint64 index, double from,
                                                                          double to)
{
    QStringList keys;
    if (ZNTimelineTrack* t = trackAt(index))
        for (const auto& item : t->itemsBetweenStartTime(from, to))
            keys.append(item->uniqueKey());
    return keys;
}

TimelineNodePtr ZNTimelineEditorViewController::timelineItemViewInTimelineView(NNTimelineView& view, qint64 index,
                                                                               const QString& identifier)
{
    ZNTimelineTrack* track = trackAt(index);
    if (!track) {
        qCWarning(lcTimeline, "Track %lld is out of bounds(%zu)", static_cast<long long>(index), m_tracks.size());
        return {};
    }
    TimelineNodePtr node;
    NNReusableTimelineItemView* item = nullptr;
    // Each branch follows the same steps: ask for a reusable view, make one if the class does not
    // fit, then set what depends on the controller. What depends on the item is set once for all
    // kinds at the end.
    if (track->kind() == ZNTimelineTrack::Kind::Waveform) {
        node = view.dequeTimelineItemViewWithIdentifier(kItemAudios);
        auto wave = std::dynamic_pointer_cast<ZNTimelineItemViewForWaveform>(node);
        if (!wave) {
            wave = std::make_shared<ZNTimelineItemViewForWaveform>();
            wave->setReuseIdentifier(kItemAudios);
            node = wave;
        }
        wave->setWaveformColour(m_waveformColour);
        // An unset preference would convert to 0, so it is told apart from a stored value and
        // replaced by a scale of 1.0.
        const QVariant scale = defaults().objectForKey(QStringLiteral("zn_waveform_scale"));
        wave->syncWaveformScale(scale.isValid() ? double(scale.toFloat()) : 1.0);
        item = wave.get();
    } else if (track->kind() == ZNTimelineTrack::Kind::DetectionSymbol) {
        node = view.dequeTimelineItemViewWithIdentifier(QString::fromLatin1(kItemDetectionSymbol));
        auto symbol = std::dynamic_pointer_cast<ZNTimelineItemViewForDetectionSymbol>(node);
        if (!symbol) {
            symbol = std::make_shared<ZNTimelineItemViewForDetectionSymbol>();
            node = symbol;
        }
        symbol->setTimelineController(this);
        item = symbol.get();
        // The window for a marker just added can open only once its view exists, which is here.
        if (!m_justAddedSymbolUUID.isEmpty() && identifier == m_justAddedSymbolUUID) {
            const NNTimelineItemPtr object = track->itemWithUniqueKey(identifier);
            // The static cast holds because a marker track is filled only with items from
            // itemForSymbol.
            auto* added = object ? static_cast<ZNDetectionSymbolTimelineItem*>(object.get())->symbol() : nullptr;
            // Cleared before the window is shown, so that views made later for the same marker do
            // not open it again.
            m_justAddedSymbolUUID.clear();
            if (added)
                showDetectionSymbolWindowForSymbol(added, symbol.get());
        }
    } else if (track->kind() == ZNTimelineTrack::Kind::DetectionEnabledScriptLine) {
        node = view.dequeTimelineItemViewWithIdentifier(kItemDetection);
        auto line = std::dynamic_pointer_cast<ZNTimelineItemViewForDetectionEnabledScriptLine>(node);
        if (!line) {
            line = std::make_shared<ZNTimelineItemViewForDetectionEnabledScriptLine>();
            line->setReuseIdentifier(kItemDetection);
            node = line;
        }
        line->setEditor(this);
        line->setRythmobandFontName(m_rythmobandFontName);
        item = line.get();
    } else {
        node = view.dequeTimelineItemViewWithIdentifier(kItemSpokenLines);
        auto line = std::dynamic_pointer_cast<ZNTimelineItemViewForScriptLine>(node);
        if (!line) {
            line = std::make_shared<ZNTimelineItemViewForScriptLine>();
            line->setReuseIdentifier(kItemSpokenLines);
            node = line;
        }
        line->setMinimumWidth(2);
        line->setTimelineController(this);
        item = line.get();
    }
    // A reused view still holds its former item, so the item and the identifier are both set
    // again. If the track no longer has the item, the view gets a null object and keeps the
    // identifier it was asked for.
    const NNTimelineItemPtr object = track->itemWithUniqueKey(identifier);
    item->setRepresentingObject(object);
    item->setUniqueIdentifier(object ? object->uniqueKey() : identifier);
    return node;
}

std::optional<Qt::DropAction> ZNTimelineEditorViewController::validateDrop(NNTimelineView&, const QMimeData& data,
                                                                           qint64)
{
    if (ZNScriptEditController::draggingInfoContainsMediaFilenames(data))
        return Qt::CopyAction;
    return std::nullopt;
}

std::optional<bool> ZNTimelineEditorViewController::performDragOperation(NNTimelineView&, const QMimeData& data, qint64)
{
    if (!ZNScriptEditController::draggingInfoContainsMediaFilenames(data))
        return std::nullopt;
    // A media drag that does not come down to exactly one file, or that arrives without a script
    // controller, is answered with false. Drags without media files get nullopt instead.
    const auto file = ZNScriptEditController::fileFromDragIfContainsOnlyOneFile(data);
    if (!file || !m_services.scriptEditController)
        return false;
    m_services.scriptEditController->requestImportMediaFileFrom(*file);
    return true;
}

std::optional<bool> ZNTimelineEditorViewController::shouldDisplayBackgroundOverlayViews(NNTimelineView&)
{
    ZNProject* project = m_services.document ? m_services.document->project() : nullptr;
    ZNProjectSetting* setting = project ? project->setting() : nullptr;
    // A missing document, project, setting or value counts as not shown, so the result here holds
    // true or false and is not empty.
    return setting && setting->audioBlockShowOnTimeline().value_or(false);
}

std::optional<qint64> ZNTimelineEditorViewController::numberOfBackgroundOverlayViews(NNTimelineView&)
{
    // There is at most one overlay, for the stored waveform in use. Remote media have none,
    // because inUseWaveFormData gives null for them.
    return m_services.document && inUseWaveFormData() ? 1 : 0;
}

TimelineNodePtr ZNTimelineEditorViewController::backgroundOverlayViewAtIndex(NNTimelineView&, qint64)
{
    // The index is ignored, as the count above is 0 or 1. A null waveform leads to an empty node.
    return audioBlockBackgroundViewForWaveForm(inUseWaveFormData());
}

} // namespace zn
