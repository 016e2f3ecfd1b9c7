#include "DocumentCommands/ZNDocumentCommands.h"

#include "Common/Language/ZNLanguageTemplate.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "DocumentCommands/DocumentCommandsLog.h"
#include "DocumentCommands/ZNActionHash.h"
#include "DocumentCommands/ZNFileCommands.h"
#include "Document/ZNAutoSaveManager.h"
#include "MainWindow/ZNMainWindowDocument.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNScene.h"
#include "Platform/AlertService.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/ObjectGraph/ZNUndoStep.h"
#include "Platform/UserDefaults.h"
#include "Playback/ZNExternalApplicationDocument.h"
#include "Playback/ZNPlaybackNotifications.h"

#include <QAction>
#include <QJsonDocument>
#include <QSaveFile>
#include <QMenu>

#include <cmath>
#include <unordered_map>

namespace zn {

enum class ZNDocumentCommands::Action {
    AddScene,
    SaveDocument,
    AddLine,
    DeleteScene,
    DeleteLine,
    DeleteSelectedNode,
    Copy,
    Cut,
    Paste,
    SelectPrevLine,
    SelectNextLine,
    SelectPreviousScene,
    SelectNextScene,
    SplitScene,
    DoneSelectedLines,
    UndoneSelectedLines,
    SpotLineStart,
    SpotLineEnd,
    ResetWordTimesByWordLength,
    ResetWordTimesEvenly,
    AdvancedPaste,
    GotoTimecode,
    LocateToStart,
    LocateToEnd,
    SplitLine,
    RevertDocument,
    SaveDocumentAs,
    DuplicateDocument,
    BrowseVersions,
    ExportAudioOnly,
    ExportForSyncAnalysis,
    ToggleLooping,
    ShowMarkerNavigator,
    SelectPreviousMarker,
    SelectNextMarker,
    SelectPrevLineOfCharacter,
    SelectNextLineOfCharacter,
    AdjustDurationNotToOverlap,
    AdjustEndTimesToNextStartTimes,
    MergeScenes,
    MergeSelectedLine,
    CloudPushProject,
    AddMarker,
    SplitSceneFromCurrentTime,
    PlayStop,
    PlaySelectedLines,
    PlaybackRate,
    FpsChange,
    ToggleDetailEditor,
    // No row of their own: the object they need decides.
    RequestRecord,
    TimelineZoomIn,
    TimelineZoomOut,
    ResetTrackHeights,
    ExpandAllScenes,
    CollapseAllScenes,
    RemoveUnusedSceneCharacters,
    SingleLineHighlight,
    OverlayMenuItem,
    IncreaseScrollSpeed,
    DecreaseScrollSpeed,
    SaveSnapshot,
    OpenSnapshotDir,
    RemoveSnapshots,
    ToggleHighPerformance,
    ShowRecordingSheet,
    // Decided here, carried out by the shell's own command for the item.
    ExportVideo,
    MergeSubProject,
    MergeOoonaProject,
    StartValidateProject,
    OpenVideoOutputConfiguration,
    // Commands of parts this build does not have: always disabled.
    ResetCloudVersion,
    ResetAllUUIDs,
    ResetAllCloudData,
    ExportLanguageListForCloud,
    ExportJSONFileForCloud,
    ImportAssistant,
    OpenExternalServiceConfig,
    // The debug menu's.
    DebugMidiPlay,
    DebugStreamer,
    // The application items that follow the recording mode.
    PlaybackSubmenu,
    PlaybackRateSubmenu,
};

namespace {

using A = ZNDocumentCommands::Action;

const std::unordered_map<QString, A, ZNActionHash>& actionTable()
{
    static const std::unordered_map<QString, A, ZNActionHash> table = {
        {QStringLiteral("addScene:"), A::AddScene},
        {QStringLiteral("saveDocument:"), A::SaveDocument},
        {QStringLiteral("addLine:"), A::AddLine},
        {QStringLiteral("deleteScene:"), A::DeleteScene},
        {QStringLiteral("deleteLine:"), A::DeleteLine},
        {QStringLiteral("deleteSelectedNode:"), A::DeleteSelectedNode},
        {QStringLiteral("delete:"), A::DeleteSelectedNode},
        {QStringLiteral("copy:"), A::Copy},
        {QStringLiteral("cut:"), A::Cut},
        {QStringLiteral("paste:"), A::Paste},
        {QStringLiteral("selectPrevLine:"), A::SelectPrevLine},
        {QStringLiteral("selectNextLine:"), A::SelectNextLine},
        {QStringLiteral("selectPreviousScene:"), A::SelectPreviousScene},
        {QStringLiteral("selectNextScene:"), A::SelectNextScene},
        {QStringLiteral("splitScene:"), A::SplitScene},
        {QStringLiteral("doneSelectedLines:"), A::DoneSelectedLines},
        {QStringLiteral("undoneSelectedLines:"), A::UndoneSelectedLines},
        {QStringLiteral("spotLineStart:"), A::SpotLineStart},
        {QStringLiteral("spotLineEnd:"), A::SpotLineEnd},
        {QStringLiteral("resetWordTimesByWordLength:"), A::ResetWordTimesByWordLength},
        {QStringLiteral("resetWordTimesEvenly:"), A::ResetWordTimesEvenly},
        {QStringLiteral("advancedPaste:"), A::AdvancedPaste},
        {QStringLiteral("didClickGotoTimecode:"), A::GotoTimecode},
        {QStringLiteral("locateToStart:"), A::LocateToStart},
        {QStringLiteral("locateToEnd:"), A::LocateToEnd},
        {QStringLiteral("splitLine:"), A::SplitLine},
        {QStringLiteral("revertDocumentToSaved:"), A::RevertDocument},
        {QStringLiteral("saveDocumentAs:"), A::SaveDocumentAs},
        {QStringLiteral("duplicateDocument:"), A::DuplicateDocument},
        {QStringLiteral("browseDocumentVersions:"), A::BrowseVersions},
        {QStringLiteral("exportAudioOnly:"), A::ExportAudioOnly},
        {QStringLiteral("exportForSyncAnalysis:"), A::ExportForSyncAnalysis},
        {QStringLiteral("toggleSelectedLinesPlaybackLooping:"), A::ToggleLooping},
        {QStringLiteral("showMarkerNavigator:"), A::ShowMarkerNavigator},
        {QStringLiteral("selectPreviousMarker:"), A::SelectPreviousMarker},
        {QStringLiteral("selectNextMarker:"), A::SelectNextMarker},
        {QStringLiteral("selectPrevLineOfSelectedCharacter:"), A::SelectPrevLineOfCharacter},
        {QStringLiteral("selectNextLineOfSelectedCharacter:"), A::SelectNextLineOfCharacter},
        {QStringLiteral("adjustDurationNotToOverlap:"), A::AdjustDurationNotToOverlap},
        {QStringLiteral("adjustCurrentlySelectedFilmedLineEndTimesToNextStartTimes"),
         A::AdjustEndTimesToNextStartTimes},
        {QStringLiteral("adjustEndTimeToNextStartTime:"), A::AdjustEndTimesToNextStartTimes},
        {QStringLiteral("mergeScenes:"), A::MergeScenes},
        {QStringLiteral("mergeSelectedLine:"), A::MergeSelectedLine},
        {QStringLiteral("cloudPushProject:"), A::CloudPushProject},
        {QStringLiteral("addMarkerFromMainMenu:"), A::AddMarker},
        {QStringLiteral("splitSceneFromCurrentTime:"), A::SplitSceneFromCurrentTime},
        {QStringLiteral("handlePlayStopMenuItem:"), A::PlayStop},
        {QStringLiteral("playSelectedLines:"), A::PlaySelectedLines},
        {QStringLiteral("handlePlaybackRateChange:"), A::PlaybackRate},
        {QStringLiteral("fpsChange23_976To25:"), A::FpsChange},
        {QStringLiteral("toggleScriptDetailEditor:"), A::ToggleDetailEditor},
        {QStringLiteral("requestRecord:"), A::RequestRecord},
        {QStringLiteral("timelineZoomIn:"), A::TimelineZoomIn},
        {QStringLiteral("timelineZoomOut:"), A::TimelineZoomOut},
        {QStringLiteral("timelineResetTrackHeights:"), A::ResetTrackHeights},
        {QStringLiteral("expandAllScenes:"), A::ExpandAllScenes},
        {QStringLiteral("collapseAllScenes:"), A::CollapseAllScenes},
        {QStringLiteral("removeAllUnusedSceneCharacters:"), A::RemoveUnusedSceneCharacters},
        {QStringLiteral("configureForSingleLineHighlightMode:"), A::SingleLineHighlight},
        {QStringLiteral("didClickOverlayMenuItem:"), A::OverlayMenuItem},
        {QStringLiteral("increaseScrollSpeed:"), A::IncreaseScrollSpeed},
        {QStringLiteral("decreaseScrollSpeed:"), A::DecreaseScrollSpeed},
        {QStringLiteral("saveSnapshot"), A::SaveSnapshot},
        {QStringLiteral("openSnapshotDir:"), A::OpenSnapshotDir},
        {QStringLiteral("removeSnapshotsOfProject:"), A::RemoveSnapshots},
        {QStringLiteral("toggleHighPerformanceMode:"), A::ToggleHighPerformance},
        {QStringLiteral("showRecordingSheet:"), A::ShowRecordingSheet},
        {QStringLiteral("exportVideo:"), A::ExportVideo},
        {QStringLiteral("mergeSubProject:"), A::MergeSubProject},
        {QStringLiteral("mergeOoonaProject:"), A::MergeOoonaProject},
        {QStringLiteral("startValidateProject:"), A::StartValidateProject},
        {QStringLiteral("resetCloudVersion:"), A::ResetCloudVersion},
        {QStringLiteral("resetAllUUIDs:"), A::ResetAllUUIDs},
        {QStringLiteral("resetAllCloudData:"), A::ResetAllCloudData},
        {QStringLiteral("exportLanguageListForZarnelCloud:"), A::ExportLanguageListForCloud},
        {QStringLiteral("exportJSONFileForCloud:"), A::ExportJSONFileForCloud},
        {QStringLiteral("didClickImportAssistant:"), A::ImportAssistant},
        {QStringLiteral("openExternalServiceConfigSheet:"), A::OpenExternalServiceConfig},
        {QStringLiteral("openVideoOutputConfiguration:"), A::OpenVideoOutputConfiguration},
        {QStringLiteral("didClickDebugMidiPlay:"), A::DebugMidiPlay},
        {QStringLiteral("didClickDebugStreamer:"), A::DebugStreamer},
        {QString::fromLatin1(kZNPlaybackSubmenuAction), A::PlaybackSubmenu},
        {QString::fromLatin1(kZNPlaybackRateSubmenuAction), A::PlaybackRateSubmenu},
    };
    return table;
}

// The script predicate that alone decides a row.
std::optional<ZNScriptQuery> scriptQueryOf(A action)
{
    using Q = ZNScriptQuery;
    switch (action) {
    case A::AddLine:
        return Q::CanAddLine;
    case A::DeleteScene:
        return Q::CanDeleteScene;
    case A::DeleteLine:
        return Q::CanDeleteLine;
    case A::DeleteSelectedNode:
        return Q::CanDeleteSelectedNodes;
    case A::Copy:
        return Q::CanCopy;
    case A::Cut:
        return Q::CanCut;
    case A::Paste:
        return Q::CanPaste;
    case A::SelectPrevLine:
        return Q::CanSelectPrevLine;
    case A::SelectNextLine:
        return Q::CanSelectNextLine;
    case A::SelectPreviousScene:
        return Q::CanSelectPrevScene;
    case A::SelectNextScene:
        return Q::CanSelectNextScene;
    case A::SplitScene:
        return Q::CanSplitScene;
    case A::DoneSelectedLines:
    case A::UndoneSelectedLines:
    case A::ResetWordTimesByWordLength:
    case A::ResetWordTimesEvenly:
        return Q::OnlyFilmedLinesSelected;
    case A::SpotLineStart:
        return Q::CanSpotLineStart;
    case A::SpotLineEnd:
        return Q::CanSpotLineEnd;
    case A::AdvancedPaste:
        return Q::CanDoAdvancedPaste;
    case A::SplitLine:
        return Q::OnlyOneFilmedLineSelected;
    case A::AdjustDurationNotToOverlap:
    case A::AdjustEndTimesToNextStartTimes:
        return Q::HasCurrentFilmedLine;
    case A::MergeScenes:
        return Q::CanMergeScenes;
    case A::MergeSelectedLine:
        return Q::CanMergeSelectedLine;
    case A::ToggleDetailEditor:
        return Q::OnlyOneItemSelected;
    default:
        return std::nullopt;
    }
}

std::optional<ZNScriptAction> scriptActionOf(A action)
{
    using S = ZNScriptAction;
    switch (action) {
    case A::AddScene:
        return S::AddScene;
    case A::AddLine:
        return S::AddLine;
    case A::DeleteScene:
        return S::DeleteScene;
    case A::DeleteLine:
        return S::DeleteLine;
    case A::DeleteSelectedNode:
        return S::DeleteSelectedNodes;
    case A::Copy:
        return S::Copy;
    case A::Cut:
        return S::Cut;
    case A::Paste:
        return S::Paste;
    case A::SelectPrevLine:
        return S::SelectPrevLine;
    case A::SelectNextLine:
        return S::SelectNextLine;
    case A::SelectPreviousScene:
        return S::SelectPrevScene;
    case A::SelectNextScene:
        return S::SelectNextScene;
    case A::SplitScene:
        return S::SplitScene;
    case A::DoneSelectedLines:
        return S::MarkSelectedLinesDone;
    case A::UndoneSelectedLines:
        return S::MarkSelectedLinesUndone;
    case A::SpotLineStart:
        return S::SpotStart;
    case A::SpotLineEnd:
        return S::SpotEnd;
    case A::ResetWordTimesByWordLength:
        return S::ResetWordTimesByLength;
    case A::ResetWordTimesEvenly:
        return S::ResetWordTimesEvenly;
    case A::AdvancedPaste:
        return S::AdvancedPaste;
    case A::SplitLine:
        return S::SplitLine;
    case A::SelectPrevLineOfCharacter:
        return S::SelectPrevLineOfSelectedCharacter;
    case A::SelectNextLineOfCharacter:
        return S::SelectNextLineOfSelectedCharacter;
    case A::AdjustDurationNotToOverlap:
        return S::AdjustNotToOverlap;
    case A::AdjustEndTimesToNextStartTimes:
        return S::AdjustToNextStarts;
    case A::MergeScenes:
        return S::MergeScenes;
    case A::MergeSelectedLine:
        return S::MergeSelectedLine;
    case A::SplitSceneFromCurrentTime:
        return S::SplitSceneFromCurrentTime;
    case A::ToggleDetailEditor:
        return S::ToggleDetailEditor;
    case A::ExpandAllScenes:
        return S::ExpandAllScenes;
    case A::CollapseAllScenes:
        return S::CollapseAllScenes;
    case A::RemoveUnusedSceneCharacters:
        return S::RemoveAllUnusedSceneCharacters;
    default:
        return std::nullopt;
    }
}

// Actions whose item's own command carries them out: the commands only say whether they may.
bool decidedOnly(A action)
{
    switch (action) {
    case A::SaveDocument:
    case A::SaveDocumentAs:
    case A::ExportVideo:
    case A::ExportAudioOnly:
    case A::ExportForSyncAnalysis:
    case A::MergeSubProject:
    case A::MergeOoonaProject:
    case A::StartValidateProject:
    case A::OpenVideoOutputConfiguration:
        return true;
    default:
        return false;
    }
}

// The overlay menu's tags: the setting each writes, and the value a mode item stores.
struct OverlayTag {
    int tag;
    const char* setting; // null: the line-progress user default
    qint64 value; // -1: a flag to flip
};

constexpr OverlayTag kOverlayTags[] = {
    {1001, "videoShowScrollLines", -1},
    {1002, "videoShowWaveForm", -1},
    {1003, "videoShowTimeCode", -1},
    {1004, "videoShowRuler", -1},
    {1005, "videoRecordIndicatorShow", -1},
    {1011, "videoLinePreviewMode", 0},
    {1012, "videoLinePreviewMode", 1},
    {1013, "videoLinePreviewMode", 2},
    {1021, "videoCountdownMode", 0},
    {1022, "videoCountdownMode", 1},
    {1023, "videoCountdownMode", 2},
    {1031, "videoStreamerLineMode", 0},
    {1032, "videoStreamerLineMode", 1},
    {1033, "videoStreamerLineMode", 2},
    {1034, "videoStreamerLineMode", 3},
    {1041, "videoProgressLineMode", 0},
    {1042, "videoProgressLineMode", 1},
    {1043, "videoProgressLineMode", 2},
    {1051, "videoTelepromptLineMode", 0},
    {1052, "videoTelepromptLineMode", 1},
    {1053, "videoTelepromptLineMode", 2},
    {1061, "videoMaskShowUpperPictureMask", -1},
    {1062, "videoMaskShowLowerPictureMask", -1},
    {1071, "videoMaskLineMode", 0},
    {1072, "videoMaskLineMode", 1},
    {1073, "videoMaskLineMode", 2},
    {1081, nullptr, 0},
    {1082, nullptr, 1},
    {1083, nullptr, 2},
};

const OverlayTag* overlayTag(int tag)
{
    for (const OverlayTag& row : kOverlayTags)
        if (row.tag == tag)
            return &row;
    return nullptr;
}

// A row's setting name as text, made once: the menus ask for every mark at each validation.
const QString& settingKeyOf(const OverlayTag& row)
{
    static const std::vector<QString> keys = [] {
        std::vector<QString> made;
        for (const OverlayTag& r : kOverlayTags)
            made.push_back(r.setting ? QString::fromLatin1(r.setting) : QString());
        return made;
    }();
    return keys[std::size_t(&row - kOverlayTags)];
}

const QString kProgressShowOptionKey = QStringLiteral("zn_playback_progress_show_option");
const QString kHigherZoomAllowedKey = QStringLiteral("timeline_higher_zoom_allowed");

ZNCommandValidation enabledIf(bool enabled)
{
    ZNCommandValidation v;
    v.enabled = enabled;
    return v;
}

// What Edit ▸ Undo says after a command that changes the project itself; empty for the others.
QString undoStepName(ZNDocumentCommands::Action action)
{
    switch (action) {
    case A::FpsChange:
        return QObject::tr("Convert Line Times");
    case A::OverlayMenuItem:
        return QObject::tr("Overlays");
    case A::IncreaseScrollSpeed:
        return QObject::tr("Faster Scrolling Text");
    case A::DecreaseScrollSpeed:
        return QObject::tr("Slower Scrolling Text");
    case A::SingleLineHighlight:
        return QObject::tr("Single Line Highlight Preset");
    default:
        return {};
    }
}

} // namespace

ZNDocumentCommands::ZNDocumentCommands(std::unique_ptr<ZNCommandDocument> document, UserDefaults* defaults,
                                       QObject* parent, std::unique_ptr<ZNFileCommands> files)
    : QObject(parent), m_document(std::move(document)), m_defaults(defaults ? defaults : &UserDefaults::standard()),
      m_files(std::move(files))
{
    connect(m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == kProgressShowOptionKey)
            m_progressShowOption.reset();
    });
}

