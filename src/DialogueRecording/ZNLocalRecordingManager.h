#pragma once

#include "DialogueRecording/ZNDialogueRecordingFilenameResolver.h"
#include "DialogueRecording/ZNPassTakes.h"
#include "DialogueRecording/ZNSpeechSynthesisAccess.h"
#include "DialogueRecording/ZNTakeBookkeeping.h"
#include "DialogueRecording/ZNTakeFolderMove.h"
#include "MainWindow/ZNDocumentExtensions.h"
#include "Platform/NotificationCenter.h"
#include "ScriptEditor/ZNScriptEditNeighbours.h"

#include <QHash>
#include <QSet>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace zn {

class Document;
class OTDialogueRecordingManager;
class Player;
class UserDefaults;
class ZNAAFExportOptionsWindowController;
class ZNFilmedLine;
class ZNLocalRecordingModeWindowController;
class ZNLocalRecordingProgressWindowController;
class ZNShellDocument;
class ZNTakeFolderMoveTask;
class ZNTaskDocument;

// What the local recording manager uses of its project document.
class ZNLocalRecordingDocument {
public:
    virtual ~ZNLocalRecordingDocument() = default;
    virtual const void* notificationSender() const = 0;
    virtual ZNRecordingFolderOwner folderOwner() const = 0;
    virtual ZNFilmedLine* currentlySelectedFilmedLine() const = 0;
    virtual bool canSelectPrevLine() const = 0;
    virtual void selectPrevLine() = 0;
    virtual bool canSelectNextLine() const = 0;
    virtual void selectNextLine() = 0;
    virtual bool playSelectionForLocalRecording(bool recording, bool shouldAutoStop, bool previewing,
                                                double desiredPlayDuration) = 0;
    virtual void stopTransport() = 0;
    // Sets the project time the transport's next play starts from at a host time (HostClock ns);
    // startsWhole: a start the film can no longer make in time begins a moment later, whole (a
    // take's, which follows where the film is heard), rather than cut to keep the host time.
    virtual void reserveSynchronisedStart(double time, std::int64_t hostTime, bool startsWhole = false) = 0;
    // How often the film's sound left its play's schedule so far (see Player::soundBreaks).
    virtual std::uint64_t filmSoundBreaks() const { return 0; }
    // When the film's sound of the project time is heard (HostClock ns); none while it cannot tell
    // (not started yet).
    virtual std::optional<std::int64_t> filmSoundHostTimeOf(double projectTime) const
    {
        (void)projectTime;
        return std::nullopt;
    }
    virtual double prerollSeconds() const = 0;
    // The project time at which the media's zero plays.
    virtual double startTimeOffset() const = 0;
    virtual void setLocalRecordingMode(bool on) = 0;
    virtual QWidget* window() const = 0;
    // The script edit controller's recorder: who starts the take once the lines play.
    virtual void setRecorder(ZNScriptEditRecorder* recorder) = 0;
    // Where the exports of the takes run their tasks; none without a project.
    virtual ZNTaskDocument* taskDocument() const { return nullptr; }
    // The project whose lines are synthesised; none without one.
    virtual Document* znDocument() const { return nullptr; }
    // The lines selected in the script, in selection order.
    virtual std::vector<ZNFilmedLine*> selectedFilmedLines() const { return {}; }
    // The uuids of every line of the project; none without a project document.
    virtual QSet<QString> filmedLineUUIDs() const;
    // What the project remembers of its recording folder, kept in its file as no edit; nothing
    // without a project document.
    virtual ZNTakeFolderClaim takeFolderClaim() const;
    virtual void setTakeFolderClaim(const ZNTakeFolderClaim& claim);
    // Runs after every change of the script's selection, lines dropped from it too, which the
    // selection notification leaves untold; none stops it.
    virtual void setSelectionObserver(std::function<void()>) { }
    // Runs after the script's lines were numbered again (done a while after the edit).
    virtual void setLineNumberObserver(std::function<void()>) { }
};

