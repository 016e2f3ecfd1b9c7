#pragma once

#include "DialogueRecording/UI/ZNRecordingFile.h"
#include "Platform/NotificationCenter.h"

#include <QWidget>

#include <memory>
#include <vector>

class QTimer;
class QToolButton;

namespace zn {

class Player;
class UserDefaults;
class ZNRecordingFileWaveformPreviewView;

// The take preview under the take list: the take's waveform, played on its own (without the
// picture) with a cursor that follows, seeking where the waveform is clicked. The document's
// playback starting, or another output chosen, stops it. Main thread.
class ZNRecordingFileWaveformPreviewViewController : public QWidget {
    Q_OBJECT
public:
    explicit ZNRecordingFileWaveformPreviewViewController(UserDefaults& defaults, QWidget* parent = nullptr);
    ~ZNRecordingFileWaveformPreviewViewController() override;

    void setRecordingFile(ZNRecordingFilePtr take);
    const ZNRecordingFilePtr& recordingFile() const { return m_take; }
    ZNRecordingFileWaveformPreviewView* waveformView() const { return m_view; }
    QToolButton* playStopButton() const { return m_playStop; }
    bool isPlaying() const;

    void playRecordingFilePreview(); // a toggle
    void stopRecordingFilePreview();
    void stopPreview();
    void seekToTimeInterval(double seconds);
    void syncColours();

private:
    void playDidEnd();
    void setButtonPicture(bool playing);

    UserDefaults& m_defaults;
    ZNRecordingFilePtr m_take;
    ZNRecordingFileWaveformPreviewView* m_view = nullptr;
    QToolButton* m_playStop = nullptr;
    QTimer* m_cursorTimer = nullptr;
    std::unique_ptr<Player> m_player;
    QString m_prevBgColourHex;
    QString m_prevWaveformColourHex;
    bool m_coloursKnown = false;
    std::vector<ScopedObserver> m_observers;
    QMetaObject::Connection m_defaultsConnection;
};

} // namespace zn