ZNDocumentCommands::~ZNDocumentCommands()
{
    // The rate belongs to the shared clock: a closed document leaves it at 1.
    if (m_rateIndex != 1)
        m_document->setPlaybackRate(1.0f);
}

bool ZNDocumentCommands::handles(const QString& action) const
{
    return actionTable().count(action) != 0 || (m_files && m_files->handles(action));
}

bool ZNDocumentCommands::importTextFileFromURL(const QString& path)
{
    if (!m_files)
        return false;
    m_files->importTextFileFromURL(path);
    return true;
}

bool ZNDocumentCommands::carriesOut(const QString& action) const
{
    const auto found = actionTable().find(action);
    if (found == actionTable().end())
        return m_files && m_files->handles(action);
    return !decidedOnly(found->second);
}

ZNCommandValidation ZNDocumentCommands::validate(const QString& action, int tag)
{
    const auto found = actionTable().find(action);
    if (found == actionTable().end())
        return m_files ? m_files->validate(action) : ZNCommandValidation{};
    return validateAction(found->second, tag);
}

namespace {

// Keys from here on are the file commands' own, offset by this.
constexpr int kFileKeyBase = 1 << 16;
// What keys are valid for: a set with file commands and one without.
constexpr char kKeysWithFiles = 'f';
constexpr char kKeysWithoutFiles = 'n';

} // namespace

