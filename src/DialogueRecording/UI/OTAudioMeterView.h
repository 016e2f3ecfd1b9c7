#pragma once

#include <QImage>
#include <QWidget>

namespace zn {

// A horizontal level meter for one input channel, -60 dB at the left edge to 0 dB at the right,
// with a peak marker and a read-out beside it. It shows the values it is given: the peak hold
// comes from the capture. Main thread.
class OTAudioMeterView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kFloor = -60.0;

    explicit OTAudioMeterView(QWidget* parent = nullptr);

    double decibelValue() const { return m_decibelValue; }
    double peakValue() const { return m_peakValue; }
    bool showDecibel() const { return m_showDecibel; }
    // Clamped to -60..0; not a number reads -60.
    void setDecibelValue(double value);
    void setPeakValue(double value);
    void setShowDecibel(bool show) { m_showDecibel = show; }

    // Our meter images: the empty meter, and the lit one in its colour zones (green to -12 dB,
    // yellow to -3 dB, red above).
    static QImage backgroundImage();
    static QImage meterImage();
    // Draws the meter into a painter over a size (what paintEvent does).
    void drawInto(QPainter& painter, QSize size) const;

    QSize sizeHint() const override { return {200, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_decibelValue = kFloor;
    double m_peakValue = kFloor;
    bool m_showDecibel = true;
};

} // namespace zn
