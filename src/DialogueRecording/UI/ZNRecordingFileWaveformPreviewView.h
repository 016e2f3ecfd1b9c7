#pragma once

#include "DialogueRecording/UI/ZNRecordingFile.h"

#include <QColor>
#include <QWidget>

#include <functional>

namespace zn {

// The waveform of one take with a red play cursor; pressing and dragging move the cursor, the
// release asks for a seek there. Main thread.
class ZNRecordingFileWaveformPreviewView : public QWidget {
    Q_OBJECT
public:
    explicit ZNRecordingFileWaveformPreviewView(QWidget* parent = nullptr);

    void setRecordingFile(ZNRecordingFilePtr take);
    const ZNRecordingFilePtr& recordingFile() const { return m_take; }
    void setColours(const QColor& background, const QColor& waveform);
    double currentTime() const { return m_currentTime; }
    // Redraws only when the time changed.
    void setCurrentTime(double seconds);
    double duration() const { return m_duration; }
    void setDuration(double seconds);
    // Called with the time at a mouse release (the controller seeks there).
    void setSeekHandler(std::function<void(double)> handler) { m_seek = std::move(handler); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void moveCurrentTimeWithPoint(double x);
    void updateCursorColumns();

    ZNRecordingFilePtr m_take;
    QColor m_background = Qt::lightGray;
    QColor m_waveform = Qt::darkGray;
    double m_currentTime = 0.0;
    double m_duration = 0.0;
    std::function<void(double)> m_seek;
};

} // namespace zn
