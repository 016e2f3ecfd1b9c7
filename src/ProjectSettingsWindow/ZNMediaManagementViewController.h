#pragma once

#include "Common/Timecode/ZNFramesPerSecondOption.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Playback/ZNMediaImportPlayerPreview.h"

#include <QList>
#include <QWidget>

#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace zn {

struct AlertRequest;
class ZNLiveFeedDeviceNameDisplayView;
class ZNMediaFileActions;
class ZNMediaFile;
class ZNMediaPreviewWatermarkView;

class ZNProjectSettingsController;

// The media files of the project settings (oldest first, the one in use marked, a missing file
// in red): which one is in use, removing one (the use passes to a neighbour), the project's
// start offset checked against the first scene, feet and frames, and the pull-up and pull-down
// flags applied when the settings end.
class ZNMediaManagementViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr double kStartOffsetTypingDelay = 3.0;

    explicit ZNMediaManagementViewController(ZNProjectSettingsController& controller, QWidget* parent = nullptr);

    // Run on every show: the flags, the offset and the list from the project.
    void prepare();
    // Run when the settings end: typed offset text still waiting is applied first.
    void finishEditing();

    QCheckBox* pullUpCheckBox() const { return m_pullUp; }
    QCheckBox* pullDownCheckBox() const { return m_pullDown; }
    QCheckBox* asFeetFrameCheckBox() const { return m_feetFrames; }
    QLineEdit* startOffsetTextField() const { return m_offset; }
    // The rate of the selected file's timecode among the standard ones; enabled with a selection.
    QComboBox* frameratePopUpButton() const { return m_frameRate; }
    QPushButton* resetStartOffsetButton() const { return m_reset; }
    QListWidget* mediaList() const { return m_list; }
    ZNMediaFile* selectedMediaFile() const;
    const std::vector<ZNMediaFile*>& mediaFiles() const { return m_files; }

    void loadCurrentMediaList();
    // The file's timecode rate; for the file in use the project's too, which counts its frames.
    void changeFrameRate(int index);
    // Adding, revealing, replacing or finding, and reloading; each but adding asks for a
    // selected file first.
    void addNewMediaFile();
    void revealSelectedMediaFileInFinder();
    void startMediaFileRelocateOperation();
    void reloadWaveform();
    ZNMediaFileActions& mediaFileActions() const { return *m_actions; }
    void changeInUseMediaFile(int row);
    // Asks first; the file on disk stays.
    void removeSelectedMediaFile();
    void doRemoveMediaFile(ZNMediaFile* file);

    // The offset typed: applied kStartOffsetTypingDelay seconds after the last keystroke.
    void startOffsetTextDidChange();
    bool startOffsetTextChanged() const { return m_startOffsetTextChanged; }
    void explicitUpdateStartOffsetTime();
    // Against the first scene's start; true when the user was offered a choice.
    bool validateStartOffsetTime();
    void resetStartOffsetTime();

    // --- the live feed and the watermark preview
    QCheckBox* liveFeedCheckBox() const { return m_liveFeedBox; }
    QWidget* capturePreviewView() const { return m_capturePreview; }
    ZNLiveFeedDeviceNameDisplayView* deviceNameView() const { return m_deviceNames; }
    ZNMediaPreviewWatermarkView* previewWatermarkView() const { return m_watermark; }
    void liveFeedCheckBoxDidChange(bool on);
    void showLiveFeedConfigSheet();
    // Starts or stops the live preview as the document's live feed switch says.
    void updateLiveFeedPreviewView();
    // When the settings end: nothing keeps previewing.
    void finishPreviewing();
    // A cloud project always shows it; otherwise the watermark setting decides.
    bool shouldShowWatermark() const;

    // The preview player of the selected media file.
    ZNMediaImportPlayerPreview& mediaPreview() const { return *m_mediaPreview; }
    QString previewingMediaPath() const { return m_previewingPath; }
    void updateSelectedMediaFile(ZNMediaFile* file);

signals:
    void selectedMediaFileChanged(zn::ZNMediaFile* file);

private:
    // The rates before a change of the frame-rate choice, for its Undo.
    struct RateChange {
        ZNMediaFile* file = nullptr;
        std::optional<float> fileRate;
        std::optional<bool> fileDropFrames;
        std::optional<ZNFramesPerSecondOption> projectRate;
        std::optional<quint64> state; // the undo history's once the change was made
    };
    void tellLabelsMoved(const RateChange& change, AlertRequest request);
    void undoRateChange(const RateChange& change);
    UndoManager* undoManager() const;
    void syncStartOffsetControls();
    void syncFrameRateChoice(ZNMediaFile* file);
    // Shows the rate in the choice: an entry of the standard list, or one of its own after them
    // for a rate off the list (50, 59.94), kept from then on.
    void showFrameRate(const ZNFramesPerSecondOption& rate);
    void inUseMediaFileDidChange();
    void noSelectionAlert();
    QWidget* makePreviewArea();
    void registerLiveFeedObservers();

    ZNProjectSettingsController& m_controller;
    QCheckBox* m_pullUp = nullptr;
    QCheckBox* m_pullDown = nullptr;
    QCheckBox* m_feetFrames = nullptr;
    QLineEdit* m_offset = nullptr;
    QComboBox* m_frameRate = nullptr;
    QList<ZNFramesPerSecondOption> m_frameRates; // the choice's entries
    QPushButton* m_reset = nullptr;
    QListWidget* m_list = nullptr;
    std::vector<ZNMediaFile*> m_files;
    DelayedCall m_applyOffset;
    QCheckBox* m_liveFeedBox = nullptr;
    QWidget* m_capturePreview = nullptr;
    ZNLiveFeedDeviceNameDisplayView* m_deviceNames = nullptr;
    ZNMediaPreviewWatermarkView* m_watermark = nullptr;
    DelayedCall m_previewUpdate;
    ZNMediaFileActions* m_actions = nullptr;
    std::vector<ScopedObserver> m_liveFeedObservers;
    ScopedObserver m_mediaObserver;
    std::vector<ScopedObserver> m_undoObservers;
    std::unique_ptr<ZNMediaImportPlayerPreview> m_mediaPreview;
    QString m_previewingPath;
    bool m_startOffsetTextChanged = false;
};

} // namespace zn