inline constexpr const char* kZNLocalRecordingExtension = "localRecording";

// Local recording mode of one project document: records takes of the selected lines while the
// project plays with pre-roll, keeps their bookkeeping, previews them with the picture, and owns
// the local recording window. Main thread.
class ZNLocalRecordingManager : public QObject,
                                public ZNDocumentExtension,
                                public ZNScriptEditRecorder,
                                public ZNReloadHold,
                                public ZNReloadCarried {
    Q_OBJECT
public:
    // How far ahead of the press a take's transport is started: the seek to the pre-roll, the
    // preroll and the output's buffer take 0.15 to 0.4 s, and a start whose time has passed loses
    // the pre-roll's first sound and its first countdown beep.
    static constexpr double kStartAheadSeconds = 0.5;

    static constexpr std::uint64_t kNoLine = std::numeric_limits<std::uint64_t>::max();
    // A take's play that the take ended before (its sound stopped arriving for a moment, the play's
    // clock with it) is stopped once it still plays this much later: the film goes on no longer
    // than the take does.
    static constexpr int kPlayAfterTakeMs = 500;

    ZNLocalRecordingManager(std::unique_ptr<ZNLocalRecordingDocument> document, OTDialogueRecordingManager& engine,
                            UserDefaults& defaults, QObject* parent = nullptr);
    ~ZNLocalRecordingManager() override;

    // The application registers the per-document maker at start-up.
    static void registerMaker();
    // The manager of a shell document's project, recording with the engine.
    static std::unique_ptr<ZNLocalRecordingManager> makeFor(ZNShellDocument& document,
                                                            OTDialogueRecordingManager& engine, UserDefaults& defaults);
    static ZNLocalRecordingManager* of(ZNShellDocument& document);
    // The open project document whose notifications come from sender; none.
    static ZNShellDocument* shellOf(const void* notificationSender);
    // The window the progress sheet of a copy of the project's takes goes on: its Record window
    // while shown, which stays above the project's window and would hide a sheet there; none for
    // the project's window.
    static QWidget* takeCopySheetWindowOf(const void* notificationSender);
    QWidget* takeCopySheetWindow() const;
    // While the user chooses in a window (Preferences) where recordings are kept: a copy of a
    // project's takes that the choice starts shows its sheet on that window, which stays in front,
    // rather than bring the project's window over it.
    class PlaceChoice {
    public:
        explicit PlaceChoice(QWidget* window);
        ~PlaceChoice();
        PlaceChoice(const PlaceChoice&) = delete;
        PlaceChoice& operator=(const PlaceChoice&) = delete;

    private:
        QPointer<QWidget> m_previous;
    };

    ZNLocalRecordingDocument& document() const { return *m_document; }
    OTDialogueRecordingManager& recordingManager() const { return m_engine; }
    UserDefaults& defaults() const { return m_defaults; }
    std::optional<QString> recordingFolder() const;

    void showLocalRecordingControlPanel();
    ZNLocalRecordingModeWindowController* windowManager() const;
    void selectPreviousLine();
    void selectNextLine();
    // Whether the script has a line to go to (none from a selection of several lines).
    bool canSelectPreviousLine() const { return m_document->canSelectPrevLine(); }
    bool canSelectNextLine() const { return m_document->canSelectNextLine(); }
    void recordSelectedLines();
    void recordFromSelectedLine();
    bool startRecordFor(ZNSpokenLine* line, double delay, double duration) override;
    void stopRecording();
    bool isRecording() const;
    // A take is not cut short by the project being read again from its file.
    bool holdsReload() const override { return isRecording(); }
    // The Record window open when the project is read again from its file opens again with it.
    QVariant stateForReload() const override;
    void restoreAfterReload(const QVariant& state) override;
    void close();

    // --- bookkeeping and the take list
    void loadRecordingFileInformation();
    void syncRecordingFileInformation();
    const QVariantMap& recordingFileInformation() const { return m_bookkeeping.table(); }
    bool updateRecordingFileInformationOfMultipleFiles(const std::vector<ZNRecordingFilePtr>& takes);
    std::vector<ZNRecordingFilePtr> recordingFilesOfSelectedLine();
    void deleteRecordingFile(const ZNRecordingFilePtr& take);
    const QString& selectedLineScriptText() const { return m_selectedLineScriptText; }
    std::uint64_t selectedLineNumber() const { return m_selectedLineNumber; }
    const QString& characterName() const { return m_characterName; }

    // --- handing the takes on
    // Asks for a zip archive, then writes every take into it.
    void exportAll();
    void exportAllRecordingFilesTo(const QString& path);
    // The options sheet, then a save panel, then the chosen takes as an AAF composition.
    void exportAAF();
    void chooseAAFFilePath();
    void exportAAFTo(const QString& path);
    ZNAAFExportOptionsWindowController* exportAAFOptionsWindowController() const;
    // Shows a written AAF file; the file manager unless a test gives another.
    void setRevealFile(std::function<void(const QString&)> reveal) { m_revealFile = std::move(reveal); }

    // --- speech synthesis of the selected lines, behind a progress sheet with Cancel
    // Has the service make and voice a clip of each line.
    void exportSSMLFromSelectedLines();
    // Fetches synthesised audio of each line and files it as a take of the line ("Veritone").
    void requestPreviewAudioFiles();
    // The selected lines in the default language that have something to say.
    std::vector<ZNSpokenLine*> linesForSynthesis() const;
    // The sheet of the request under way; none between requests.
    ZNLocalRecordingProgressWindowController* progressWindowController() const { return m_synthesisProgress.get(); }

    // --- preview with the picture
    void previewPlayRecordingFile(const ZNRecordingFilePtr& take);
    void stopPreviewPlayback();

signals:
    // The window shows it; the engine's completion of a failed take.
    void takeFailed(const ZNError& error);

private:
    void bind();
    void refreshWindow();
    QString suggestedExportName(const QString& extension) const;
    // The window goes away while an export reads the bookkeeping and comes back at its end.
    void hideWindowForExport();
    void showWindowAfterExport();
    // then runs once the alert is answered.
    void presentError(const QString& title, const ZNError& error, std::function<void()> then = {});
    // The service when synthesis can start now (a provider, a project, nothing under way).
    ZNSpeechSynthesisAccess* synthesisToStart(const QString& failureTitle);
    std::shared_ptr<ZNLocalRecordingProgressWindowController> beginSynthesis();
    void adoptSynthesisCancel(const std::shared_ptr<ZNLocalRecordingProgressWindowController>& progress,
                              ZNSpeechSynthesisAccess::Cancel cancel);
    void endSynthesis(const std::shared_ptr<ZNLocalRecordingProgressWindowController>& progress);
    // Answers the failures, one text each.
    QStringList fileSynthesisedPreviews(const QString& folder, const QHash<QString, QString>& baseNames,
                                        const std::vector<ZNSynthesisedPreview>& previews);

    std::unique_ptr<ZNLocalRecordingDocument> m_document;
    OTDialogueRecordingManager& m_engine;
    UserDefaults& m_defaults;
    ZNTakeBookkeeping m_bookkeeping;
    QPointer<ZNLocalRecordingModeWindowController> m_window;
    QPointer<ZNAAFExportOptionsWindowController> m_aafOptions;
    std::unique_ptr<Player> m_previewPlayer;
    // The take's start against the picture, waiting for the player to have opened the take.
    std::function<void()> m_previewStart;
    // Runs m_previewStart once the player's take is ready; a take that fails to open is dropped.
    void startPreviewOnceReady();
    // Ends a preview and any start still waiting, leaving the transport as it is.
    void haltPreviewPlayer();
    std::shared_ptr<ZNLocalRecordingProgressWindowController> m_synthesisProgress;
    ZNSpeechSynthesisAccess::Cancel m_cancelSynthesis;
    std::vector<ScopedObserver> m_observers;
    QString m_markedUntitledKey; // of the untitled project whose takes are marked, until it closes
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // A take armed by startRecordFor, started when the transport really plays.
    struct ArmedTake {
        QString folder;
        QString baseName;
        double delay = 0.0;
        double duration = 0.0;
        double firstLineTo = 0.0; // where the first line's part of a pass ends, seconds into it
        std::vector<ZNPassTakes::Line> laterLines; // of a pass over several lines
        // The lines the take is for, the first one's first, each marked done once its take is written.
        std::vector<ZNFilmedLine*> lines;
        std::vector<double> wordsEnd; // where each line's words end, seconds into the take
        std::optional<std::int64_t> startHostTime; // where the transport's start was reserved
        double lineStart = 0.0; // project seconds, heard at startHostTime
        std::uint64_t filmBreaks = 0; // the film's sound breaks when its play began
    };
    // lines: the pass's lines that get a take, the first one's first.
    std::vector<ZNPassTakes::Line> laterLinesOfPass(ZNSpokenLine* first, const QString& extension, double* firstLineTo,
                                                    std::vector<ZNFilmedLine*>* lines) const;
    // "<filmed line uuid>_<language code>.<extension>": what the line's take names begin with.
    static std::optional<QString> takeBaseName(ZNSpokenLine* line, const QString& extension);
    // Files the take the engine completed under its lines, each line's part whole or marked
    // incomplete, and ticks the Done box of each line whose whole take was written.
    void fileTake(const ArmedTake& take, bool success, QString path, const ZNError& error);
    // Ticks the Done box of each whole line whose take was written (laterTakes: those of the later
    // lines).
    void markLinesDone(const ArmedTake& take, const std::vector<bool>& whole, const QStringList& laterTakes) const;
    std::optional<ArmedTake> m_armedTake;
    // Where the take being recorded starts, in project seconds; none when it was not started on
    // the transport's schedule.
    std::optional<double> m_takeLineStart;
    // While a take's start is still to come: it follows where the film's sound of the line's start
    // is heard, should the film start later than reserved.
    QTimer m_takeStartWatch;
    std::int64_t m_takeStartHostTime = 0;
    void followFilmsStart();
    void startArmedTake();
    std::uint64_t m_takePlays = 0; // the take's plays started
    bool m_takePlayRunning = false; // the last one plays
    // How long a take is that the transport's stop ends (seconds); none: up to where it was heard.
    std::optional<double> takeLengthAt(const Notification& stopped) const;
    std::function<void(const QString&)> m_revealFile;
    QString m_selectedLineScriptText;
    std::uint64_t m_selectedLineNumber = kNoLine;
    QString m_characterName;
    bool m_closed = false;
    // Preferences keep recordings somewhere else: the project's takes follow, copied behind the
    // progress sheet when there are any to copy.
    void followRecordingFolder();
    // Starts the copy of the project's takes found elsewhere (claim: where it remembers them)
    // into folder. True while folder waits for them: a copy under way, or given up there.
    bool adoptTakesInto(const QString& folder, const ZNTakeFolderClaim& claim);
    // The preferences that choose where recordings are kept.
    struct RecordingPlace {
        qint64 type = 0;
        QString root;
        friend bool operator==(const RecordingPlace&, const RecordingPlace&) = default;
    };
    static constexpr const char* kWorkingDirTypeKey = "zn_local_rec_working_dir_type";
    static constexpr const char* kWorkingDirRootKey = "zn_local_rec_working_dir_root";
    RecordingPlace currentPlace() const;
    RecordingPlace m_placeFollowed; // where the project's takes were last found whole
    bool m_restoringPlace = false;
    std::shared_ptr<ZNTakeFolderMoveTask> m_adoption; // the copy under way
    bool m_followAgain = false; // the place changed again meanwhile
    QString m_adoptionDeclined; // a folder whose copy was given up while the place stayed
};

} // namespace zn