ZNCommandKey ZNDocumentCommands::commandKey(const QString& action) const
{
    ZNCommandKey key;
    const auto found = actionTable().find(action);
    if (found != actionTable().end()) {
        key.index = int(found->second);
        key.carriesOut = !decidedOnly(found->second);
    } else if (const int file = m_files ? ZNFileCommands::keyOf(action) : -1; file >= 0) {
        key.index = kFileKeyBase + file;
    }
    return key;
}

const void* ZNDocumentCommands::keyTable() const
{
    return m_files ? &kKeysWithFiles : &kKeysWithoutFiles;
}

ZNCommandValidation ZNDocumentCommands::validate(ZNCommandKey key, int tag)
{
    if (key.index >= kFileKeyBase)
        return m_files ? m_files->validate(key.index - kFileKeyBase) : ZNCommandValidation{};
    if (key.index < 0)
        return {};
    return validateAction(Action(key.index), tag);
}

QString ZNDocumentCommands::currentTimeCodeText()
{
    ZNCommandTransport* transport = m_document->transport();
    const double time = transport ? transport->currentTime() : 0.0;
    if (!m_timeCodeText || m_timeCodeText->first != time)
        m_timeCodeText = std::pair{time, m_document->timeCodeText(time)};
    return m_timeCodeText->second;
}

