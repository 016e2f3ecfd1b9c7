/*
 * Gives each document command an identity and translates those that act on the script into the
 * script's own action type. Validation runs an action through scriptActionOf first and disables it
 * when the script is absent or does not support the result; an action with no translation skips
 * that test. The user-defaults key at the end is shared by the code that marks the line-progress
 * items and the code that stores the chosen one, so both work on the same entry.
 */
#pragma once

// What the files of the document commands share: the commands, and helpers more than one needs.

#include "DocumentCommands/ZNDocumentCommands.h"

#include <QString>

#include <optional>

namespace zn {

// The class only declares this enum, and the enumerators are listed here, so code that names one
// must include this header. A new action also needs a case in validateAction or a script query, or
// its item stays disabled.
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
    // Validating this action can change state: it switches looping off when the transport cannot
    // loop.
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
    // One action serves all the rate items. The tag passed along is the rate index, 0 to 3, and is
    // compared with the stored index to place the mark.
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
    // One action stands for the whole overlay menu; the tag, such as 1003, tells which row of the
    // overlay table is meant.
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

namespace documentcommands {

using A = ZNDocumentCommands::Action;

// An empty result does not mean disabled, only that no script support has to be checked. The
// mapping is written out because the names differ in places: SelectPreviousScene becomes
// SelectPrevScene, and DoneSelectedLines becomes MarkSelectedLinesDone. It is inline because
// several source files include this header.
inline std::optional<ZNScriptAction> scriptActionOf(A action)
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
    // Commands such as SaveDocument or PlayStop end here. PlaySelectedLines does too, although it
    // needs the script, so its own case in validateAction tests for one.
    default:
        return std::nullopt;
    }
}

// Being inline, this is a single object shared by the files that include the header, not one copy
// in each.
inline const QString kProgressShowOptionKey = QStringLiteral("zn_playback_progress_show_option");

} // namespace documentcommands

} // namespace zn
