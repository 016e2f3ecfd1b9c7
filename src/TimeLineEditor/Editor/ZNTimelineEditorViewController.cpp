#include "TimeLineEditor/Editor/ZNTimelineEditorViewController.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Common/SpeechBlocks/ZNWaveFormVADAnalyzer.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Common/Utilities/ColorText.h"
#include "Document/Document.h"
#include "MainWindow/ZNDocumentCommandSet.h"
#include "MainWindow/ZNMainWindowDocument.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNUndoManager.h"
#include "Models/ZNWaveFormData.h"
#include "Models/ZNWaveFormDetectOption.h"
#include "Models/ZNWord.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "Playback/ZNPlaybackNotifications.h"
#include "Playback/ZNTimelinePlayController.h"
#include "ScriptEditor/ZNScriptEditController.h"
#include "ScriptEditor/ZNScriptEditingExtension.h"
#include "TimeLineEditor/Editor/ZNCloudService.h"
#include "TimeLineEditor/NNDefaultTimestampRulerBackgroundView.h"
#include "TimeLineEditor/NNScrollView.h"
#include "TimeLineEditor/PhonicMarker/ZNDetectionSymbolManager.h"
#include "TimeLineEditor/TimelineLog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

const QString kTrackSpokenLines = QStringLiteral("trkForSpokenLines");
const QString kTrackDetection = QStringLiteral("trkForDetection");
const QString kTrackSeparators = QStringLiteral("trkForDragSeparators");
const QString kTrackAudios = QStringLiteral("trkForAudios");
const QString kItemSpokenLines = QStringLiteral("itemForSpokenLines");
const QString kItemAudios = QStringLiteral("itemForAudios");
const QString kItemDetection = QStringLiteral("itemForDetectionSpokenLines");

// The user's multiplier of line heights; above 1 it grows by three quarters only.
double heightMultiplierFrom(double value)
{
    return value > 1 ? value * 0.75 : value;
}

} // namespace

ZNTimelineEditorViewController::ZNTimelineEditorViewController(QObject* parent) : ZNViewController(parent)
{
    setObjectName(QString::fromLatin1(kZNTimelineEditorPaneName));
}

ZNTimelineEditorViewController::~ZNTimelineEditorViewController()
{
    close();
}

void ZNTimelineEditorViewController::registerPane()
{
    ZNPaneRegistry::registerPane(QString::fromLatin1(kZNTimelineEditorPaneName),
                                 [] { return new ZNTimelineEditorViewController; });
}

UserDefaults& ZNTimelineEditorViewController::defaults() const
{
    return m_services.defaults ? *m_services.defaults : UserDefaults::standard();
}

// ---- Set-up -------------------------------------------------------------------------------------

QWidget* ZNTimelineEditorViewController::loadView()
{
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("ZNTimelineEditorView"));
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new ZNTimelineView(holder);
    layout->addWidget(m_view);
    return holder;
}

void ZNTimelineEditorViewController::viewDidLoad()
{
    m_view->setDataSource(this);
    m_view->setDelegate(this);
    m_view->setDeselectionAllowed(false);
    m_view->buildDefaultViewStructure();
    m_view->setOneSecondInPoints(250);
    m_topRuler = std::make_shared<ZNTimelineTopRulerBackgroundViewWithMarkers>();
    m_bottomRuler = std::make_shared<ZNTimelineRulerBackgroundView>();
    m_contentRuler = std::make_shared<ZNTimelineContentBackgroundViewWithMarkers>();
    m_contentRuler->setShowLabel(false);
    m_contentRuler->setRulerBackgroundColor(Qt::white);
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
    for (ZNTimelineMarkerHolderRulerBackgroundBaseView* holder :
         {static_cast<ZNTimelineMarkerHolderRulerBackgroundBaseView*>(m_topRuler.get()),
          static_cast<ZNTimelineMarkerHolderRulerBackgroundBaseView*>(m_contentRuler.get())}) {
        holder->setMarkerHolderDelegate(this);
        holder->configureMarkerHolder();
    }
    ZNTimelineView::KeyHooks hooks;
    hooks.keyDown = [this](QKeyEvent& event) {
        ZNTimelineItemViewForDetectionSymbol* focused = focusedSymbolView();
        if (!focused || !focused->symbol())
            return false;
        focused->keyDown(event);
        return event.isAccepted();
    };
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
        if (m_cachedSelectedSpokenLine)
            refreshSelectedWordTimeIndicatorView();
        if (m_cachedSelectedScene) {
            ZNScene* scene = m_cachedSelectedScene;
            m_cachedSelectedScene = nullptr;
            addSceneTimeIndicatorFor(scene);
        }
    });
    observe(kNNTimelineViewCurrentTimeDidChangeNotification, m_view, [this](const Notification&) {
        if (!m_maskFollowScene)
            followSceneAndLines();
        seekTransport(m_view->currentTime());
    });
    m_reloadCall.schedule(0, [this] { forceReloadTimelineForScene(nullptr); });
}

void ZNTimelineEditorViewController::observe(const char* name, const void* sender,
                                             std::function<void(const Notification&)> handler)
{
    m_observers.emplace_back(
        NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(name), sender, std::move(handler), this));
}

