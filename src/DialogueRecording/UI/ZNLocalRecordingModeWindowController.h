#pragma once

#include "DialogueRecording/OTDialogueRecordingManager.h"
#include "DialogueRecording/UI/ZNRecordingFile.h"
#include "MainWindow/ZNMainWindowDocument.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QEnterEvent;
class QShowEvent;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QToolButton;

namespace zn {

class OTAudioMeterView;
class WindowPlacement;
class ZNLocalRecordingManager;
class ZNRecordingFileWaveformPreviewViewController;

// The recording control panel of a project: the selected line, its takes (play with the
// picture, save a copy, delete, the take chosen for export), the input levels and the take's
// progress, the record buttons, line navigation, the recording format, and a preview of the
// take chosen in the list. A tool window above the document's, in which the document's keys
// still work. While it is open the capture runs and the document is in local recording mode.
// Main thread.
class ZNLocalRecordingModeWindowController : public QWidget, public OTDialogueRecordingAudioLevelPreview {
    Q_OBJECT
public:
    ZNLocalRecordingModeWindowController(OTDialogueRecordingManager& engine, QWidget* documentWindow);
    ~ZNLocalRecordingModeWindowController() override;

    void setLocalRecordingManager(ZNLocalRecordingManager* manager);
    void showWindow();
    // Shown next where it was before (the project read again), not placed anew.
    void keepPlace(const QRect& geometry);
    void startRecordingSession();
    void stopRecordingSession();
    void startRecordingSessionIfRequired();
    // Coalesced: a burst of calls refreshes the list once, 0.016 s after the last.
    void updateRecordingFileList();
    void refreshFileList();

    void updatePreviewWithConnection(const OTAudioCaptureConnection* connection, double progress) override;

    // The row actions, by row.
    void previewPlay(int row);
    void removeRecordingFile(int row);
    void downloadRecordingFile(int row);
    void recordingInfoDidUpdate(int row, bool selected);
    void recordSelectedLines();
    void recordFromSelectedLine();
    // The copy's name: "<character>_<line, 5 digits>_<language>_T<take, 3 digits>_<0|1>_<uuid>.<ext>".
    QString exportNameForTake(int row) const;
    // Shows a saved copy (the file manager's, unless replaced).
    void setRevealer(std::function<void(const QString& path)> reveal) { m_reveal = std::move(reveal); }

    // A synthesis provider is chosen (none without the language services).
    bool isTTSServiceAvailable() const;
    // The voice project of the project's configuration is one the service lists.
    bool isTTSServiceValid() const { return m_ttsValid; }
    // Asks the service again; the synthesis controls wait for the answer.
    void TTSServiceCheck();
    QToolButton* synthesiseButton() const { return m_synthesise; }
    QToolButton* previewClipsButton() const { return m_previewClips; }

    const std::vector<ZNRecordingFilePtr>& recordingFilesOfSelectedLine() const { return m_takes; }
    QTableWidget* recordingFileTableView() const { return m_table; }
    QLabel* selectedLineScriptTextLabel() const { return m_lineLabel; }
    // Says which input the takes are recorded from.
    QLabel* inputDeviceLabel() const { return m_inputLabel; }
    OTAudioMeterView* leftAudioMeterView() const { return m_left; }
    OTAudioMeterView* rightAudioMeterView() const { return m_right; }
    QProgressBar* recordingProgressIndicator() const { return m_progress; }
    ZNRecordingFileWaveformPreviewViewController* recordingFilePreviewViewController() const { return m_preview; }
    QToolButton* recordSelectedLinesButton() const { return m_recordLines; }
    QToolButton* selectPreviousLineButton() const { return m_previousLine; }
    QToolButton* selectNextLineButton() const { return m_nextLine; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    // The first showing opens it over the document's window, whole on the screen.
    void showEvent(QShowEvent* event) override;

private:
    void recordingStateChanged();
    void record(bool fromLine);
    void syncPreviewView();
    void showRecordingFormatPopover();
    void showExportPopover();
    void adoptDocumentKeys(QWidget* documentWindow);
    void refreshTTSControls();
    // The line buttons are usable only where the script has a line to go to.
    void refreshLineNavigation();
    void refreshInputLabel();

    OTDialogueRecordingManager& m_engine;
    QPointer<OTDialogueRecordingManager> m_engineAlive; // a window deleted later may outlive an engine
    QPointer<ZNLocalRecordingManager> m_manager;
    std::vector<ZNRecordingFilePtr> m_takes;
    DelayedCall m_refresh;
    bool m_sessionStarted = false;
    std::function<void(const QString& path)> m_reveal;
    QLabel* m_lineLabel = nullptr;
    QLabel* m_inputLabel = nullptr;
    QTableWidget* m_table = nullptr;
    OTAudioMeterView* m_left = nullptr;
    OTAudioMeterView* m_right = nullptr;
    QProgressBar* m_progress = nullptr;
    QToolButton* m_previousLine = nullptr;
    QToolButton* m_nextLine = nullptr;
    QToolButton* m_recordLines = nullptr;
    QToolButton* m_recordFromLine = nullptr;
    QToolButton* m_formatButton = nullptr;
    QToolButton* m_exportButton = nullptr;
    ZNRecordingFileWaveformPreviewViewController* m_preview = nullptr;
    QToolButton* m_synthesise = nullptr;
    QToolButton* m_previewClips = nullptr;
    bool m_ttsValid = false;
    int m_ttsChecks = 0; // an answer to an older check is dropped
    WindowPlacement* m_placement = nullptr;
    bool m_placed = false; // later showings keep where the user put it
    ScopedObserver m_ttsChanged;
    ScopedObserver m_ttsVerify;
};

} // namespace zn
