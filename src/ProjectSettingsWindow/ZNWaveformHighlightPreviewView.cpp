#include "ProjectSettingsWindow/ZNWaveformHighlightPreviewView.h"

#include "Common/Waveform/NNWaveFormHelper.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNWaveFormData.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace zn {

ZNWaveformHighlightPreviewView::ZNWaveformHighlightPreviewView(QWidget* parent)
    : QWidget(parent), m_fileExists([](const ZNWaveFormData& track) {
          const ZNMediaFile* file = track.mediaFile();
          return file && file->fileExists();
      })
{
    setObjectName(QStringLiteral("previewView"));
}

void ZNWaveformHighlightPreviewView::setWaveformData(ZNWaveFormData* track)
{
    if (track == m_track)
        return;
    m_track = track;
    m_pointsPerSecond = 10;
    m_blocks = track ? track->audioBlockDescriptions() : std::vector<ZNWaveFormAudioBlockDescription>();
    m_selected.reset();
    update();
}

void ZNWaveformHighlightPreviewView::setAudioBlockDescriptions(std::vector<ZNWaveFormAudioBlockDescription> blocks)
{
    m_blocks = std::move(blocks);
    m_selected.reset();
    update();
}

void ZNWaveformHighlightPreviewView::setOneSecondInPoints(int points)
{
    m_pointsPerSecond = std::max(1, points);
    update();
}

void ZNWaveformHighlightPreviewView::selectBlockAt(double x)
{
    const double t = x / m_pointsPerSecond;
    m_selected.reset();
    for (const ZNWaveFormAudioBlockDescription& block : m_blocks) {
        if (block.start < t && t < block.end) {
            m_selected = block;
            break;
        }
    }
    update();
}

void ZNWaveformHighlightPreviewView::mouseReleaseEvent(QMouseEvent* event)
{
    selectBlockAt(event->position().x());
}

void ZNWaveformHighlightPreviewView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRectF dirty = event->rect();
    painter.fillRect(dirty, Qt::white);
    painter.setPen(QColor(Qt::lightGray));
    const double step = m_pointsPerSecond * 10.0;
    for (double x = std::floor(dirty.left() / step) * step; x <= dirty.right(); x += step)
        painter.drawLine(QPointF(x, dirty.top()), QPointF(x, dirty.bottom()));
    const bool present = m_track && !m_track->isDeleted() && m_fileExists && m_fileExists(*m_track);
    if (m_track && !m_track->isDeleted()) {
        painter.setPen(QPen(present ? QColor(Qt::darkGray) : QColor(Qt::red), 1.0));
        NNWaveFormDataDrawInRect(&painter, m_track->waveFormData(), 4.0, devicePixelRatioF(), 1.0, dirty, QRectF(rect()));
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        for (const ZNWaveFormAudioBlockDescription& block : m_blocks) {
            const bool chosen = m_selected && m_selected->uuid == block.uuid;
            QColor fill = chosen ? QColor(Qt::blue) : QColor(Qt::green);
            fill.setAlphaF(0.2f);
            painter.fillRect(QRectF(block.start * m_pointsPerSecond, dirty.top(), block.duration() * m_pointsPerSecond,
                                    dirty.height()),
                             fill);
        }
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter.setPen(QPen(present ? QColor(Qt::green) : QColor(Qt::red), 1.0));
    const double middle = height() / 2.0;
    painter.drawLine(QPointF(dirty.left(), middle), QPointF(dirty.right(), middle));
}

} // namespace zn