ZNCommandValidation ZNDocumentCommands::validateAction(Action action, int tag)
{
    ZNCommandTransport* transport = m_document->transport();
    ZNCommandScript* script = m_document->script();
    ZNCommandTimeline* timeline = m_document->timeline();
    const bool playing = transport && transport->isPlaying();

    if (const std::optional<ZNScriptAction> scriptAction = scriptActionOf(action)) {
        if (!script || !script->supports(*scriptAction))
            return enabledIf(false);
    }
    if (const std::optional<ZNScriptQuery> query = scriptQueryOf(action))
        return enabledIf(script && script->test(*query, nullptr));

    switch (action) {
    case A::AddScene:
        return enabledIf(script != nullptr);
    case A::SaveDocument:
        return enabledIf(!m_document->isSaving());
    case A::GotoTimecode:
    case A::LocateToStart:
    case A::LocateToEnd:
        return enabledIf(transport && !playing);
    case A::RevertDocument:
    case A::SaveDocumentAs:
    case A::DuplicateDocument:
    case A::BrowseVersions:
        return enabledIf(!playing);
    // The movie and its sound come from the media in use.
    case A::ExportAudioOnly:
        return enabledIf(m_document->hasMediaInUse() && !m_document->usingRemoteMediaFile());
    case A::ExportVideo:
        return enabledIf(m_document->hasMediaInUse());
    case A::ExportForSyncAnalysis:
        return enabledIf(m_document->project() && !m_document->usingRemoteMediaFile());
    case A::MergeSubProject:
    case A::MergeOoonaProject:
    case A::StartValidateProject:
    case A::OpenVideoOutputConfiguration:
        return enabledIf(m_document->project() != nullptr);
    case A::ToggleLooping: {
        ZNCommandValidation v = enabledIf(transport && !m_localRecordingMode);
        if (!transport || !transport->canConfigureLoop()) {
            setLoopEnabled(false);
            v.checked = false;
        } else {
            v.checked = m_loopEnabled;
        }
        return v;
    }
    case A::ShowMarkerNavigator: {
        ZNCommandValidation v = enabledIf(timeline != nullptr);
        v.checked = timeline && timeline->markerNavigatorVisible();
        return v;
    }
    case A::SelectPreviousMarker:
        return enabledIf(transport && timeline && timeline->previousMarkerTime(transport->currentTime()));
    case A::SelectNextMarker:
        return enabledIf(transport && timeline && timeline->nextMarkerTime(transport->currentTime()));
    case A::SelectPrevLineOfCharacter:
    case A::SelectNextLineOfCharacter: {
        QString title;
        const bool can = script && script->test(action == A::SelectPrevLineOfCharacter
                                                    ? ZNScriptQuery::CanSelectPrevLineOfSelectedCharacter
                                                    : ZNScriptQuery::CanSelectNextLineOfSelectedCharacter,
                                                &title);
        ZNCommandValidation v = enabledIf(can);
        if (!title.isEmpty())
            v.title = title;
        return v;
    }
    case A::CloudPushProject: {
        ZNCommandCloud* cloud = m_document->cloud();
        ZNProject* project = m_document->project();
        const bool uploaded = project && !project->cloudUUID().value_or(QString()).isEmpty();
        ZNCommandValidation v = enabledIf(cloud && cloud->loggedIn());
        v.title = uploaded ? tr("Sync project...") : tr("Upload project...");
        return v;
    }
    case A::AddMarker: {
        ZNCommandValidation v = enabledIf(transport && timeline);
        v.title = tr("Add marker at %1").arg(currentTimeCodeText());
        return v;
    }
    case A::SplitSceneFromCurrentTime: {
        const QString text = currentTimeCodeText();
        const bool can = script && script->test(ZNScriptQuery::CanSplitSceneFromCurrentTime, nullptr);
        ZNCommandValidation v = enabledIf(can);
        v.title = can ? tr("Split scene from %1").arg(text) : tr("Can't split scene here");
        return v;
    }
    case A::PlaybackSubmenu: {
        ZNCommandValidation v = enabledIf(true);
        v.title = m_localRecordingMode ? tr("Record") : tr("Playback");
        return v;
    }
    case A::PlaybackRateSubmenu:
        return enabledIf(transport && !m_localRecordingMode);
    case A::PlayStop: {
        ZNCommandValidation v = enabledIf(transport && m_document->canStartPlayback());
        v.title = m_localRecordingMode ? tr("Record selected line(s)/Stop") : tr("Play/Stop");
        return v;
    }
    case A::PlaySelectedLines: {
        ZNCommandValidation v =
            enabledIf(transport && script && script->test(ZNScriptQuery::OnlyFilmedLinesSelected, nullptr));
        v.title = m_localRecordingMode ? tr("Record from selected line/Stop") : tr("Play selected line(s)");
        return v;
    }
    case A::PlaybackRate: {
        ZNCommandValidation v = enabledIf(transport && !m_localRecordingMode);
        v.checked = tag == m_rateIndex;
        return v;
    }
    case A::FpsChange: {
        const float rate = m_document->frameRate();
        ZNCommandValidation v = enabledIf(m_document->project() && rate == 25.0f);
        v.hidden = !v.enabled;
        return v;
    }
    case A::RequestRecord:
        return enabledIf(transport && script && script->test(ZNScriptQuery::OnlyFilmedLinesSelected, nullptr));
    case A::TimelineZoomIn:
    case A::TimelineZoomOut:
    case A::ResetTrackHeights:
        return enabledIf(timeline != nullptr);
    case A::ExpandAllScenes:
    case A::CollapseAllScenes:
    case A::RemoveUnusedSceneCharacters:
        return enabledIf(script != nullptr);
    case A::SingleLineHighlight:
    case A::IncreaseScrollSpeed:
    case A::DecreaseScrollSpeed:
        return enabledIf(m_document->project() && m_document->project()->currentSetting());
    case A::OverlayMenuItem: {
        ZNCommandValidation v = enabledIf(m_document->project() && m_document->project()->currentSetting());
        v.checked = overlayMark(tag).value_or(false);
        return v;
    }
    case A::SaveSnapshot:
    case A::OpenSnapshotDir:
    case A::RemoveSnapshots:
        return enabledIf(m_document->snapshots() != nullptr);
    case A::DebugMidiPlay:
    case A::DebugStreamer:
        return enabledIf(m_document->hostCommands() != nullptr);
    case A::ExportLanguageListForCloud:
        return enabledIf(true);
    case A::ShowRecordingSheet:
        return enabledIf(m_document->project() && m_document->canShowRecordingSheet());
    case A::OpenExternalServiceConfig:
        return enabledIf(m_document->canShowExternalServiceConfig());
    case A::ImportAssistant:
        return enabledIf(m_document->project() && m_document->canShowImportAssistant());
    case A::ToggleHighPerformance: {
        ZNCommandValidation v = enabledIf(true);
        v.checked = m_document->isHighPerformanceModeEnabled();
        return v;
    }
    case A::ResetCloudVersion:
    case A::ResetAllUUIDs:
    case A::ResetAllCloudData:
    case A::ExportJSONFileForCloud:
        return enabledIf(m_document->project() && m_document->cloud());
    default:
        return enabledIf(false);
    }
}

