/*
 * Draws the bars that sweep towards a fixed finish bar and meet it when their line starts. The
 * caller sets the time, the candidate lines and the MIDI trigger; update() then picks the lines in
 * range, places one rectangle for each and writes them to the model, which render() draws.
 * Rectangle 0 is the finish bar, and m_used counts the rectangles filled in this frame.
 */
#include "VideoWindow/GLRenderers/ZNOpenGLStreamerRenderer.h"

#include "VideoWindow/OpenGL/ZNOverlayOptimisedLine.h"
#include "VideoWindow/OpenGL/ZNVideoOverlayAppearance.h"

#include <algorithm>

namespace zn {

ZNOpenGLStreamerRenderer::ZNOpenGLStreamerRenderer()
{
    // Slot 0 keeps this white, because update() sets colours only for the slots after it.
    for (OTColoredRect& r : m_rects)
        r.setColor(QColor(255, 255, 255, 255));
}

void ZNOpenGLStreamerRenderer::prepare()
{
    if (!m_shader)
        m_shader = makeColouredShader();
    if (!m_model)
        m_model = makeRectModel(kMaxRects);
    m_needsToUpdateProjectionMatrix = true;
}

const ZNOpenGLStreamerRenderer::Lines& ZNOpenGLStreamerRenderer::filteredLines()
{
    const double d = m_settings ? m_settings->streamerDuration : 0.0;
    m_filtered.clear();
    for (const ZNOverlayOptimisedLine* line : m_candidates) {
        // With d = 2, a line starting at 10 is kept from time 8 to 10.05.
        if (line->startTime <= m_currentTime + d && m_currentTime <= line->startTime + 0.05)
            m_filtered.push_back(line);
    }
    return m_filtered;
}

void ZNOpenGLStreamerRenderer::update()
{
    const double t = m_currentTime;
    // The MIDI streamer ends by itself 0.05 seconds after its time, the same grace that lines get.
    if (m_midiExists && t > m_midiTime + 0.05)
        m_midiExists = false;
    m_used = 0;
    const auto clear = [this] {
        m_used = 0;
        if (m_model)
            m_model->setRectCount(0);
    };
    const double d = m_settings ? m_settings->streamerDuration : 0.0;
    // A bar's speed is X / d: without a duration nothing can sweep.
    if (!m_settings || !(d > 0))
        return clear();
    if (!m_midiExists && m_candidates.empty())
        return clear();
    const Lines& lines = filteredLines();
    if (!m_midiExists && lines.empty())
        return clear();
    const ZNVideoOverlayAppearance& s = *m_settings;
    const double vw = m_viewportSize.width(), vh = m_viewportSize.height();
    const double X = 0.8 * vw, sw = s.streamerWidth, height = vh * s.streamerHeight;
    m_rects[0].setFrame(QRectF(X - sw / 2, 0, sw, height));
    m_used = 1;
    for (const ZNOverlayOptimisedLine* line : lines) {
        // The finish bar takes one of the 64 slots, which leaves 63 for lines.
        if (m_used >= kMaxRects) {
            qCInfo(lcGLRenderers, "Too many streamer lines...");
            break;
        }
        // With X = 800, d = 2 and a line starting at 10, the bar's centre is at 400 at time 9 and
        // at 800 at time 10. min() then holds it on the finish bar for the remaining 0.05 seconds.
        const double x = std::min(X / d * (d - (line->startTime - t)), X) - sw / 2;
        OTColoredRect& r = m_rects[m_used++];
        r.setFrame(QRectF(x, 0, sw, height));
        r.setColor(s.streamerUseManualColor ? s.streamerManualColor : line->bandColour);
    }
    if (m_midiExists && m_used < kMaxRects) {
        const double unclamped = (d - (m_midiTime - t)) * X / d;
        qCDebug(lcGLRenderers, "%f", unclamped);
        OTColoredRect& r = m_rects[m_used++];
        r.setFrame(QRectF(std::min(unclamped, X) - sw / 2, 0, sw, height));
        r.setColor(s.streamerManualColor);
    }
    // When the write fails, the count goes back to zero, so that usedRects() does not report
    // rectangles the model did not get.
    if (m_model && !writeRects(*m_model, m_used, [this](GLuint i, OTVertex* v) { m_rects[i].fillVertices(v); }))
        m_used = 0;
}

void ZNOpenGLStreamerRenderer::render()
{
    if (!m_model || !m_shader || !m_model->rectCount())
        return;
    applyProjectionIfNeeded(m_shader.get());
    m_model->bind();
    m_shader->use();
    m_model->draw();
    m_model->unbind();
}

void ZNOpenGLStreamerRenderer::unloadResources()
{
    m_shader.reset();
    m_model.reset();
}

} // namespace zn
