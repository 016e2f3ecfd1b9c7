#pragma once

#include "Platform/PartRegistry.h"

#include <QString>

#include <functional>

namespace zn {

// What the main window uses of the document's transport.
class ZNMainWindowTransport {
public:
    virtual ~ZNMainWindowTransport() = default;
    virtual bool isPlaying() const = 0;
    // A play asked for that waits on a question to the user: the next Play/Stop withdraws it.
    virtual bool isPlayPending() const { return false; }
    // Plays the script's selected lines from their pre-roll (to record or preview them): the
    // selection is what plays, and nothing following the play head may change it.
    virtual bool isPlayingSelectedLines() const { return false; }
    virtual double currentTime() const = 0; // project time, seconds
    virtual double nextFrameTime() const = 0;
    virtual double prevFrameTime() const = 0;
    // Every view but the sender follows the seek.
    virtual void seekToTimeInterval(double time, const void* sender) = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual QString timeCode() const = 0; // the current time as timecode text
};

// The commands of the Edit and Script menus that act on the script's lines and scenes.
enum class ZNScriptCommand {
    Cut,
    Copy,
    Paste,
    AdvancedPaste,
    AddLine,
    AddScene,
    DeleteSelection,
    PrevLine,
    NextLine,
    PrevScene,
    NextScene,
    PrevLineOfCharacter,
    NextLineOfCharacter,
    SpotStart,
    SpotEnd,
    ResetWordTimesByLength,
    ResetWordTimesEvenly,
    AdjustNotToOverlap,
    AdjustToNextStarts,
    SplitScene,
    SplitSceneAtCurrentTime,
    MergeScenes,
    SplitLine,
    MergeLines,
    // The outline's own
    ToggleDetailEditor,
    DoneSelectedLines,
    UndoneSelectedLines,
    ExpandAllScenes,
    CollapseAllScenes,
};

// The document window's timeline pane as the main window's commands reach it.
class ZNMainWindowTimeline {
public:
    virtual ~ZNMainWindowTimeline() = default;
    virtual void timelineZoomIn(double step) = 0;
    virtual void timelineZoomOut(double step) = 0;
};

// What the main window uses of the document's script edit controller.
class ZNMainWindowScriptEditing {
public:
    virtual ~ZNMainWindowScriptEditing() = default;
    // Whether the command would act now; a title that names what it acts on, when it has one.
    virtual bool canPerformScriptCommand(ZNScriptCommand, QString* /*title*/) { return false; }
    virtual void performScriptCommand(ZNScriptCommand) { }
    virtual bool isEditing() const = 0; // lines are selected
    // Nudges the selected lines one step earlier or later; answers whether it did.
    virtual bool shiftSelectedLineTime(bool earlier) = 0;
    virtual bool playSelectedLine(bool recording) = 0;
    virtual bool playSelectionForLocalRecording(bool recording, bool shouldAutoStop, bool previewing,
                                                double desiredPlayDuration) = 0;
};

// The document's commands that the main window's keys send.
enum class ZNDocumentCommand {
    TimelineZoomIn,
    TimelineZoomOut,
    HandlePlayStopMenuItem,
    PlaySelectedLines,
    RequestRecord,
    SelectPrevLine,
    SelectNextLine,
    ImportMedia,
    ValidateProject,
    CharacterRecordingSession,
    MergeProject,
    MergeOoonaProject, // a project-data file back from the Ooona tool
    // The movie and audio exports and the picture's output configuration.
    ExportVideo,
    ExportAudioOnly,
    VideoOutputConfiguration,
};

enum class ZNScriptExportKind {
    Text,
    CSV,
    Excel,
    XML,
    RawScript, // the texts of all lines in one paragraph, as a Word document
    CharacterInfo, // the characters' details as a table
    SyncAnalysis, // the script text (and the sound, where it can be written) into a folder
};
// What the shell uses of the script formats: the exports that ask where, then write.
class ZNMainWindowScriptFormats {
public:
    virtual ~ZNMainWindowScriptFormats() = default;
    // Asks where, then writes the script in that format.
    virtual void exportScript(ZNScriptExportKind kind) = 0;
};

// Script tables brought into the project: delimited text through the import sheet, and the
// tables of Excel and Word documents.
class ZNMainWindowTabularImport {
public:
    virtual ~ZNMainWindowTabularImport() = default;
    virtual void beginImportGenericText(const QString& path, QChar delimiter) = 0;
};

// The script editor's windows the Edit menu opens: find and replace.
class ZNMainWindowScriptEditorWindows {
public:
    virtual ~ZNMainWindowScriptEditorWindows() = default;
    virtual void performFindPanelAction() = 0;
};

// The document's movie and audio exports and the picture's output configuration sheet.
class ZNMainWindowMediaExports {
public:
    virtual ~ZNMainWindowMediaExports() = default;
    virtual void exportVideo() = 0;
    virtual void exportAudioOnly() = 0;
    virtual void showVideoOutputConfiguration() = 0;
    // The sound of the export for sync analysis, written beside its script text.
    virtual void exportAudioForAnalysisTo(const QString& path) = 0;
    // The export for sync analysis first asks for the sound's format; `then` runs once it is
    // chosen, never after a cancel.
    virtual void chooseAudioFormatForAnalysis(std::function<void()> then) { then(); }
};

// What the main window asks of its project document.
class ZNMainWindowDocument {
public:
    virtual ~ZNMainWindowDocument() = default;
    virtual bool canStartPlayback() const = 0;
    virtual bool localRecordingMode() const = 0;
    virtual ZNMainWindowTransport* timelinePlayController() = 0; // null until there is one
    virtual ZNMainWindowScriptEditing* scriptEditController() = 0; // null until there is one
    virtual ZNMainWindowScriptFormats* scriptFormats() { return nullptr; } // null until registered
    virtual ZNMainWindowScriptEditorWindows* scriptEditorWindows() { return nullptr; } // null until registered
    virtual ZNMainWindowTabularImport* tabularImport() { return nullptr; } // null until registered
    virtual ZNMainWindowMediaExports* mediaExports() { return nullptr; } // null until registered
    virtual void performDocumentCommand(ZNDocumentCommand command) = 0;
    // Whether the command would act now; its menu item is disabled otherwise.
    virtual bool validateDocumentCommand(ZNDocumentCommand) const { return false; }
};

// What the main window tells the external-application link: while a seeking session runs,
// seeks from the host are not applied; a stop by space is this program's own.
class ZNExternalApplicationLink {
public:
    virtual ~ZNExternalApplicationLink() = default;
    virtual void setSeekInvokedByZarnel(bool invoked) = 0;
    virtual void setStopInvokedByZarnel(bool invoked) = 0;
    // When the menus are wired: connects MIDI.
    virtual void prepareCommunicationManager() { }
    // The application menu's latency test.
    virtual void calculateAutoDetectedLatency() { }

    // The shared link (kZNExternalApplicationLink); none until the link exists (then nothing is
    // told).
    static ZNExternalApplicationLink* shared();
};
inline constexpr PartKey<ZNExternalApplicationLink*> kZNExternalApplicationLink{"externalApplicationLink"};

} // namespace zn
