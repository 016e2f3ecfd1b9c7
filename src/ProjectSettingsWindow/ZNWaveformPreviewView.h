#pragma once

#include <QColor>
#include <QPointer>

#include <functional>
#include <QWidget>

namespace zn {

class ZNWaveFormData;

// A track's peak data at 10 points per second over a grid every 100 points, with a middle line:
// dark grey and green while the track's media file is on disk, red when it is missing (the line
// is red without a track too).
class ZNWaveformPreviewView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kPointsPerSecond = 10.0;

    explicit ZNWaveformPreviewView(QWidget* parent = nullptr);

    ZNWaveFormData* waveformData() const { return m_track; }
    virtual void setWaveformData(ZNWaveFormData* track);
    // Whether a track's media file is on disk; by default the file's own answer.
    void setFileExistsCheck(std::function<bool(const ZNWaveFormData&)> check) { m_fileExists = std::move(check); }

protected:
    void paintEvent(QPaintEvent* event) override;
    // What views drawing more over the same waveform change.
    virtual QColor backgroundColour() const;
    virtual double gridStep() const { return 100.0; }
    // Drawn over the peaks, before the middle line; only with a track.
    virtual void drawOverTrack(QPainter&, const QRectF&) { }

private:
    ZNWaveFormData* m_track = nullptr;
    std::function<bool(const ZNWaveFormData&)> m_fileExists;
};

} // namespace zn
