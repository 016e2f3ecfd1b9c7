#pragma once

#include "DialogueRecording/OTDialogueRecordingManager.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace zn {

class OTAudioMeterView;
class UserDefaults;

// The recording pane of the preferences: the engine's input, monitoring and take format, two
// meters to test the input, and where the recording folders lie. The capture runs while the
// pane is shown. Main thread.
class ZNAudioRecordPreferencesViewController : public QWidget, public OTDialogueRecordingAudioLevelPreview {
    Q_OBJECT
public:
    ZNAudioRecordPreferencesViewController(OTDialogueRecordingManager& engine, UserDefaults& defaults,
                                           QWidget* parent = nullptr);
    ~ZNAudioRecordPreferencesViewController() override;

    void updatePreviewWithConnection(const OTAudioCaptureConnection* connection, double progress) override;
    void startSessionTest();
    void stopSessionTest();
    void revealWorkingDirInFinderIfPossinble();
    void chooseWorkingDir();

    OTAudioMeterView* leftMeterView() const { return m_left; }
    OTAudioMeterView* rightMeterView() const { return m_right; }
    QComboBox* workingDirType() const { return m_type; }
    QPushButton* customWorkingDirChooseButton() const { return m_choose; }
    QLineEdit* customWorkingDirPathTextField() const { return m_path; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void workingDirTypeDidChange();

    OTDialogueRecordingManager& m_engine;
    UserDefaults& m_defaults;
    OTAudioMeterView* m_left = nullptr;
    OTAudioMeterView* m_right = nullptr;
    QComboBox* m_type = nullptr;
    QLineEdit* m_path = nullptr;
    QPushButton* m_choose = nullptr;
    bool m_testing = false;
};

} // namespace zn