bool ZNDocumentCommands::perform(const QString& action, int tag, QAction* sender)
{
    const auto found = actionTable().find(action);
    if (found == actionTable().end())
        return m_files && m_files->perform(action);
    if (decidedOnly(found->second))
        return false;
    performAction(found->second, tag, sender);
    return true;
}

void ZNDocumentCommands::performAction(Action action, int tag, QAction* sender)
{
    ZNCommandTransport* transport = m_document->transport();
    ZNCommandScript* script = m_document->script();
    ZNCommandTimeline* timeline = m_document->timeline();
    if (action == A::PlayStop) {
        handlePlayStop(sender);
        return;
    }
    if (action == A::PlaySelectedLines || action == A::RequestRecord) {
        if (!script)
            return;
        const bool record = action == A::RequestRecord;
        if (m_localRecordingMode)
            script->playSelectionForLocalRecording(true, record, false, -1.0);
        else
            script->playSelectedLine(record);
        return;
    }
    if (const std::optional<ZNScriptAction> scriptAction = scriptActionOf(action)) {
        if (script)
            script->perform(*scriptAction);
        return;
    }
    const QString stepName = undoStepName(action);
    std::optional<ZNUndoStep> step;
    if (!stepName.isEmpty())
        step.emplace(m_document->context(), stepName, ZNUndoStep::Naming::KeepInnerName);
    switch (action) {
    case A::GotoTimecode:
        m_document->focusTimeCodeEntry();
        break;
    case A::LocateToStart:
        if (transport)
            transport->seekToBegin();
        break;
    case A::LocateToEnd:
        if (transport)
            transport->seekToEnd();
        break;
    case A::ToggleLooping:
        setLoopEnabled(!m_loopEnabled);
        break;
    case A::ShowMarkerNavigator:
        if (timeline)
            timeline->setMarkerNavigatorVisible(!timeline->markerNavigatorVisible());
        break;
    case A::SelectPreviousMarker:
    case A::SelectNextMarker:
        if (transport && timeline) {
            const double now = transport->currentTime();
            const std::optional<double> marker =
                action == A::SelectPreviousMarker ? timeline->previousMarkerTime(now) : timeline->nextMarkerTime(now);
            if (marker)
                transport->seekToTime(*marker, m_document->notificationSender());
        }
        break;
    case A::AddMarker:
        if (transport && timeline) {
            qCInfo(lcDocumentCommands, "Try to add marker at %f", transport->currentTime());
            timeline->addMarkerAt(transport->currentTime());
        }
        break;
    case A::PlaybackRate:
        updatePlaybackRate(tag);
        break;
    case A::FpsChange:
        convertFrameRate23_976To25();
        break;
    case A::TimelineZoomIn:
        timelineZoomIn();
        break;
    case A::TimelineZoomOut:
        timelineZoomOut();
        break;
    case A::ResetTrackHeights:
        if (timeline)
            timeline->resetTrackHeights();
        break;
    case A::OverlayMenuItem:
        didClickOverlayMenuItem(tag);
        break;
    case A::IncreaseScrollSpeed:
    case A::DecreaseScrollSpeed:
        if (ZNProjectSetting* setting = m_document->project() ? m_document->project()->currentSetting() : nullptr) {
            if (action == A::IncreaseScrollSpeed)
                setting->increaseScrollSpeed();
            else
                setting->decreaseScrollSpeed();
        }
        break;
    case A::SingleLineHighlight:
        if (ZNProjectSetting* setting = m_document->project() ? m_document->project()->currentSetting() : nullptr) {
            qCInfo(lcDocumentCommands, "Configure for single line highlight mode...");
            m_defaults->setBool(QStringLiteral("zn_use_crossing_streamer"), true);
            m_defaults->setInteger(kProgressShowOptionKey, 1);
            setting->setVideoStreamerLineMode(1);
            setting->setVideoStreamerColorMode(1);
            setting->setVideoStreamerColorAsSystemColor(Qt::white);
            setting->setVideoMaskShowLowerPictureMask(false);
            setting->setVideoMaskShowUpperPictureMask(false);
            setting->setVideoMaskLineMode(1);
            setting->setVideoMaskColorMode(1);
            setting->setVideoMaskColorAsSystemColor(Qt::black);
            setting->setVideoMaskTransparency(0.0);
            setting->setVideoMaskPreroll(0.0);
        }
        break;
    case A::SaveSnapshot:
        if (ZNAutoSaveManager* snapshots = m_document->snapshots(); snapshots && snapshots->isEnabled()) {
            if (ObjectContext* context = m_document->context())
                context->processPendingChanges();
            snapshots->saveSnapshotWithName(QString());
        }
        break;
    case A::OpenSnapshotDir:
        if (ZNAutoSaveManager* snapshots = m_document->snapshots(); snapshots && !snapshots->snapshotPath().isEmpty())
            m_document->revealInFileManager(snapshots->snapshotPath());
        break;
    case A::RemoveSnapshots:
        doRemoveSnapshotsWithAlertSheetOn(m_document->window());
        break;
    case A::ToggleHighPerformance:
        toggleHighPerformanceMode();
        break;
    case A::ExportLanguageListForCloud:
        exportLanguageListForCloud();
        break;
    case A::ResetCloudVersion:
        resetCloudData(QStringLiteral("Before_Reset_Cloud_Sync_Data"),
                       "Resetting cloud related data from local data...", "Reset cloud related data from local data.",
                       true, false);
        break;
    case A::ResetAllUUIDs:
        resetCloudData(QStringLiteral("Before_Reset_UUIDs"), "Reallocating UUIDs...", "Reallocated UUIDs.", false,
                       true);
        break;
    case A::ResetAllCloudData:
        resetCloudData(QStringLiteral("Before_Reset_Cloud_Related_Data"), "Resetting all cloud related data...",
                       "Reset all cloud data.", true, true);
        break;
    case A::ExportJSONFileForCloud:
        exportJSONFileForCloud();
        break;
    case A::CloudPushProject:
        if (ZNCommandCloud* cloud = m_document->cloud(); cloud && m_document->project()) {
            m_document->saveSnapshotWithName(QStringLiteral("Before_Cloud_Sync"));
            cloud->startSync(*m_document->project());
        }
        break;
    case A::ShowRecordingSheet:
        m_document->showRecordingSheet();
        break;
    case A::OpenExternalServiceConfig:
        m_document->showExternalServiceConfigSheet();
        break;
    case A::ImportAssistant:
        m_document->showImportAssistant();
        break;
    case A::DebugMidiPlay:
    case A::DebugStreamer:
        if (ZNExternalApplicationDocument* host = m_document->hostCommands()) {
            if (action == A::DebugMidiPlay)
                host->handleMIDIStartCommand();
            else
                host->handleMIDITriggerStreamerCommand();
        }
        break;
    default:
        break;
    }
}

