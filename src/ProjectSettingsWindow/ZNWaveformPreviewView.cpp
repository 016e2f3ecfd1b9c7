/*
 * Paints a strip of waveform in layers: background, grid, peaks, whatever a subclass adds, then
 * the middle line on top. Subclasses change the look through the virtual colour, grid step and
 * overlay methods, while the painting order stays here. The track is held by plain pointer, and a
 * deleted one is treated as absent when painting.
 */
#include "ProjectSettingsWindow/ZNWaveformPreviewView.h"

#include "Common/Waveform/NNWaveFormHelper.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNWaveFormData.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace zn {

ZNWaveformPreviewView::ZNWaveformPreviewView(QWidget* parent)
    : QWidget(parent), m_fileExists([](const ZNWaveFormData& track) {
          const ZNMediaFile* file = track.mediaFile();
          return file && file->fileExists();
      })
{
    setObjectName(QStringLiteral("waveformPreviewView"));
}

void ZNWaveformPreviewView::setWaveformData(ZNWaveFormData* track)
{
    if (track == m_track)
        return;
    m_track = track;
    update();
}

QColor ZNWaveformPreviewView::backgroundColour() const
{
    return palette().color(QPalette::Base);
}

void ZNWaveformPreviewView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRectF dirty = event->rect();
    painter.fillRect(dirty, backgroundColour());
    painter.setPen(QColor(Qt::lightGray));
    const double step = gridStep();
    // Starting from a multiple of the step keeps the grid in place whichever strip is repainted:
    // with a step of 100 and a left edge at 250, lines fall at 200, 300 and so on.
    for (double x = std::floor(dirty.left() / step) * step; x <= dirty.right(); x += step)
        painter.drawLine(QPointF(x, dirty.top()), QPointF(x, dirty.bottom()));
    const bool present = m_track && !m_track->isDeleted() && m_fileExists && m_fileExists(*m_track);
    if (m_track && !m_track->isDeleted()) {
        const QByteArray peaks = m_track->waveFormData();
        painter.setPen(QPen(present ? QColor(Qt::darkGray) : QColor(Qt::red), 1.0));
        NNWaveFormDataDrawInRect(&painter, peaks, 4.0, devicePixelRatioF(), 1.0, dirty, QRectF(rect()));
        drawOverTrack(painter, dirty);
    }
    painter.setPen(QPen(present ? QColor(Qt::green) : QColor(Qt::red), 1.0));
    const double middle = height() / 2.0;
    painter.drawLine(QPointF(dirty.left(), middle), QPointF(dirty.right(), middle));
}

} // namespace zn
