#pragma once

#include <QPointer>
#include <QWidget>

class QScrollArea;
class QTableView;

namespace zn {

class ZNMediaFile;
class ZNMediaTrackTableModel;
class ZNVoiceActivityDetectionOptionWindowController;
class ZNWaveFormData;
class ZNWaveformPreviewView;

// The audio tracks of the media file chosen in the media tab: the default track, each track's
// language (a language dragged onto a track, or a track dragged onto a language), and the
// selected track's waveform.
class ZNMediaTrackManagementViewController : public QWidget {
    Q_OBJECT
public:
    explicit ZNMediaTrackManagementViewController(QWidget* parent = nullptr);

    void setMediaFile(ZNMediaFile* file);
    // The preview follows the selected track: its duration at 10 points per second.
    void updateWaveformPreviewView();
    void unlinkSelectedLanguage();
    // The speech-detection settings of the selected track (the last one opened is kept).
    void didClickOptionButton();
    ZNVoiceActivityDetectionOptionWindowController* activityDetectionOptionWindowController() const;

    ZNMediaTrackTableModel* model() const { return m_model; }
    QTableView* audioTrackTableView() const { return m_table; }
    ZNWaveformPreviewView* waveformPreviewView() const { return m_preview; }

private:
    ZNMediaTrackTableModel* m_model = nullptr;
    QTableView* m_table = nullptr;
    QScrollArea* m_scroll = nullptr;
    ZNWaveformPreviewView* m_preview = nullptr;
    QPointer<ZNVoiceActivityDetectionOptionWindowController> m_detection;
    ZNWaveFormData* m_selectedBeforeReset = nullptr;
};

} // namespace zn
