/*
 * Draws the samples of a take and, over them, a cursor placed by the ratio of current time to
 * duration. Mouse positions go through the inverse ratio to become times. A change of take,
 * colours or duration repaints the whole view, while a move of the cursor repaints two narrow
 * strips.
 */
#include "DialogueRecording/UI/ZNRecordingFileWaveformPreviewView.h"

#include "Common/Waveform/NNWaveFormHelper.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace zn {

ZNRecordingFileWaveformPreviewView::ZNRecordingFileWaveformPreviewView(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(60);
}

void ZNRecordingFileWaveformPreviewView::setRecordingFile(ZNRecordingFilePtr take)
{
    m_take = std::move(take);
    update();
}

void ZNRecordingFileWaveformPreviewView::setColours(const QColor& background, const QColor& waveform)
{
    m_background = background;
    m_waveform = waveform;
    update();
}

void ZNRecordingFileWaveformPreviewView::setCurrentTime(double seconds)
{
    if (seconds == m_currentTime)
        return;
    // Only the columns under the old and the new cursor: the waveform between stays as drawn.
    updateCursorColumns();
    m_currentTime = seconds;
    updateCursorColumns();
}

void ZNRecordingFileWaveformPreviewView::updateCursorColumns()
{
    // Without a duration paintEvent draws no cursor, and the division below would have no meaning.
    if (m_duration == 0.0)
        return;
    // At 30 s of 120 s in a view 400 wide, x is 100 and the strip covers columns 98 to 102, wide
    // enough for the one-pixel line and its rounding.
    const int x = int(std::floor(m_currentTime / m_duration * width()));
    update(QRect(x - 2, 0, 5, height()));
}

void ZNRecordingFileWaveformPreviewView::setDuration(double seconds)
{
    m_duration = seconds;
    update();
}

void ZNRecordingFileWaveformPreviewView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), m_background);
    if (m_take && m_take->isLoaded() && !m_take->waveformData().isEmpty()) {
        painter.setPen(m_waveform);
        NNWaveFormDataDrawInRect(&painter, QByteArrayView(m_take->waveformData()), 0.0, devicePixelRatioF(), 1.0,
                                 QRectF(event->rect()), QRectF(rect()));
    }
    // Drawn last so that the cursor lies over the waveform.
    if (m_duration != 0.0) {
        const double x = m_currentTime / m_duration * width();
        painter.setPen(QPen(Qt::red, 1.0));
        painter.drawLine(QPointF(x, 0), QPointF(x, height()));
    }
}

void ZNRecordingFileWaveformPreviewView::moveCurrentTimeWithPoint(double x)
{
    // The inverse of the cursor's position: x 100 of 400 with a duration of 120 s gives 30 s. A
    // view without width or duration gives 0.
    setCurrentTime(width() > 0 && m_duration > 0 ? x / width() * m_duration : 0.0);
}

void ZNRecordingFileWaveformPreviewView::mousePressEvent(QMouseEvent* event)
{
    moveCurrentTimeWithPoint(event->position().x());
}

void ZNRecordingFileWaveformPreviewView::mouseMoveEvent(QMouseEvent* event)
{
    moveCurrentTimeWithPoint(event->position().x());
}

void ZNRecordingFileWaveformPreviewView::mouseReleaseEvent(QMouseEvent* event)
{
    moveCurrentTimeWithPoint(event->position().x());
    // Dragging only moves the cursor; the handler hears one time, the final one.
    if (m_seek)
        m_seek(m_currentTime);
}

} // namespace zn
