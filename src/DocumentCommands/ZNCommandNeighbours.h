#pragma once

// What the document's commands read and drive. Each neighbour is an interface: the shell's
// adapters wrap the real objects, tests give fakes, and a neighbour that is absent (null)
// leaves its commands disabled.

#include <QString>
#include <QVariantMap>

#include <optional>

class QWidget;

namespace zn {

class ZNAutoSaveManager;
class ZNProject;
class ZNTimeCode;
class ObjectContext;
class ZNExternalApplicationDocument;

// The script edit controller's selection predicates the menus ask.
enum class ZNScriptQuery {
    CanAddLine,
    CanDeleteScene,
    CanDeleteLine,
    CanDeleteSelectedNodes,
    CanCopy,
    CanCut,
    CanPaste,
    CanSelectPrevLine,
    CanSelectNextLine,
    CanSelectPrevScene,
    CanSelectNextScene,
    CanSplitScene,
    OnlyFilmedLinesSelected,
    CanSpotLineStart,
    CanSpotLineEnd,
    CanDoAdvancedPaste,
    OnlyOneFilmedLineSelected,
    CanSelectPrevLineOfSelectedCharacter, // hands back the item's title
    CanSelectNextLineOfSelectedCharacter, // hands back the item's title
    HasCurrentFilmedLine,
    CanMergeScenes,
    CanMergeSelectedLine,
    CanSplitSceneFromCurrentTime,
    OnlyOneItemSelected,
};

// The script edit controller's (and script editor's) commands.
enum class ZNScriptAction {
    AddScene,
    AddLine,
    DeleteScene,
    DeleteLine,
    DeleteSelectedNodes,
    SelectPrevLine,
    SelectNextLine,
    SelectPrevScene,
    SelectNextScene,
    SelectPrevLineOfSelectedCharacter,
    SelectNextLineOfSelectedCharacter,
    SpotStart,
    SpotEnd,
    SplitScene,
    SplitLine,
    ResetWordTimesByLength,
    ResetWordTimesEvenly,
    AdjustNotToOverlap,
    AdjustToNextStarts,
    MergeScenes,
    MergeSelectedLine,
    SplitSceneFromCurrentTime,
    MarkSelectedLinesDone,
    MarkSelectedLinesUndone,
    RemoveAllUnusedSceneCharacters,
    AdvancedPaste,
    Copy,
    Cut,
    Paste,
    ToggleDetailEditor,
    ExpandAllScenes,
    CollapseAllScenes,
};

class ZNCommandScript {
public:
    virtual ~ZNCommandScript() = default;
    virtual bool test(ZNScriptQuery query, QString* title) = 0;
    // Whether the editor that carries the action out is there.
    virtual bool supports(ZNScriptAction) const { return true; }
    virtual void perform(ZNScriptAction action) = 0;
    virtual bool playSelectedLine(bool recording) = 0;
    virtual bool playSelectionForLocalRecording(bool recording, bool shouldAutoStop, bool previewing,
                                                double desiredPlayDuration) = 0;
};

class ZNCommandTransport {
public:
    virtual ~ZNCommandTransport() = default;
    virtual bool isPlaying() const = 0;
    // A play asked for that waits on a question to the user: the next Play/Stop withdraws it.
    virtual bool isPlayPending() const { return false; }
    virtual double currentTime() const = 0;
    // A current media item ready to play.
    virtual bool canConfigureLoop() const = 0;
    virtual bool canPlay() const = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual void seekToBegin() = 0;
    virtual void seekToEnd() = 0;
    virtual void seekToTime(double time, const void* sender) = 0;
    virtual double prevFrameTime() const = 0;
    virtual double nextFrameTime() const = 0;
    // Seconds of the current media item; none without a player.
    virtual std::optional<double> mediaDuration() const = 0;
    virtual bool isVideoWindowShown() const = 0;
    virtual void toggleVideoWindow() = 0;
    // The value the transport keeps current; none without one.
    virtual ZNTimeCode* timeCode() const = 0;
};

// The timeline editor, its main view and the marker navigator.
class ZNCommandTimeline {
public:
    virtual ~ZNCommandTimeline() = default;
    virtual std::optional<double> previousMarkerTime(double time) const = 0;
    virtual std::optional<double> nextMarkerTime(double time) const = 0;
    virtual void addMarkerAt(double time) = 0;
    virtual double oneSecondInPoints() const = 0;
    virtual void setOneSecondInPoints(double points) = 0;
    virtual double minimumOneSecondInPoints() const = 0;
    virtual double maximumOneSecondInPoints() const = 0;
    virtual void setOneSecondInPointsRange(double minimum, double maximum) = 0;
    virtual void resetTrackHeights() = 0;
    virtual void setPlaying(bool playing) = 0;
    virtual bool markerNavigatorVisible() const = 0;
    virtual void setMarkerNavigatorVisible(bool visible) = 0;
};

// The cloud client; until it exists the user is logged out.
class ZNCommandCloud {
public:
    virtual ~ZNCommandCloud() = default;
    virtual bool loggedIn() const = 0;
    // Uploads the project, or brings it in step with its cloud copy.
    virtual void startSync(ZNProject&) { }
    // Forgets the project's cloud copy (identifier, versions, sync marks) and/or gives its objects
    // new identifiers, without either counting as a local change for the next synchronisation.
    virtual void resetCloudData(ZNProject&, bool information, bool identifiers) = 0;
    // What an upload of the project would send.
    virtual QVariantMap uploadDictionary(const ZNProject&) const = 0;
};

// The project document as its commands see it.
class ZNCommandDocument {
public:
    virtual ~ZNCommandDocument() = default;
    virtual const void* notificationSender() const = 0;
    virtual bool isSaving() const = 0;
    virtual bool canStartPlayback() const = 0;
    virtual bool usingRemoteMediaFile() const = 0;
    // A media file of the project is in use (there is a movie and sound to export).
    virtual bool hasMediaInUse() const { return false; }
    virtual ZNProject* project() const = 0;
    virtual ObjectContext* context() const = 0;
    // The project's timecode text of a time (the project's option).
    virtual QString timeCodeText(double time) const = 0;
    virtual float frameRate() const = 0;
    virtual ZNCommandTransport* transport() = 0;
    virtual ZNCommandScript* script() = 0;
    virtual ZNCommandTimeline* timeline() = 0;
    virtual ZNCommandCloud* cloud() = 0;
    virtual ZNAutoSaveManager* snapshots() const = 0;
    virtual void saveSnapshotWithName(const QString& name) = 0;
    virtual bool isHighPerformanceModeEnabled() const = 0;
    virtual void setHighPerformanceModeEnabled(bool on) = 0;
    virtual QWidget* window() const = 0;
    // The shared clock's rate, for media and media-less time.
    virtual void setPlaybackRate(float rate) = 0;
    // Makes the toolbar's timecode field the keyboard's target.
    virtual void focusTimeCodeEntry() = 0;
    virtual void revealInFileManager(const QString& path) = 0;
    // Where the project is saved; empty while it never was.
    virtual QString filePath() const { return {}; }
    // The document's handler of the host application's commands; none without one.
    virtual ZNExternalApplicationDocument* hostCommands() { return nullptr; }
    // The local recording window, opened by its manager (made on first use); false without one.
    virtual bool canShowRecordingSheet() const { return false; }
    virtual void showRecordingSheet() { }
    // The outside services sheet; false without one.
    virtual bool canShowExternalServiceConfig() const { return false; }
    virtual void showExternalServiceConfigSheet() { }
    // The detection assistant's window, one per document; false without one.
    virtual bool canShowImportAssistant() const { return false; }
    virtual void showImportAssistant() { }
};

} // namespace zn
