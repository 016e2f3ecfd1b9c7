/*
 * Turns a menu item's action string into a command number through one hash table, then says
 * whether that command may run or runs it. A string the table lacks is offered to the optional
 * file commands, and without them it counts as unknown. A menu can also resolve a string once with
 * commandKey and validate by number afterwards, as long as keyTable still returns the same
 * pointer. The state tests and the effects of the table's commands are in validateAction and
 * performAction; the code here picks the route and keeps the document, user defaults and file
 * commands they work with.
 */
#include "DocumentCommands/ZNDocumentCommands.h"

#include "DocumentCommands/ZNActionHash.h"
#include "DocumentCommands/ZNDocumentCommandsPrivate.h"
#include "DocumentCommands/ZNFileCommands.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"

#include <QAction>
#include <QMenu>

#include <unordered_map>

namespace zn {

using namespace documentcommands;

namespace {

// Built on the first call and then shared by every document's command set, so the strings are
// hashed into the table once. Callers keep iterators into it, which stay valid because it is const
// and lives until the program ends.
const std::unordered_map<QString, A, ZNActionHash>& actionTable()
{
    // Matching is exact, colon included: "saveSnapshot" is listed without one, so "saveSnapshot:"
    // is not found. Two strings may lead to one action, as "delete:" and "deleteSelectedNode:" do,
    // so an action cannot be turned back into a single string.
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

// Actions whose item's own command carries them out: the commands only say whether they may.
bool decidedOnly(A action)
{
    // An action left out of this list counts as carried out here. Adding one makes perform refuse
    // it and carriesOut return false, so its menu item then needs a command of its own.
    switch (action) {
    case A::SaveDocument:
    case A::SaveDocumentAs:
    case A::RevertDocument:
    case A::DuplicateDocument:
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

} // namespace

// The document must not be null, since the destructor and post use it without a test. Null
// defaults fall back to the standard ones, and null files simply leave the file commands
// unhandled.
ZNDocumentCommands::ZNDocumentCommands(std::unique_ptr<ZNCommandDocument> document, UserDefaults* defaults,
                                       QObject* parent, std::unique_ptr<ZNFileCommands> files)
    : QObject(parent), m_document(std::move(document)), m_defaults(defaults ? defaults : &UserDefaults::standard()),
      m_files(std::move(files))
{
    // Dropping the held value makes the next reader fetch it from the defaults again. With this
    // object as the connection's context, Qt cuts the connection when the command set is
    // destroyed.
    connect(m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == kProgressShowOptionKey)
            m_progressShowOption.reset();
    });
}

// Index 1 stands for rate 1, so a document whose rate is already normal does not touch the clock
// while closing.
ZNDocumentCommands::~ZNDocumentCommands()
{
    // The rate belongs to the shared clock: a closed document leaves it at 1.
    if (m_rateIndex != 1)
        m_document->setPlaybackRate(1.0f);
}

// True also for commands that are only decided here, such as "saveDocument:", for which perform
// returns false. Ask carriesOut to tell the two kinds apart.
bool ZNDocumentCommands::handles(const QString& action) const
{
    return actionTable().count(action) != 0 || (m_files && m_files->handles(action));
}

bool ZNDocumentCommands::importTextFileFromURL(const QString& path)
{
    // The result says whether there was anyone to take the path, not whether the import succeeded.
    if (!m_files)
        return false;
    m_files->importTextFileFromURL(path);
    return true;
}

bool ZNDocumentCommands::carriesOut(const QString& action) const
{
    const auto found = actionTable().find(action);
    // File commands have no decided-only kind: whichever of them is handled is also carried out.
    if (found == actionTable().end())
        return m_files && m_files->handles(action);
    return !decidedOnly(found->second);
}

ZNCommandValidation ZNDocumentCommands::validate(const QString& action, int tag)
{
    const auto found = actionTable().find(action);
    // An unknown string without file commands gets a default-constructed validation. The tag
    // matters only to the table's own actions; file commands are asked by string alone.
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

// Follows the same order as the string lookups: the table first, then the file commands. File
// numbers are shifted by 65536 so that both kinds fit in one integer: file command 3 becomes
// 65539, and validate subtracts the base again. Action values must therefore stay below 65536. A
// string nobody knows returns the key as constructed.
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

// Only the address counts; the characters are never read. Both constants are static, so all
// command sets with file commands return one pointer and all those without return the other. A
// caller can thus reuse its keys between documents with equal pointers and must look them up again
// when the pointer differs, because a file key means nothing to a set without files.
const void* ZNDocumentCommands::keyTable() const
{
    return m_files ? &kKeysWithFiles : &kKeysWithoutFiles;
}

ZNCommandValidation ZNDocumentCommands::validate(ZNCommandKey key, int tag)
{
    // The file range has to be split off before the cast below, or a file number would be passed
    // on as an Action that does not exist.
    if (key.index >= kFileKeyBase)
        return m_files ? m_files->validate(key.index - kFileKeyBase) : ZNCommandValidation{};
    // A negative index names no command, so it gets the same empty validation as an unknown
    // string.
    if (key.index < 0)
        return {};
    return validateAction(Action(key.index), tag);
}

// True means the command was passed on, not that something changed: performAction does nothing
// when the object it needs is absent. It does not validate first either, so callers are expected
// to have asked.
bool ZNDocumentCommands::perform(const QString& action, int tag, QAction* sender)
{
    const auto found = actionTable().find(action);
    if (found == actionTable().end())
        return m_files && m_files->perform(action);
    // False leaves the work to the menu item's own command.
    if (decidedOnly(found->second))
        return false;
    performAction(found->second, tag, sender);
    return true;
}

void ZNDocumentCommands::menuNeedsUpdate(QMenu* menu)
{
    if (!menu)
        return;
    for (QAction* item : menu->actions()) {
        // An item without the property yields an empty string and is passed over, so separators
        // and other commands in the same menu keep their state.
        if (item->property(kZNMenuActionProperty).toString() != QLatin1String("didClickOverlayMenuItem:"))
            continue;
        // No mark means the tag is not an overlay's, and the item's check stays as it was.
        // setChecked does not emit triggered, so refreshing a mark does not run the command.
        if (const std::optional<bool> mark = overlayMark(item->property(kZNMenuTagProperty).toInt()))
            item->setChecked(*mark);
    }
}

void ZNDocumentCommands::post(const char* name, const QVariantMap& info) const
{
    // The document's sender goes with each notification, so observers can tell this document's
    // from another's.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(name), m_document->notificationSender(), info);
}

} // namespace zn
