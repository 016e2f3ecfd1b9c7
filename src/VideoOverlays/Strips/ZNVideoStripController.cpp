/*
 * Keeps a buffer of drawn time behind a strip and slides it as the window moves. prepareForTime()
 * stores the window and draws a new buffer once the old one no longer covers it; layout() then
 * places strip and buffer. Subclasses supply the look and the painting.
 */
#include "VideoOverlays/Strips/ZNVideoStripController.h"

#include "Models/ZNProjectSetting.h"
#include "VideoOverlays/ZNVideoOverlayController.h"

namespace zn {

ZNVideoStripController::ZNVideoStripController()
{
    m_strip->setAnchorPoint({0, 0});
    m_strip->addSublayer(m_buffer);
    m_buffer->setDrawer([this](QPainter& painter, const QSizeF& size) {
        if (m_buffer->startTime && m_buffer->endTime)
            drawBuffer(painter, size, *m_buffer->startTime, *m_buffer->endTime, mirrored());
    });
    // Both change the picture itself while its times still fit, so the staleness test would not
    // notice.
    for (quint32 group : {ZNSettingGroup::Speed, ZNSettingGroup::Direction})
        observeGroup(group, true, [this] {
            forceUpdate();
            redraw();
        });
}

void ZNVideoStripController::prepareForTime(std::optional<double> start, std::optional<double> end,
                                            std::optional<double>)
{
    m_start = start.value_or(0);
    m_end = end.value_or(0);
    if (stripBufferNeedsRedraw(m_buffer->startTime, m_buffer->endTime, m_start, m_end))
        syncBuffer();
}

void ZNVideoStripController::syncBuffer()
{
    m_buffer->startTime = m_start;
    // A window of 10 to 18 s gets a buffer of 10 to 23 s.
    m_buffer->endTime = m_end + kBufferLead;
    // The frame has to be set before redraw(), which takes its size from the bounds.
    placeBuffer();
    m_buffer->redraw();
}

void ZNVideoStripController::forceUpdate()
{
    syncBuffer();
}

void ZNVideoStripController::placeBuffer()
{
    if (!m_buffer->startTime || !m_buffer->endTime)
        return;
    m_buffer->setFrame(stripBufferFrame(m_start, *m_buffer->startTime, *m_buffer->endTime, scrollPointsPerSecond(),
                                        m_strip->bounds().width(), m_strip->bounds().height(), mirrored()));
}

void ZNVideoStripController::layout()
{
    if (!overlayController())
        return;
    auto tx = overlayController()->layoutTransaction(this);
    const Look l = look();
    // Goes first because placeBuffer() reads the strip's bounds.
    m_strip->setFrame(stripFrame(mainBounds(), l.size, l.altitude));
    m_strip->setOpacity(double(1.0f - float(l.transparency)));
    placeBuffer();
    // A buffer of a new size is drawn again for it.
    m_buffer->layoutIfNeeded();
    didLayoutStrip();
}

} // namespace zn