void ZNTimelineEditorViewController::setZnDocument(ZNControlledDocument* document)
{
    const bool changed = document != znDocument();
    ZNViewController::setZnDocument(document);
    auto* shell = dynamic_cast<ZNShellDocument*>(document);
    if (!changed || !shell)
        return;
    Services services;
    services.document = &shell->document();
    auto* editing = shell->extension<ZNScriptEditingExtension>(QString::fromLatin1(kZNScriptEditingExtension));
    auto* transport = shell->extension<ZNTimelinePlayController>(QString::fromLatin1(kZNTransportExtension));
    services.scriptEditController = editing ? &editing->controller() : nullptr;
    services.transport = transport;
    // Either may be gone by the time the editor lets go of them.
    QPointer<ZNTimelinePlayController> transportRef(transport);
    QPointer<ZNScriptEditController> controllerRef(services.scriptEditController);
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
    services.isLoopingEnabled = [shellRef] {
        auto* commands =
            shellRef ? shellRef->extension<ZNDocumentCommandSet>(QString::fromLatin1(kZNDocumentCommandsExtension))
                     : nullptr;
        return commands && commands->isLoopingEnabled();
    };
    bind(std::move(services));
}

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
    if (ZNProject* project = m_services.document ? m_services.document->project() : nullptr) {
        m_view->setDefaultStartOffset(project->masterStartOffsetTime());
        if (auto option = project->timeCodeOption())
            m_timeDisplay->setTimeCodeOption(option);
    }
    registerObservers();
    observeMarkerChanges();
    Document* document = m_services.document;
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
    prepareAudioBlockDataForWaveFormIfShould();
    m_reloadCall.schedule(0, [this] { findCurrentSceneAndReloadTimeline(); });
}

void ZNTimelineEditorViewController::registerObservers()
{
    const void* doc = m_services.document;
    if (!doc)
        return;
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
        if (auto* waveform = static_cast<const ZNWaveFormData*>(n.sender);
            waveform && waveform == inUseWaveFormData()) {
            waveform->clearAudioBlockDescriptions();
            if (auto overlay = audioBlockBackgroundViewForWaveForm(inUseWaveFormData()))
                overlay->setNeedsDisplay();
        }
        forceReloadTimelines();
    });
    observe("reloadItem", doc, [this](const Notification& n) {
        forceReloadTimelineForFilmedLine(
            dynamic_cast<ZNFilmedLine*>(n.userInfo.value(QStringLiteral("item")).value<ManagedObject*>()));
    });
    observe(kZNReloadTimelineNotification, doc, [this](const Notification&) {
        if (!isMainTimelineViewVisible())
            return;
        if (m_currentScene)
            forceReloadTimelines();
        else
            findCurrentSceneAndReloadTimeline();
        refreshTimeLineItemViews();
    });
    observe(kZNDocumentMediaAssetDidChangeNotification, doc, [this](const Notification&) {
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
        m_view->setDefaultStartOffset(n.userInfo.value(QStringLiteral("start_time_offset")).toDouble());
        m_view->reloadTimelines();
    });
    // A character renamed anywhere (its editor, an import, a merge): the row labels show the
    // new name. Counts also change characters at every keystroke, so only the labels are laid.
    if (ObjectContext* context = m_services.document->managedObjectContext())
        observe(kObjectsDidChangeNotification, context, [this](const Notification& n) {
            const ObjectChanges changes = ObjectChanges::from(n);
            if (std::any_of(changes.updated.begin(), changes.updated.end(),
                            [](ManagedObject* o) { return dynamic_cast<ZNCharacter*>(o) != nullptr; }))
                m_view->syncCharacterNameView();
        });
    if (ObjectContext* context = m_services.document->managedObjectContext())
        observe(kZNRefreshUIByUndoRedoNotification, context->undoManager(), [this](const Notification&) {
            forgetDeletedObjects();
            m_view->setDisableAutoScrollTemporarilyWhenReloading(true);
            removeSelectedWordTimeCodeIndicatorView();
            addSceneTimeIndicatorFor(m_currentScene);
            forceReloadTimelines();
            m_enableAutoScrollCall.schedule(0, [this] { enableAutoScroll(); });
        });
    // Logging in or out gives or takes away a cloud project's media.
    observe(kZNCloudServiceLogInStatusDidChangeNotification, nullptr, [this](const Notification&) {
        m_remoteMediaFailed = false;
        m_remoteCachingDeclined = false;
        forceReloadTimelines();
    });
    observe("rb_font_changed", nullptr, [this](const Notification& n) {
        m_rythmobandFontName = n.userInfo.value(QStringLiteral("font")).toString();
        for (NNReusableTimelineItemView* item : m_view->allVisibleItemViews()) {
            if (auto* line = dynamic_cast<ZNTimelineItemViewForDetectionEnabledScriptLine*>(item))
                line->setRythmobandFontName(m_rythmobandFontName);
            if (auto* node = dynamic_cast<TimelineNode*>(item))
                node->setNeedsDisplay();
        }
    });
    observe(kZNTimelinePlayerDidPauseNotification, nullptr, [this](const Notification& n) {
        if (n.sender == m_services.transport || !m_services.transport)
            m_view->setPlaying(false);
    });
    connect(&defaults(), &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (!key.startsWith(QStringLiteral("zn_")))
            return;
        syncUserDefaults();
        m_view->syncFloatingWaveformView();
    });
}

// ---- Settings and follow mode ---------------------------------------------------------------------

