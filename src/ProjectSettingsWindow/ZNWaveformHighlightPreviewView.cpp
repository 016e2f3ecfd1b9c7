/*
 * Draws a track's speech blocks as tinted bands over the waveform and lets a click pick one.
 * Blocks are kept in seconds, and m_pointsPerSecond converts between them and widget positions for
 * both drawing and clicking.
 */
#include "ProjectSettingsWindow/ZNWaveformHighlightPreviewView.h"

#include "Models/ZNWaveFormData.h"

#include <QMouseEvent>
#include <QPainter>

namespace zn {

ZNWaveformHighlightPreviewView::ZNWaveformHighlightPreviewView(QWidget* parent) : ZNWaveformPreviewView(parent)
{
    setObjectName(QStringLiteral("previewView"));
}

void ZNWaveformHighlightPreviewView::setWaveformData(ZNWaveFormData* track)
{
    // The same track again keeps the blocks, selection and scale, which matters because the
    // options dialog calls this on every resize.
    if (track == waveformData())
        return;
    m_pointsPerSecond = 10;
    m_blocks = track ? track->audioBlockDescriptions() : std::vector<ZNWaveFormAudioBlockDescription>();
    m_selected.reset();
    ZNWaveformPreviewView::setWaveformData(track);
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

// Both bounds are exclusive: at 10 points per second x = 25 is 2.5 s and picks a block from 2 to 3
// s, while x = 20 does not. The first match wins, and a click outside the blocks clears the
// selection.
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

void ZNWaveformHighlightPreviewView::drawOverTrack(QPainter& painter, const QRectF& dirty)
{
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    for (const ZNWaveFormAudioBlockDescription& block : m_blocks) {
        const bool chosen = m_selected && m_selected->uuid == block.uuid;
        QColor fill = chosen ? QColor(Qt::blue) : QColor(Qt::green);
        fill.setAlphaF(0.2f);
        // A block starting at 2 s and lasting 1.5 s covers x = 20 to 35 at 10 points per second.
        painter.fillRect(
            QRectF(block.start * m_pointsPerSecond, dirty.top(), block.duration() * m_pointsPerSecond, dirty.height()),
            fill);
    }
    painter.restore();
}

} // namespace zn
