/*
 * Runs the band's background, text and rebuilding indicator as one renderer. Settings, viewport
 * size and flip are stored here and passed on to the three, which prepare() creates. Each update
 * first works out from the scene renderer's words which characters have a band and which scenes
 * each band covers, then updates the three in turn. Rendering goes from back to front.
 */
#include "VideoWindow/GLRenderers/ZNOpenGLRythmoBandRenderer.h"

#include "VideoWindow/GLRenderers/ZNOpenGLRythmoBandRebuildingIndicatorRenderer.h"
#include "VideoWindow/GLRenderers/ZNOpenGLRythmoBandSubRenderers.h"
#include "VideoWindow/GLRenderers/ZNOpenGLVideoWindowSceneRenderer.h"
#include "VideoWindow/OpenGL/ZNOverlayOptimisedLine.h"
#include "VideoWindow/OpenGL/ZNVideoOverlayAppearance.h"

#include <algorithm>

namespace zn {

// Altitude and height are fractions of the viewport's height, and each slot lies one band height
// nearer to zero. With a viewport of 1000, altitude 0.1, height 0.2 and slot 2 the edge is 1000 -
// 100 - 400 = 500.
double zn_bandBottomEdge(double viewportHeight, double altitude, double height, int slot)
{
    return viewportHeight - altitude * viewportHeight - double(slot) * height * viewportHeight;
}

ZNOpenGLRythmoBandRenderer::ZNOpenGLRythmoBandRenderer() = default;
ZNOpenGLRythmoBandRenderer::~ZNOpenGLRythmoBandRenderer() = default;

void ZNOpenGLRythmoBandRenderer::prepare()
{
    // Gives a new child the state that the setters stored before it existed.
    const auto adopt = [this](auto& renderer) {
        renderer->setRythmoBandRenderer(this);
        renderer->setSettings(m_settings);
        renderer->setViewportSize(m_viewportSize);
        renderer->setFlipped(m_flipped);
    };
    if (!m_background) {
        m_background = std::make_unique<ZNOpenGLRythmoBandBackgroundRenderer>();
        adopt(m_background);
    }
    if (!m_text) {
        m_text = std::make_unique<ZNOpenGLRythmoBandTextRenderer>();
        adopt(m_text);
    }
    if (!m_indicator) {
        m_indicator = std::make_unique<ZNOpenGLRythmoBandRebuildingIndicatorRenderer>();
        adopt(m_indicator);
    }
    // Existing ones too: after unloadResources they make their GL objects again.
    m_background->prepare();
    m_text->prepare();
    m_indicator->prepare();
}

void ZNOpenGLRythmoBandRenderer::setSettings(ZNOverlaySettingsPtr settings)
{
    // Stored even when there are no children yet, so that prepare() can hand it over; the size and
    // flip setters do the same.
    m_settings = std::move(settings);
    if (m_background)
        m_background->setSettings(m_settings);
    if (m_text)
        m_text->setSettings(m_settings);
    if (m_indicator)
        m_indicator->setSettings(m_settings);
}

QSizeF ZNOpenGLRythmoBandRenderer::viewportSize() const
{
    return m_background ? m_background->viewportSize() : m_viewportSize;
}

void ZNOpenGLRythmoBandRenderer::setViewportSize(QSizeF size)
{
    m_viewportSize = size;
    if (m_background)
        m_background->setViewportSize(size);
    if (m_text)
        m_text->setViewportSize(size);
    if (m_indicator)
        m_indicator->setViewportSize(size);
}

bool ZNOpenGLRythmoBandRenderer::isFlipped() const
{
    return m_flipped;
}

void ZNOpenGLRythmoBandRenderer::setFlipped(bool flipped)
{
    m_flipped = flipped;
    if (m_background)
        m_background->setFlipped(flipped);
    if (m_text)
        m_text->setFlipped(flipped);
    if (m_indicator)
        m_indicator->setFlipped(flipped);
}

// Answers 1 when a pinned character is set but has no band now, so that adding it leaves the first
// slot free. It relies on the visibility found by the last updateVisibleBands().
int ZNOpenGLRythmoBandRenderer::pinnedSlotOffset() const
{
    return m_settings && m_settings->rythmobandAltitudeAutoAdjustmentEnabled &&
                   !m_settings->pinnedCharacterUUID.isEmpty() && !m_pinnedCharacterVisible
               ? 1
               : 0;
}

// Keeps one line per character, the first met, to stand for its band. Words of characters 3, 1, 3,
// 2 give bands 1, 2, 3, and pinning character 3 gives 3, 1, 2. Null words and words without a line
// are skipped. pinnedVisible must not be null; it stays false when nothing is pinned or autoAdjust
// is off, even if that character has a band.
void ZNOpenGLRythmoBandRenderer::visibleBandsOfWords(const Words& words, const QString& pinnedCharacterUUID,
                                                     bool autoAdjust, Lines& out, bool* pinnedVisible)
{
    out.clear();
    for (const ZNOverlayOptimisedWord* word : words) {
        const ZNOverlayOptimisedLine* line = word ? word->line : nullptr;
        if (!line)
            continue;
        const bool known = std::any_of(out.begin(), out.end(), [line](const ZNOverlayOptimisedLine* band) {
            return band->characterIndex == line->characterIndex && band->characterUUID == line->characterUUID;
        });
        if (!known)
            out.push_back(line);
    }
    *pinnedVisible = false;
    // Index and uuid together identify a band, so two bands can share an index; the stable sort
    // keeps those in word order.
    std::stable_sort(out.begin(), out.end(), [](const ZNOverlayOptimisedLine* a, const ZNOverlayOptimisedLine* b) {
        return a->characterIndex < b->characterIndex;
    });
    if (pinnedCharacterUUID.isEmpty() || !autoAdjust)
        return;
    const auto pinned = std::find_if(out.begin(), out.end(), [&](const ZNOverlayOptimisedLine* band) {
        return band->characterUUID == pinnedCharacterUUID;
    });
    if (pinned == out.end())
        return;
    // Moves the pinned band to the front while the others keep their order.
    std::rotate(out.begin(), pinned, pinned + 1);
    *pinnedVisible = true;
}

// Works in two passes, because a scene's span depends on all its words, whichever character speaks
// them. The first widens each scene's span: words at 2 to 4 and 3 to 7 give 2 to 7. The second
// adds one piece for each pairing of band and scene that has a word.
void ZNOpenGLRythmoBandRenderer::bandPiecesOfWords(const Words& words, const Lines& bands, Pieces& out)
{
    out.clear();
    m_sceneUUIDs.clear();
    m_sceneWords.clear();
    // Answers the number of known scenes when the uuid is new, which the first pass takes as the
    // sign to add it.
    const auto sceneOf = [this](const ZNOverlayOptimisedLine& line) {
        return std::size_t(std::find(m_sceneUUIDs.begin(), m_sceneUUIDs.end(), line.sceneUUID) - m_sceneUUIDs.begin());
    };
    for (const ZNOverlayOptimisedWord* word : words) {
        if (!word || !word->line)
            continue;
        const std::size_t scene = sceneOf(*word->line);
        if (scene == m_sceneUUIDs.size()) {
            m_sceneUUIDs.push_back(word->line->sceneUUID);
            m_sceneWords.push_back({word->startTime, word->endTime});
            continue;
        }
        RhythmoBand::SceneWords& span = m_sceneWords[scene];
        span.start = std::min(span.start, word->startTime);
        span.end = std::max(span.end, word->endTime);
    }
    // The spans are read below with the same index as the uuids, so their order has to match.
    RhythmoBand::sceneSpans(m_sceneWords, m_sceneSpans);
    for (const ZNOverlayOptimisedWord* word : words) {
        const ZNOverlayOptimisedLine* line = word ? word->line : nullptr;
        if (!line)
            continue;
        const auto band = std::find_if(bands.begin(), bands.end(), [line](const ZNOverlayOptimisedLine* b) {
            return b->characterIndex == line->characterIndex && b->characterUUID == line->characterUUID;
        });
        if (band == bands.end())
            continue;
        const std::size_t b = std::size_t(band - bands.begin());
        const std::size_t scene = sceneOf(*line);
        const bool known = std::any_of(out.begin(), out.end(), [&](const BandPiece& piece) {
            return piece.band == b && piece.line->sceneUUID == line->sceneUUID;
        });
        // The first word's line stands for the whole piece; later words of the same band and scene
        // add nothing.
        if (!known)
            out.push_back({b, line, m_sceneSpans[scene].from, m_sceneSpans[scene].to});
    }
}

void ZNOpenGLRythmoBandRenderer::updateVisibleBands()
{
    // Lets the reference bind to an empty list when there is no scene renderer, which clears bands
    // and pieces.
    static const Words kNoWords;
    const Words& words = m_sceneRenderer ? m_sceneRenderer->rythmoBandTextToShow() : kNoWords;
    visibleBandsOfWords(words, m_settings ? m_settings->pinnedCharacterUUID : QString(),
                        m_settings && m_settings->rythmobandAltitudeAutoAdjustmentEnabled, m_visibleBands,
                        &m_pinnedCharacterVisible);
    // Pieces store positions in m_visibleBands, so they are built after its final order is set and
    // from the same words.
    bandPiecesOfWords(words, m_visibleBands, m_bandPieces);
}

void ZNOpenGLRythmoBandRenderer::update()
{
    m_useColouredText = m_settings && m_settings->useColouredText;
    // Comes before the children's updates, so the bands are those of the current words when they
    // run.
    updateVisibleBands();
    if (m_background)
        m_background->update();
    if (m_text)
        m_text->update();
    if (m_indicator)
        m_indicator->update();
}

void ZNOpenGLRythmoBandRenderer::render()
{
    if (m_background)
        m_background->render();
    if (m_text)
        m_text->render();
    // While this switch is off the indicator's render() isn't called, so its countdown to hiding
    // waits too.
    if (m_indicator && m_shouldShowRebuildingIndicator)
        m_indicator->render();
}

// The children themselves stay, with their settings and size; prepare() has to run again before
// the next drawing.
void ZNOpenGLRythmoBandRenderer::unloadResources()
{
    if (m_background)
        m_background->unloadResources();
    if (m_text)
        m_text->unloadResources();
    if (m_indicator)
        m_indicator->unloadResources();
}

} // namespace zn