void ZNTimelineEditorViewController::syncUserDefaults()
{
    UserDefaults& d = defaults();
    const qint64 interval = d.integerForKey(QStringLiteral("zn_video_scrub_interval"));
    m_scrubInterval = interval <= 0 ? 4u : unsigned(interval);
    m_scrubEnabled = d.objectForKey(QStringLiteral("zn_video_scrub_enabled")).isValid()
                         ? d.boolForKey(QStringLiteral("zn_video_scrub_enabled"))
                         : true;
    const auto readColour = [&](const char* key, QString& stored, const QColor& fallback, QColor* out) {
        const QString hex = d.stringForKey(QString::fromLatin1(key));
        if (m_settingsRead && hex == stored)
            return false;
        stored = hex;
        const QColor colour = hex.isEmpty() ? fallback : colorFromHexadecimalValue(hex);
        if (out)
            *out = colour.isValid() ? colour : fallback;
        return true;
    };
    QColor background, grid;
    const bool backgroundChanged = readColour("zn_timeline_bg_color_hex", m_backgroundHex, Qt::white, &background);
    const bool gridChanged = readColour("zn_timeline_grid_color_hex", m_gridHex, Qt::gray, &grid);
    if ((backgroundChanged || gridChanged) && m_view) {
        if (auto* content = dynamic_cast<NNDefaultTimestampRulerBackgroundView*>(m_view->contentBackgroundView())) {
            if (backgroundChanged)
                content->setRulerBackgroundColor(background);
            if (gridChanged && !m_gridHex.isEmpty())
                content->setLabelForegroundColor(grid);
            content->setNeedsDisplay();
        }
    }
    const bool hGrid =
        readColour("zn_timeline_h_grid_color_hex", m_horizontalGridHex, Qt::lightGray, &m_horizontalGridColour);
    const bool wave = readColour("zn_waveform_track_color_hex", m_waveformHex, Qt::darkGray, &m_waveformColour);
    if ((hGrid || wave) && m_settingsRead)
        refreshTrackViews();

    const bool symbols = d.boolForKey(QStringLiteral("zn_detection_symbols_media_window"));
    const bool detection = !ZNMarkDownHelper::sharedHelper().markdownEnabled() &&
                           d.boolForKey(QStringLiteral("zn_detection_mode_enabled"));
    ZNProject* project = m_services.document ? m_services.document->project() : nullptr;
    if (ZNProjectSetting* setting = project ? project->setting() : nullptr)
        m_rythmobandFontName = setting->videoScrollTextFontName().value_or(QString());
    const QVariant mult = d.objectForKey(QStringLiteral("zn_script_font_size_mult"));
    const double multiplier = heightMultiplierFrom(mult.isValid() ? double(mult.toFloat()) : 1.0);
    const bool first = !m_settingsRead;
    m_settingsRead = true;
    if (!first && detection == m_detectionEnabled && symbols == m_symbolEnabled &&
        multiplier == m_trackHeightMultiplier)
        return;
    m_detectionEnabled = detection;
    if (m_symbolEnabled && !symbols)
        hideDetectionSymbolWindow();
    m_symbolEnabled = symbols;
    m_trackHeightMultiplier = multiplier;
    if (first)
        return;
    m_tracks.clear();
    m_view->removeAllTrackViews();
    forceReloadTimelines();
}

void ZNTimelineEditorViewController::refreshTrackViews()
{
    if (!m_view)
        return;
    for (TimelineNode* track : m_view->visibleTrackViews()) {
        if (auto* separator = dynamic_cast<ZNTimelineTrackViewForDragSeparatorTrack*>(track))
            separator->setColour(m_horizontalGridColour);
        if (auto* audio = dynamic_cast<ZNTimelineTrackViewForAudioTrack*>(track))
            for (TimelineNode* item : audio->allVisibleItemViews())
                if (auto* wave = dynamic_cast<ZNTimelineItemViewForWaveform*>(item))
                    wave->setWaveformColour(m_waveformColour);
    }
}

void ZNTimelineEditorViewController::syncTimeLineFollowMode()
{
    ZNProject* project = m_services.document ? m_services.document->project() : nullptr;
    ZNProjectSetting* setting = project ? project->setting() : nullptr;
    const qint64 mode = setting ? setting->timelineHeadFollowMode().value_or(2) : 2;
    switch (mode) {
    case 0:
        m_followCurrentTime = m_scrollToShowCurrentTime = m_fixedPlayheadWhileScrolling = false;
        break;
    case 1:
        m_followCurrentTime = true;
        m_scrollToShowCurrentTime = m_fixedPlayheadWhileScrolling = false;
        break;
    case 2:
        m_followCurrentTime = m_scrollToShowCurrentTime = true;
        m_fixedPlayheadWhileScrolling = false;
        break;
    case 3:
        m_followCurrentTime = m_scrollToShowCurrentTime = m_fixedPlayheadWhileScrolling = true;
        break;
    default:
        break;
    }
    if (m_followCurrentTime)
        markLinesContaining(currentTime(), true);
    else if (m_currentScene)
        m_currentScene->checkContainsTime(-std::numeric_limits<double>::infinity());
}

void ZNTimelineEditorViewController::markLinesContaining(double time, bool scroll)
{
    if (!m_currentScene)
        return;
    const std::vector<ZNFilmedLine*> lines = transportPlaying() ? m_currentScene->checkContainsTimeForPlayback(time)
                                                                : m_currentScene->checkContainsTime(time);
    if (scroll && m_services.scriptEditController && !lines.empty())
        m_services.scriptEditController->scrollScriptOutlineViewToShowItems({lines.begin(), lines.end()});
}

ZNScene* ZNTimelineEditorViewController::findSceneAtTime(double time) const
{
    ZNProject* project = m_services.document ? m_services.document->project() : nullptr;
    if (!project)
        return nullptr;
    for (ZNScene* scene : project->allSortedScenes())
        if (!scene->isDeleted() && scene->containsTime(time) && !scene->isEmptyScene())
            return scene;
    return nullptr;
}

bool ZNTimelineEditorViewController::isMainTimelineViewVisible() const
{
    return m_view && m_view->isVisible() && m_view->width() > 0 && m_view->height() > 0;
}

void ZNTimelineEditorViewController::followSceneAndLines()
{
    if (!isMainTimelineViewVisible())
        return;
    const double t = m_view->currentTime();
    ZNScene* scene = findSceneAtTime(t);
    if (m_followCurrentTime)
        markLinesContaining(t, true);
    if (scene && scene != m_currentScene && m_services.scriptEditController)
        m_services.scriptEditController->selectScriptNode(scene);
}

void ZNTimelineEditorViewController::followSceneAndLinesWithoutScrolling()
{
    if (!m_view)
        return;
    const double t = m_view->currentTime();
    ZNScene* scene = findSceneAtTime(t);
    if (m_followCurrentTime && m_currentScene) {
        if (transportPlaying()) {
            const auto lines = m_currentScene->checkContainsTimeForPlayback(t);
            if (!lines.empty() && m_services.scriptEditController)
                m_services.scriptEditController->scrollScriptOutlineViewToShowItems({lines.begin(), lines.end()});
        } else {
            m_currentScene->checkContainsTime(t);
        }
    }
    if (scene && scene != m_currentScene && m_services.scriptEditController)
        m_services.scriptEditController->selectScriptNode(scene);
}

// ---- Tracks -----------------------------------------------------------------------------------------