void ZNDocumentCommands::menuNeedsUpdate(QMenu* menu)
{
    if (!menu)
        return;
    for (QAction* item : menu->actions()) {
        if (item->property(kZNMenuActionProperty).toString() != QLatin1String("didClickOverlayMenuItem:"))
            continue;
        if (const std::optional<bool> mark = overlayMark(item->property(kZNMenuTagProperty).toInt()))
            item->setChecked(*mark);
    }
}

void ZNDocumentCommands::post(const char* name, const QVariantMap& info) const
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(name), m_document->notificationSender(), info);
}

void ZNDocumentCommands::setLoopEnabled(bool on)
{
    if (on == m_loopEnabled)
        return;
    m_loopEnabled = on;
    post(kZNTimelinePlayeControllerDidChangeLoopingNotification, {{QStringLiteral("loop"), on}});
    emit loopingChanged(on);
}

void ZNDocumentCommands::setLocalRecordingMode(bool on)
{
    m_localRecordingMode = on;
    post(ZNProjectSetting::groupNotificationName(0));
}

float ZNDocumentCommands::rateForIndex(int index)
{
    switch (index) {
    case 0:
        return 0.5f;
    case 2:
        return 1.5f;
    case 3:
        return 2.0f;
    default:
        return 1.0f;
    }
}

