#pragma once

#include "Common/SpeechBlocks/ZNWaveFormAudioBlockDescription.h"

#include <QDialog>
#include <QPointer>

#include <memory>
#include <vector>

class QDoubleSpinBox;
class QLabel;
class QScrollArea;
class QSpinBox;

namespace zn {

class ZNWaveFormData;
class ZNWaveformHighlightPreviewView;

// The speech-detection settings of one audio track: threshold (shortest block, × 0.02 s) and
// tolerance (largest gap merged, × 0.1 s), stored with the track. Each change analyses the
// track again on a worker thread; the blocks found replace the track's stored ones on the main
// thread (a result overtaken by a newer change is dropped). A track without peak data keeps its
// stored blocks.
class ZNVoiceActivityDetectionOptionWindowController : public QDialog {
    Q_OBJECT
public:
    ZNVoiceActivityDetectionOptionWindowController(ZNWaveFormData* track, QWidget* parentWindow);
    ~ZNVoiceActivityDetectionOptionWindowController() override;

    ZNWaveFormData* waveFormData() const { return m_track; }
    double threshold() const;
    double tolerance() const;
    // Stores the settings with the track and analyses again.
    void setThreshold(double threshold);
    void setTolerance(double tolerance);
    void performAnalyze();
    bool isAnalyzing() const { return m_pending > 0; }
    void setOneSecondInPoints(int points);
    void showPreview();

    QLabel* statusLabel() const { return m_status; }
    ZNWaveformHighlightPreviewView* previewView() const { return m_preview; }

signals:
    void analysisFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void analysisDone(quint64 generation, bool ok, std::vector<ZNWaveFormAudioBlockDescription> blocks,
                      const QString& error);

    ZNWaveFormData* m_track;
    QSpinBox* m_thresholdBox = nullptr;
    QSpinBox* m_toleranceBox = nullptr;
    QSpinBox* m_scaleBox = nullptr;
    QLabel* m_status = nullptr;
    QScrollArea* m_scroll = nullptr;
    ZNWaveformHighlightPreviewView* m_preview = nullptr;
    int m_oneSecondInPoints = 10;
    quint64 m_generation = 0;
    int m_pending = 0;
    // Results come back only while this lives (checked on the main thread).
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace zn