ZNMedia* ZNTimelineEditorViewController::findInUseMediaFile() const
{
    ZNProject* project = m_services.document ? m_services.document->project() : nullptr;
    if (!project)
        return nullptr;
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
    if (!cloud || !project || !cloud->isLoggedIn() || project->cloudUUID().value_or(QString()).isEmpty())
        return nullptr;
    return cloud->remoteMediaFileForDocument(*m_services.document);
}

ZNWaveFormData* ZNTimelineEditorViewController::inUseWaveFormData() const
{
    // Speech blocks are found and snapped to on stored waveforms only.
    auto* media = dynamic_cast<ZNMediaFile*>(findInUseMediaFile());
    if (!media)
        return nullptr;
    return media->waveFormDataWithPreferredLanguage(
        ZNLanguage::currentDefaultLanguageInContext(m_services.document->managedObjectContext()));
}

NNTimelineItemList ZNTimelineEditorViewController::remoteWaveformItems(ZNRemoteMediaFile& media)
{
    if (!media.isLoaded()) {
        // After a failure the cloud is asked again only when the log-in or the media changes.
        if (!m_remoteMediaLoading && !m_remoteMediaFailed) {
            m_remoteMediaLoading = true;
            QPointer<ZNTimelineEditorViewController> self(this);
            media.loadInfoForDocument(*m_services.document, [self](bool success) {
                mainQueue().post([self, success] {
                    if (!self)
                        return;
                    self->m_remoteMediaLoading = false;
                    self->m_remoteMediaSelected = success;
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
    openRemoteMedia(media);
    auto* waveform = dynamic_cast<ZNRemoteWaveFormData*>(media.waveformData());
    if (!waveform) {
        m_remoteWaveItem.reset();
        return {};
    }
    waveform->setStartTime(m_services.document->project()->masterStartOffsetTime());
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
    if (m_remoteMediaCache.isCaching() || m_remoteCachingDeclined)
        return;
    QPointer<ZNTimelineEditorViewController> self(this);
    m_remoteMediaCache.cacheMedia(media, m_view ? m_view->window() : nullptr, [self](std::optional<QUrl> local) {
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
    if (m_closing || !m_view)
        return;
    ++m_rebuilds;
    std::vector<ZNTimelineTrackPtr> tracks;
    NNTimelineItemList waveItems;
    ZNMedia* media = findInUseMediaFile();
    if (media && media->isRemoteMedia()) {
        waveItems = remoteWaveformItems(static_cast<ZNRemoteMediaFile&>(*media));
    } else if (ZNWaveFormData* waveform = inUseWaveFormData()) {
        waveItems.push_back(m_items.itemForWaveform(waveform));
        m_remoteMediaSelected = false;
    }
    tracks.push_back(std::make_shared<ZNTimelineTrack>(ZNTimelineTrack::Kind::Waveform, waveItems));
    tracks.push_back(
        std::make_shared<ZNTimelineTrack>(ZNTimelineTrack::Kind::DragSeparator, NNTimelineItemList{}, scene));
    if (scene != m_currentScene)
        removeSelectedWordTimeCodeIndicatorView();
    m_currentScene = scene;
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
    setTracks(std::move(tracks));
}

void ZNTimelineEditorViewController::setTracks(std::vector<ZNTimelineTrackPtr> tracks)
{
    m_tracks = std::move(tracks);
    m_items.keepOnlyAskedFor();
    m_trackToResize = nullptr;
    for (TimelineNode* node : m_view->visibleTrackViews()) {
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
    m_lineItemSelecting = false;
}

void ZNTimelineEditorViewController::scrubToTime(double time)
{
    if (m_services.scriptEditController)
        m_services.scriptEditController->scrubToTime(time);
}

void ZNTimelineEditorViewController::forceReloadTimelines()
{
    m_reloadCall.cancel();
    m_reloadCall.schedule(0, [this] { forceReloadTimelinesInternal(); });
}

void ZNTimelineEditorViewController::forceReloadTimelinesInternal()
{
    if (!isMainTimelineViewVisible() || m_closing)
        return;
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
    if (isMainTimelineViewVisible() && scene != m_currentScene)
        forceReloadTimelineForScene(scene);
}

ZNScene* ZNTimelineEditorViewController::sceneToShow() const
{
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
    if (scene != m_currentScene || m_tracks.empty())
        forceReloadTimelineForScene(scene);
}

void ZNTimelineEditorViewController::forceReloadTimelineForFilmedLine(ZNFilmedLine* line)
{
    ZNSpokenLine* spoken = line ? line->currentlyDefaultSpokenLine() : nullptr;
    if (spoken)
        m_view->reloadTimelineItemWithUniqueKey(spoken->uniqueKey());
    else
        forceReloadTimelines();
}

void ZNTimelineEditorViewController::refreshTimeLineItemViews()
{
    if (m_refreshCall.isPending())
        return;
    m_refreshCall.schedule(0, [this] {
        if (!m_view)
            return;
        for (NNReusableTimelineItemView* item : m_view->allVisibleItemViews())
            if (auto* node = dynamic_cast<TimelineNode*>(item))
                node->setNeedsDisplay();
    });
}

ZNTimelineTrack* ZNTimelineEditorViewController::trackAt(qint64 index) const
{
    return index >= 0 && index < qint64(m_tracks.size()) ? m_tracks[std::size_t(index)].get() : nullptr;
}

std::shared_ptr<ZNWaveFormAudioBlockBackgroundView>
ZNTimelineEditorViewController::audioBlockBackgroundViewForWaveForm(ZNWaveFormData* waveform)
{
    if (!waveform)
        return {};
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
    if (!waveform || !shouldDisplayBackgroundOverlayViews(*m_view).value_or(false))
        return;
    if (!waveform->audioBlockDescriptions().empty() || waveform->waveFormData().isEmpty())
        return;
    auto analyzer = ZNWaveFormVADAnalyzer::analyzerWithWaveForm(waveform);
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
    return NNTimelineItemPtr{};
}

std::optional<qint64> ZNTimelineEditorViewController::trackIndexContainingItemWithKey(NNTimelineView&,
                                                                                      const QString& key)
{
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
    if (track->kind() == ZNTimelineTrack::Kind::Waveform) {
        node = view.dequeTimelineItemViewWithIdentifier(kItemAudios);
        auto wave = std::dynamic_pointer_cast<ZNTimelineItemViewForWaveform>(node);
        if (!wave) {
            wave = std::make_shared<ZNTimelineItemViewForWaveform>();
            wave->setReuseIdentifier(kItemAudios);
            node = wave;
        }
        wave->setWaveformColour(m_waveformColour);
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
        if (!m_justAddedSymbolUUID.isEmpty() && identifier == m_justAddedSymbolUUID) {
            const NNTimelineItemPtr object = track->itemWithUniqueKey(identifier);
            auto* added = object ? static_cast<ZNDetectionSymbolTimelineItem*>(object.get())->symbol() : nullptr;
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
    return setting && setting->audioBlockShowOnTimeline().value_or(false);
}

std::optional<qint64> ZNTimelineEditorViewController::numberOfBackgroundOverlayViews(NNTimelineView&)
{
    return m_services.document && inUseWaveFormData() ? 1 : 0;
}

TimelineNodePtr ZNTimelineEditorViewController::backgroundOverlayViewAtIndex(NNTimelineView&, qint64)
{
    return audioBlockBackgroundViewForWaveForm(inUseWaveFormData());
}

// ---- Heights, resizing, selection ---------------------------------------------------------------------

std::optional<double> ZNTimelineEditorViewController::heightOfTrackAtIndex(NNTimelineView&, qint64 index)
{
    ZNTimelineTrack* track = trackAt(index);
    if (!track)
        return 32.0;
    const ZNCharacter* character = track->character();
    switch (track->kind()) {
    case ZNTimelineTrack::Kind::DetectionEnabledScriptLine:
        if (!character)
            return m_advancedNullCharacterHeight * m_trackHeightMultiplier * 0.75;
        return double(m_advancedCharacterHeight.value(character, float(track->minimumTrackHeight()))) *
               m_trackHeightMultiplier;
    case ZNTimelineTrack::Kind::ScriptLine:
        if (!character)
            return m_nullCharacterHeight;
        return double(m_characterHeight.value(character, float(track->minimumTrackHeight()))) * m_trackHeightMultiplier;
    default:
        return track->preferredTrackHeight();
    }
}

std::optional<bool> ZNTimelineEditorViewController::shouldSelectItemWithUniqueIdentifier(NNTimelineView&,
                                                                                         const QString& key)
{
    for (const auto& track : m_tracks)
        if (track->containsItemWithUniqueKey(key))
            return track->kind() != ZNTimelineTrack::Kind::Waveform && track->canSelectItemWithUniqueKey(key);
    return false;
}

std::optional<bool> ZNTimelineEditorViewController::mouseEntered(NNTimelineView&, const NNTimelineMouseEvent&,
                                                                 QPointF point)
{
    m_view->updateCursorPosition(point);
    TimelineNode* node = m_view->trackViewAtPointInContentView(point);
    auto* track = dynamic_cast<NNReusableTimelineTrackView*>(node);
    const qint64 n = track ? track->trackNumber() : -1;
    if (n > 0 && n < qint64(m_tracks.size()) && trackAt(n)->kind() == ZNTimelineTrack::Kind::DragSeparator &&
        trackAt(n - 1)->kind() != ZNTimelineTrack::Kind::DragSeparator) {
        m_view->setCursor(Qt::SizeVerCursor);
        m_resizeCursorSet = true;
        return true;
    }
    return false;
}

std::optional<bool> ZNTimelineEditorViewController::shouldStartResizingTrackAbove(NNTimelineView&, TimelineNode* node)
{
    auto* track = dynamic_cast<NNReusableTimelineTrackView*>(node);
    const qint64 n = track ? track->trackNumber() : -1;
    if (!(n > 0 && n < qint64(m_tracks.size())) || trackAt(n)->kind() != ZNTimelineTrack::Kind::DragSeparator)
        return false;
    qint64 candidate = n - 1;
    if (trackAt(candidate)->kind() == ZNTimelineTrack::Kind::DetectionSymbol && n - 2 >= 0)
        candidate = n - 2;
    if (trackAt(candidate)->kind() == ZNTimelineTrack::Kind::DragSeparator)
        return false;
    m_trackToResize = trackAt(candidate);
    return true;
}

void ZNTimelineEditorViewController::mouseDragged(NNTimelineView&, const NNTimelineMouseEvent&, QPointF point,
                                                  QSizeF delta)
{
    m_view->updateCursorPosition(point);
    if (m_view->resizingTrack() && m_trackToResize) {
        // From the height on screen: a track rebuilt since the last drag starts at its default
        // height, while its row shows the height remembered for its character.
        const auto index = std::find_if(m_tracks.begin(), m_tracks.end(),
                                        [this](const ZNTimelineTrackPtr& t) { return t.get() == m_trackToResize; });
        const double shown = index == m_tracks.end() ? m_trackToResize->preferredTrackHeight()
                                                     : heightOfTrackAtIndex(*m_view, index - m_tracks.begin())
                                                           .value_or(m_trackToResize->preferredTrackHeight());
        const double wanted = shown + delta.height();
        const ZNCharacter* character = m_trackToResize->character();
        const double minimum = m_trackToResize->minimumTrackHeight();
        // What is remembered is scaled as heightOfTrackAtIndex scales it.
        const double scale = m_trackHeightMultiplier;
        if (m_trackToResize->kind() == ZNTimelineTrack::Kind::DetectionEnabledScriptLine) {
            if (character)
                m_advancedCharacterHeight.insert(character, float(std::max(wanted / scale, minimum)));
            else
                m_advancedNullCharacterHeight = std::max(wanted / (scale * 0.75), minimum);
        } else if (m_trackToResize->kind() == ZNTimelineTrack::Kind::ScriptLine) {
            if (character)
                m_characterHeight.insert(character, float(std::max(wanted / scale, minimum)));
            else
                m_nullCharacterHeight = std::max(wanted, minimum);
        }
        m_trackToResize->setTrackHeight(std::max(wanted, minimum));
        m_view->reloadTimelines();
        m_view->syncCharacterNameView();
        return;
    }
    if (m_scrubEnabled && m_services.scriptEditController && ++m_scrubDraggingCount % m_scrubInterval == 0)
        m_services.scriptEditController->scrubToTime(m_services.transport ? m_services.transport->currentTime()
                                                                          : currentTime());
}

void ZNTimelineEditorViewController::mouseExited(NNTimelineView&, const NNTimelineMouseEvent&, QPointF)
{
    if (!m_trackToResize && m_resizeCursorSet) {
        m_view->unsetCursor();
        m_resizeCursorSet = false;
    }
}

bool ZNTimelineEditorViewController::mouseExitedFrom(NNTimelineView&, NNReusableTimelineItemView* view,
                                                     const NNTimelineMouseEvent&)
{
    if (view && view->answersStatus() && view->status() != 0)
        view->setStatus(0);
    return true;
}

void ZNTimelineEditorViewController::findPrevNextStartTimeFor(ZNFilmedLine* line)
{
    m_prevItemStartTime = -std::numeric_limits<double>::infinity();
    m_nextItemStartTime = std::numeric_limits<double>::infinity();
    if (!line || m_multipleSelection || !line->scene())
        return;
    const std::vector<ZNFilmedLine*> lines = line->scene()->sortedFilmedLine();
    const auto it = std::find(lines.begin(), lines.end(), line);
    if (it == lines.end())
        return;
    if (it != lines.begin())
        m_prevItemStartTime = (*(it - 1))->currentSpokenLineStart().value_or(0.0);
    if (it + 1 != lines.end())
        m_nextItemStartTime = (*(it + 1))->currentSpokenLineStart().value_or(0.0);
}

void ZNTimelineEditorViewController::mouseDown(NNTimelineView&, const NNTimelineMouseEvent&, QPointF)
{
    if (m_topRuler)
        m_topRuler->deselectMarker();
    findPrevNextStartTimeFor(m_shiftingLine);
    if (m_scrubEnabled && m_services.scriptEditController) {
        if (ZNExternalApplicationLink* link = ZNExternalApplicationLink::shared())
            link->setSeekInvokedByZarnel(true);
        m_scrubDraggingCount = 0;
        m_services.scriptEditController->scrubToTime(m_services.transport ? m_services.transport->currentTime()
                                                                          : currentTime());
    }
    // A click elsewhere than on a phonic marker clears their selection.
    if (auto* clicked = dynamic_cast<ZNTimelineItemViewForDetectionSymbol*>(m_view->clickedItemView())) {
        if (ZNDetectionSymbol* symbol = clicked->symbol())
            m_phonicSelection.selected = symbol->uniqueKey();
    } else {
        m_phonicSelection.selected.clear();
        m_phonicSelection.mouseOver.clear();
        m_phonicSelection.highlighted.clear();
        m_focusedSymbolView.reset();
        for (NNReusableTimelineItemView* item : m_view->allVisibleItemViews())
            if (auto* symbolView = dynamic_cast<ZNTimelineItemViewForDetectionSymbol*>(item)) {
                symbolView->setSelected(false);
                symbolView->setNeedsDisplay();
            }
    }
}

void ZNTimelineEditorViewController::mouseUp(NNTimelineView&, const NNTimelineMouseEvent&, QPointF)
{
    ZNScriptEditController* controller = m_services.scriptEditController;
    if (m_multipleSelection) {
        // Every drag of several lines ends with the scene in time order, inside the gesture's
        // undo step.
        if (controller && m_currentScene)
            controller->rearrangeLinesOfScene(m_currentScene);
        m_shouldRearrangeLines = false;
    } else {
        if (m_shouldRearrangeLines && m_shiftingLine) {
            const double start = m_shiftingLine->currentSpokenLineStart().value_or(0.0);
            if ((start < m_prevItemStartTime || start > m_nextItemStartTime) && controller && m_shiftingLine->scene())
                controller->rearrangeLinesOfScene(m_shiftingLine->scene());
        }
        m_shouldRearrangeLines = false;
        if (m_currentScene)
            m_currentScene->checkEndTimeChange();
    }
    // A resize and a scrub end at every mouse-up, several lines selected or not: otherwise the
    // host's locates would stay ignored.
    if (m_trackToResize) {
        m_trackToResize = nullptr;
        m_view->setResizingTrack(false);
        m_view->unsetCursor();
        m_resizeCursorSet = false;
    }
    if (m_scrubEnabled && controller) {
        controller->scrubToTime(m_services.transport ? m_services.transport->currentTime() : currentTime());
        if (ZNExternalApplicationLink* link = ZNExternalApplicationLink::shared())
            link->setSeekInvokedByZarnel(false);
    }
}

void ZNTimelineEditorViewController::mouseDraggedWithSelectedItems(NNTimelineView&, const NNKeySet& keys,
                                                                   const NNTimelineMouseEvent&)
{
    if (keys.isEmpty() || !m_services.document || m_detectionEnabled)
        return;
    ObjectContext* context = m_services.document->managedObjectContext();
    std::vector<ZNFilmedLine*> lines;
    for (const QString& key : keys)
        if (ZNSpokenLine* spoken = ZNSpokenLine::spokenLineWithUUID(key, context))
            if (ZNFilmedLine* line = spoken->filmedLine())
                lines.push_back(line);
    if (lines.empty())
        return;
    std::stable_sort(lines.begin(), lines.end(),
                     [](ZNFilmedLine* a, ZNFilmedLine* b) { return a->startTime() < b->startTime(); });
    ZNSpokenLine* first = lines.front()->currentlyDefaultSpokenLine();
    if (!first)
        return;
    updateSelectedWordTimeCodeIndicatorViewFor(
        first->selectedOrFirstWord(), m_view->visibleItemViewContainingItemWithUniqueItemKey(first->uniqueKey()));
}

void ZNTimelineEditorViewController::selectionDidChange(NNTimelineView& view, const NNKeySet& keys)
{
    if (!view.isDeselectionAllowed() && keys.isEmpty())
        return;
    ZNScriptEditController* controller = m_services.scriptEditController;
    ObjectContext* context = m_services.document ? m_services.document->managedObjectContext() : nullptr;
    if (!context)
        return;
    std::vector<ZNFilmedLine*> lines;
    bool anySpoken = false;
    for (const QString& key : keys) {
        ZNSpokenLine* spoken = ZNSpokenLine::spokenLineWithUUID(key, context);
        if (!spoken)
            continue;
        anySpoken = true;
        ZNFilmedLine* line = spoken->filmedLine();
        if (!line) {
            qCWarning(lcTimeline, "Filmedline is nil?");
            continue;
        }
        if (std::find(lines.begin(), lines.end(), line) == lines.end())
            lines.push_back(line);
    }
    std::stable_sort(lines.begin(), lines.end(), [](ZNFilmedLine* a, ZNFilmedLine* b) {
        return a->currentSpokenLineStart().value_or(0) < b->currentSpokenLineStart().value_or(0);
    });
    if (!anySpoken) {
        std::vector<ZNDetectionSymbol*> symbols;
        for (const QString& key : keys)
            if (ZNDetectionSymbol* symbol = ZNDetectionSymbol::detectionSymbolWithUUID(key, context))
                symbols.push_back(symbol);
        if (!symbols.empty()) {
            m_phonicSelection.highlighted.clear();
            for (ZNDetectionSymbol* symbol : symbols)
                m_phonicSelection.highlighted.insert(symbol->uniqueKey());
            return;
        }
    }
    if (anySpoken && (!m_currentScene || !lines.empty())) {
        if (controller)
            controller->selectScriptNodes({lines.begin(), lines.end()});
        if (lines.size() < 2) {
            m_multipleSelection = false;
            m_shiftingLine = lines.empty() ? nullptr : lines.front();
            findPrevNextStartTimeFor(m_shiftingLine);
            m_lastShiftingLine = nullptr;
        } else {
            m_multipleSelection = true;
            m_shiftingLine = lines.front();
            m_lastShiftingLine = lines.back();
        }
        return;
    }
    if (m_currentScene && controller) {
        controller->setShouldPreventSeekTimeBySelection(true);
        controller->selectScriptNode(m_currentScene);
        controller->setShouldPreventSeekTimeBySelection(false);
    }
    m_multipleSelection = false;
    m_shiftingLine = m_lastShiftingLine = nullptr;
}

void ZNTimelineEditorViewController::scriptSelectionChanged(const Notification& notification)
{
    const auto found = notification.userInfo.constFind(QStringLiteral("selection"));
    if (found == notification.userInfo.constEnd()) {
        selectFilmedLines({});
        return;
    }
    if (!found->canConvert<ObjectList>())
        return;
    std::vector<ZNFilmedLine*> lines;
    for (ManagedObject* object : found->value<ObjectList>())
        if (auto* line = dynamic_cast<ZNFilmedLine*>(object))
            lines.push_back(line);
    if (lines.empty())
        return;
    selectFilmedLines(lines);
    addSceneTimeIndicatorFor(lines.front()->scene());
    ZNFilmedLine* first = lines.front();
    const double t = first->startTime();
    const double d = first->durationTime();
    const double now = m_view->currentTime();
    if (now < t - 0.001 || now > t + d + 0.001) {
        m_view->setCurrentTime(t);
        m_view->updateCurrentIndicatorFrameWithoutNotification();
        seekTransport(t);
    }
}

void ZNTimelineEditorViewController::selectFilmedLines(const std::vector<ZNFilmedLine*>& given)
{
    if (given.empty()) {
        m_view->unselectAll();
        return;
    }
    if (given.front()->scene() != m_currentScene)
        reloadTimelinesOfSceneIfRequired(given.front()->scene());
    std::vector<ZNFilmedLine*> lines = given;
    std::stable_sort(lines.begin(), lines.end(), [](ZNFilmedLine* a, ZNFilmedLine* b) {
        return a->currentSpokenLineStart().value_or(0) < b->currentSpokenLineStart().value_or(0);
    });
    NNKeySet keys;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ZNSpokenLine* spoken = lines[i]->currentlyDefaultSpokenLine();
        if (!spoken || spoken->uniqueKey().isEmpty()) {
            qCWarning(lcTimeline, "No current spoken line???");
            continue;
        }
        keys.insert(spoken->uniqueKey());
        NNReusableTimelineItemView* itemView =
            m_view->visibleItemViewContainingItemWithUniqueItemKey(spoken->uniqueKey());
        spoken->setShouldShowEditingIndicator(i == 0);
        if (i > 0)
            continue;
        if (lines.size() == 1) {
            if (!spoken->selectedWord())
                spoken->selectFirstWord();
            if (!itemView || m_detectionEnabled) {
                m_cachedEditTime = spoken->startTime();
                m_cachedSelectedSpokenLine = spoken;
                seekTransport(spoken->startTime());
                moveCurrentTimeTo(spoken->startTime(), false);
            } else {
                addSelectedWordTimeCodeIndicatorViewFor(spoken->selectedOrFirstWord(), itemView);
            }
            if (!m_view->isSelecting())
                if (auto item = m_items.itemForLine(spoken))
                    m_view->scrollToShowItem(*item, 100, 32);
        } else {
            spoken->selectFirstWord();
            if (itemView && !m_detectionEnabled)
                addSelectedWordTimeCodeIndicatorViewFor(spoken->selectedOrFirstWord(), itemView);
        }
    }
    m_view->unselectAllWithoutCheckChange();
    m_view->selectItemViewsWithUniqueIdentifierSet(keys);
    m_view->reselectItemsWithUniqueKeys(keys);
}

// ---- Shift after time, play head, zoom ----------------------------------------------------------------

void ZNTimelineEditorViewController::startShiftingMultipleItemsAfterTime(NNTimelineView& view, double time, QPointF,
                                                                         TimelineNode*)
{
    m_shiftingMode = true;
    if (view.undoManager())
        view.undoManager()->beginUndoGrouping();
    removeSelectedWordTimeCodeIndicatorView();
    seekTransport(time);
}

void ZNTimelineEditorViewController::shiftingToTime(NNTimelineView&, double time, QPointF, TimelineNode*)
{
    seekTransport(time);
}

void ZNTimelineEditorViewController::endShiftingToTime(NNTimelineView& view, double time, QPointF, TimelineNode*)
{
    if (!m_shiftingMode)
        return; // the group opened at the start is closed once, however the gesture ended
    m_shiftingMode = false;
    if (m_services.scriptEditController && m_currentScene)
        m_services.scriptEditController->rearrangeLinesOfScene(m_currentScene);
    if (m_currentScene)
        m_currentScene->forceUpdateTimeCode();
    if (view.undoManager())
        view.undoManager()->endUndoGrouping();
    seekTransport(time);
    moveCurrentTimeTo(time, true);
}

bool ZNTimelineEditorViewController::transportPlaying() const
{
    return m_services.transport && m_services.transport->isPlaying();
}

void ZNTimelineEditorViewController::seekTransport(double time)
{
    if (m_services.transport)
        m_services.transport->seekToTimeInterval(time, this);
}

void ZNTimelineEditorViewController::moveCurrentTimeTo(double t, bool autoScroll)
{
    if (!m_view)
        return;
    if (transportPlaying()) {
        const bool looping = m_services.isLoopingEnabled && m_services.isLoopingEnabled();
        if (!(looping || t > m_beforePlaybackTime))
            return;
        m_view->setCurrentTime(t);
        m_beforePlaybackTime = t;
        if (!m_maskFollowScene)
            followSceneAndLinesWithoutScrolling();
    } else {
        m_view->setCurrentTime(t);
        if (!m_maskFollowScene)
            followSceneAndLines();
    }
    m_view->updateCurrentIndicatorFrameWithNotification(false, autoScroll && m_scrollToShowCurrentTime,
                                                        m_fixedPlayheadWhileScrolling);
}

void ZNTimelineEditorViewController::timelineZoomIn(double step)
{
    const double max = double(float(m_view->maximumOneSecondInPoints().value_or(3600)));
    m_view->setOneSecondInPoints(std::min(m_view->oneSecondInPoints() + step, max));
}

void ZNTimelineEditorViewController::timelineZoomOut(double step)
{
    const double min = double(float(m_view->minimumOneSecondInPoints().value_or(20)));
    m_view->setOneSecondInPoints(std::max(m_view->oneSecondInPoints() - step, min));
}

void ZNTimelineEditorViewController::resetTrackHeights()
{
    for (const auto& track : m_tracks)
        track->setTrackHeight(track->defaultTrackHeight());
    m_characterHeight.clear();
    m_view->reloadTimelines();
}

void ZNTimelineEditorViewController::reloadCharacterColors()
{
    refreshTimeLineItemViews();
    if (m_view)
        m_view->syncCharacterNameView();
}

void ZNTimelineEditorViewController::characterColourDidChange(ZNCharacter*)
{
    reloadCharacterColors();
}

void ZNTimelineEditorViewController::syncHighPerformancePlaybackUI(bool on)
{
    if (on) {
        if (!m_cover) {
            auto* cover = new QLabel(tr("Playing..."), m_view);
            cover->setAlignment(Qt::AlignCenter);
            cover->setAutoFillBackground(true);
            m_cover = cover;
        }
        m_cover->setGeometry(m_view->rect());
        m_cover->show();
        m_cover->raise();
    } else if (m_cover) {
        m_cover->hide();
    }
    if (m_services.scriptEditController)
        m_services.scriptEditController->syncHighPerformancePlaybackUI(on);
}

// ---- The neighbours' timeline ----------------------------------------------------------------------------

void ZNTimelineEditorViewController::resetSelectedWordTimeIndicator()
{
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
    return m_view ? m_view->currentTime() : 0.0;
}

double ZNTimelineEditorViewController::oneSecondInPoints() const
{
    return m_view ? m_view->oneSecondInPoints() : 0.0;
}

bool ZNTimelineEditorViewController::nextAudioBlockAfter(double time, double* start, double* duration) const
{
    ZNWaveFormData* waveform = inUseWaveFormData();
    if (!waveform)
        return false;
    const auto block = waveform->nextBlockForTime(time - waveform->startTime());
    if (!block)
        return false;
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
    return m_view->contentClipBounds().topLeft();
}

void ZNTimelineEditorViewController::close()
{
    if (m_closing)
        return;
    m_closing = true;
    m_remoteMediaCache.cancel();
    closeRecordingAndNavigation();
    m_selectSymbolViewCall.cancel();
    m_displayMarkersCall.cancel();
    m_reloadCall.cancel();
    m_refreshCall.cancel();
    m_enableAutoScrollCall.cancel();
    if (m_sceneStart)
        m_sceneStart->setScene(nullptr);
    if (m_sceneEnd)
        m_sceneEnd->setScene(nullptr);
    m_sceneStart.reset();
    m_sceneEnd.reset();
    m_cachedSelectedScene = nullptr;
    m_cachedSelectedSpokenLine = nullptr;
    m_observers.clear();
    disconnect(&defaults(), nullptr, this, nullptr);
    m_tracks.clear();
    m_items.clear();
    m_currentScene = nullptr;
    m_shiftingLine = m_lastShiftingLine = nullptr;
    if (m_view) {
        m_view->setDataSource(nullptr);
        m_view->setDelegate(nullptr);
        m_view->setScriptEditController(nullptr);
    }
    // The transport and the script edit controller go back to having no timeline.
    if (m_services.attach)
        m_services.attach(nullptr);
    m_services = {};
}

} // namespace zn