void ZNDocumentCommands::updatePlaybackRate(int index)
{
    m_rateIndex = index >= 0 && index <= 3 ? index : 1;
    m_document->setPlaybackRate(rateForIndex(index));
}

void ZNDocumentCommands::handlePlayStop(QAction* sender)
{
    ZNCommandTransport* transport = m_document->transport();
    ZNCommandScript* script = m_document->script();
    if (!transport)
        return;
    if (m_localRecordingMode) {
        // A take being recorded stops; otherwise the selection is recorded.
        if (transport->isPlaying())
            transport->stop();
        else if (script)
            script->playSelectionForLocalRecording(true, true, false, -1.0);
        return;
    }
    const bool wasPlaying = transport->isPlaying();
    togglePlayerPlaybackStatus();
    if (sender)
        sender->setText(wasPlaying ? tr("Play") : tr("Stop"));
}

void ZNDocumentCommands::togglePlayerPlaybackStatus()
{
    ZNCommandTransport* transport = m_document->transport();
    if (!transport)
        return;
    ZNCommandTimeline* timeline = m_document->timeline();
    if (transport->isPlaying()) {
        if (ZNExternalApplicationLink* link = ZNExternalApplicationLink::shared())
            link->setStopInvokedByZarnel(true); // the stop is this program's own
        transport->stop();
        if (timeline)
            timeline->setPlaying(false);
        return;
    }
    if (m_loopEnabled) {
        if (ZNCommandScript* script = m_document->script())
            script->playSelectedLine(false);
        return;
    }
    transport->play();
    if (timeline)
        timeline->setPlaying(true);
}

bool ZNDocumentCommands::higherZoomAllowed() const
{
    return m_defaults->boolForKey(kHigherZoomAllowedKey);
}

double ZNDocumentCommands::zoomStep(double z, bool higherZoomAllowed, bool zoomIn)
{
    if (!higherZoomAllowed)
        return 20.0;
    if (z <= 1.0)
        return 0.05;
    if (z - 5.0 < 1.0)
        return zoomIn ? 5.0 : z - 1.0;
    return 5.0;
}

void ZNDocumentCommands::timelineZoomIn()
{
    ZNCommandTimeline* timeline = m_document->timeline();
    if (!timeline)
        return;
    qCInfo(lcDocumentCommands, "Zoom in...");
    const double z = timeline->oneSecondInPoints();
    timeline->setOneSecondInPoints(
        std::min(z + zoomStep(z, higherZoomAllowed(), true), timeline->maximumOneSecondInPoints()));
}

void ZNDocumentCommands::timelineZoomOut()
{
    ZNCommandTimeline* timeline = m_document->timeline();
    if (!timeline)
        return;
    qCInfo(lcDocumentCommands, "Zoom out...");
    const double z = timeline->oneSecondInPoints();
    timeline->setOneSecondInPoints(
        std::max(z - zoomStep(z, higherZoomAllowed(), false), timeline->minimumOneSecondInPoints()));
}

std::optional<bool> ZNDocumentCommands::overlayMark(int tag) const
{
    const OverlayTag* row = overlayTag(tag);
    if (!row)
        return std::nullopt;
    if (!row->setting) {
        if (!m_progressShowOption)
            m_progressShowOption = m_defaults->integerForKey(kProgressShowOptionKey);
        return *m_progressShowOption == row->value;
    }
    ZNProjectSetting* setting = m_document->project() ? m_document->project()->currentSetting() : nullptr;
    if (!setting)
        return false;
    // The menus ask for every mark at each validation; the setting seldom changes between.
    if (m_marksOf != setting || !setting->stillHasValues(m_marksHeld)) {
        m_marksOf = setting;
        m_marksHeld = setting->holdValues();
        m_marks.assign(std::size(kOverlayTags), -1);
    }
    qint8& mark = m_marks[std::size_t(row - kOverlayTags)];
    if (mark < 0) {
        const QVariant value = setting->value(settingKeyOf(*row));
        mark = row->value < 0 ? value.toBool() : value.isValid() && value.toLongLong() == row->value;
    }
    return mark != 0;
}

void ZNDocumentCommands::didClickOverlayMenuItem(int tag)
{
    const OverlayTag* row = overlayTag(tag);
    if (!row)
        return;
    if (!row->setting) {
        m_defaults->setInteger(kProgressShowOptionKey, row->value);
        return;
    }
    ZNProjectSetting* setting = m_document->project() ? m_document->project()->currentSetting() : nullptr;
    if (!setting)
        return;
    switch (tag) {
    case 1001:
        setting->toggleVideoScrollingTextDisplay();
        return;
    case 1002:
        setting->toggleVideoWaveFormDisplay();
        return;
    case 1003:
        setting->toggleVideoTimeCodeDisplay();
        return;
    case 1004:
        setting->toggleVideoRulerDisplay();
        return;
    case 1005:
        setting->toggleVideoRecordIndicatorDisplay();
        return;
    default:
        break;
    }
    const QString& key = settingKeyOf(*row);
    if (row->value < 0)
        setting->setValue(key, !setting->value(key).toBool());
    else
        setting->setValue(key, row->value);
}

SavePanelRequest ZNDocumentCommands::savePanelBesideProject(const QString& title, const QString& name,
                                                            const QString& filter) const
{
    SavePanelRequest request;
    request.title = title;
    request.suggestedName = name;
    request.directory = panelFolderOf(m_document->filePath());
    request.nameFilters = {filter};
    return request;
}

