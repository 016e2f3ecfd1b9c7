#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QSlider;

namespace zn {

class OTDialogueRecordingManager;

// The capture engine's choices as controls, kept in step with it both ways: the input device,
// monitoring and its output, the two volumes and the take format. Shown by the recording
// window's format popover and the recording preferences pane. Main thread.
class ZNRecordingOptionsForm : public QWidget {
    Q_OBJECT
public:
    explicit ZNRecordingOptionsForm(OTDialogueRecordingManager& engine, QWidget* parent = nullptr);

    QComboBox* inputDevices() const { return m_inputs; }
    QComboBox* outputFormats() const { return m_formats; }
    QComboBox* samplingRates() const { return m_rates; }
    QComboBox* numbersOfChannels() const { return m_channels; }

private:
    void reload();

    OTDialogueRecordingManager& m_engine;
    QComboBox* m_inputs = nullptr;
    QComboBox* m_outputs = nullptr;
    QCheckBox* m_monitor = nullptr;
    QSlider* m_captureVolume = nullptr;
    QSlider* m_monitorVolume = nullptr;
    QComboBox* m_formats = nullptr;
    QComboBox* m_rates = nullptr;
    QComboBox* m_depths = nullptr;
    QComboBox* m_channels = nullptr;
    bool m_reloading = false;
};

} // namespace zn