void ZNDocumentCommands::exportLanguageListForCloud()
{
    const SavePanelRequest request = savePanelBesideProject(
        tr("Export Language List"), QStringLiteral("zn_language_list.csv"), tr("CSV files (*.csv)"));
    QPointer<ZNDocumentCommands> guard(this);
    FileDialogService::instance().save(request, m_document->window(), [guard](const QString& path) {
        if (!guard || path.isEmpty())
            return;
        ZNError error;
        const bool written = ZNLanguageTemplate::exportLanguageListForZarnelCloud(
            path, &ZNLanguage::shouldUseDelimiterByDefaultForLanguageCode,
            [guard](const QString& file) {
                if (guard)
                    guard->m_document->revealInFileManager(file);
            },
            &error);
        if (!written)
            AlertService::instance().ask({tr("The language list could not be exported."),
                                          error.message,
                                          {tr("Close")},
                                          AlertRequest::Style::Critical},
                                         guard->m_document->window(), {});
    });
}

void ZNDocumentCommands::resetCloudData(const QString& snapshot, const char* starting, const char* done,
                                        bool information, bool identifiers)
{
    ZNCommandCloud* cloud = m_document->cloud();
    ZNProject* project = m_document->project();
    if (!cloud || !project)
        return;
    m_document->saveSnapshotWithName(snapshot);
    qCInfo(lcDocumentCommands, "%s", starting);
    cloud->resetCloudData(*project, information, identifiers);
    qCInfo(lcDocumentCommands, "%s", done);
}

void ZNDocumentCommands::exportJSONFileForCloud()
{
    ZNCommandCloud* cloud = m_document->cloud();
    ZNProject* project = m_document->project();
    if (!cloud || !project)
        return;
    const QByteArray json =
        QJsonDocument::fromVariant(cloud->uploadDictionary(*project)).toJson(QJsonDocument::Indented);
    qCDebug(lcDocumentCommands).noquote() << QString::fromUtf8(json);
    const SavePanelRequest request = savePanelBesideProject(tr("Export JSON File for Cloud"),
                                                            QStringLiteral("pushed.json"), tr("JSON files (*.json)"));
    QPointer<ZNDocumentCommands> guard(this);
    FileDialogService::instance().save(request, m_document->window(), [guard, json](const QString& path) {
        if (!guard || path.isEmpty())
            return;
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly) && file.write(json) == json.size() && file.commit())
            return;
        AlertService::instance().ask({tr("The JSON file could not be written."),
                                      tr("%1: %2. Choose another folder and try again.").arg(path, file.errorString()),
                                      {tr("Close")},
                                      AlertRequest::Style::Critical},
                                     guard->m_document->window(), {});
    });
}

void ZNDocumentCommands::toggleHighPerformanceMode()
{
    const bool on = !m_document->isHighPerformanceModeEnabled();
    m_document->setHighPerformanceModeEnabled(on);
    post(kZNHighPerformanceModeDidChangeNotification, {{QStringLiteral("high_perfomance_mode"), on}});
}

void ZNDocumentCommands::doRemoveSnapshotsWithAlertSheetOn(QWidget* window)
{
    AlertRequest request;
    request.title = tr("Delete snapshots");
    request.message = tr("Do you really want to delete all the snapshots for the current project?");
    request.buttons = {tr("Cancel"), tr("Delete")};
    QPointer<ZNDocumentCommands> guard(this);
    AlertService::instance().ask(request, window, [guard](AlertResponse response) {
        if (!guard || response.button != 1)
            return;
        if (ZNAutoSaveManager* snapshots = guard->m_document->snapshots())
            snapshots->removeAllSnapshotsOfCurrentProject();
    });
}

void ZNDocumentCommands::convertFrameRate23_976To25()
{
    ZNProject* project = m_document->project();
    ObjectContext* context = m_document->context();
    if (!project || !context)
        return;
    qCInfo(lcDocumentCommands, "Change framerate from 23.976 to 25...");
    const ZNTimeCodeOption target(25.0f, false);
    // The frame numbers the line's texts show, read as 23.976 fps texts are: 24 frames to each
    // timecode second. A text in feet and frames or before zero (a minus sign) has none to keep.
    const std::shared_ptr<ZNTimeCodeOption> shown = project->timeCodeOption();
    const bool feet = shown->asFeetAndFrames();
    constexpr std::int64_t kSourceFramesPerSecond = 24;
    auto frameOf = [&](double time) -> std::optional<std::int64_t> {
        if (feet)
            return std::nullopt;
        const ZNTimeCodeComponentsOfTime c = shown->convertTimeToGetTimecode(time);
        if (c.negative)
            return std::nullopt;
        return ((c.hours * 60 + c.minutes) * 60 + c.seconds) * kSourceFramesPerSecond + c.frames;
    };
    UndoManager* undo = context->undoManager();
    if (undo)
        undo->beginUndoGrouping();
    int skipped = 0;
    // Each line's new times follow from its own alone, so the lines are taken as stored: sorting
    // them into script order would read every line once more before moving any.
    for (ZNScene* scene : project->allScenes()) {
        // A copy, in case a move reorders the scene's own list.
        const std::vector<ManagedObject*> members = scene->members(ZNScriptNode::Child);
        for (ManagedObject* member : members) {
            auto* line = dynamic_cast<ZNFilmedLine*>(member);
            const ZNSpokenLine* spoken = line ? line->currentlyDefaultSpokenLine() : nullptr;
            if (!spoken)
                continue;
            const double start = spoken->startTime();
            const std::optional<std::int64_t> ns = frameOf(start);
            const std::optional<std::int64_t> ne = frameOf(start + spoken->durationTime());
            if (!ns || !ne) {
                ++skipped;
                continue;
            }
            const double s = target.timeFromNumberOfFrames(*ns);
            const double e = target.timeFromNumberOfFrames(*ne);
            line->setStartTime(s);
            line->setDurationTime(e - s);
        }
    }
    if (skipped > 0)
        qCWarning(lcDocumentCommands, "%d lines are not in hours:minutes:seconds:frames; left as they are.", skipped);
    context->processPendingChanges();
    if (undo)
        undo->endUndoGrouping();
    post(kZNRefreshUserInterfaceNotification);
}

} // namespace zn
