/*
 * Turns the bands and words of the current moment into rectangles, uploads them as vertices and
 * draws them. The background half reads the visible bands and their pieces from the owning band
 * renderer, so those must be up to date before its update() runs. The text half gives each scene
 * word a pooled rectangle showing an image from its own atlas, then groups the rectangles by atlas
 * bin, so that one texture serves each group. In both, prepare() makes the GPU objects, update()
 * fills them and render() only draws.
 */
#include "VideoWindow/GLRenderers/ZNOpenGLRythmoBandSubRenderers.h"

#include "VideoWindow/GLRenderers/ZNOpenGLRythmoBandRenderer.h"
#include "VideoWindow/GLRenderers/ZNOpenGLVideoWindowSceneRenderer.h"
#include "VideoWindow/OpenGL/NNGLTextTextureBin.h"
#include "VideoWindow/OpenGL/NNResidentTextAtlas.h"
#include "VideoWindow/OpenGL/NNTextItemForBin.h"
#include "VideoWindow/OpenGL/ZNOverlayOptimisedLine.h"
#include "VideoWindow/OpenGL/ZNSyncTimingSnapshot.h"
#include "VideoWindow/OpenGL/ZNVideoOverlayAppearance.h"

#include <algorithm>

namespace zn {

namespace {

QColor withAlpha(QColor colour, double alpha)
{
    // An invalid colour is returned as it came, so that it still reads as "no colour".
    if (colour.isValid())
        colour.setAlphaF(float(alpha));
    return colour;
}

// Counts as not reversed while the band or its scene renderer is not set.
bool reversed(const ZNOpenGLRythmoBandRenderer* band)
{
    return band && band->sceneRenderer() && band->sceneRenderer()->reverseScrollDirection();
}

} // namespace

// --- background

void ZNOpenGLRythmoBandBackgroundRenderer::prepare()
{
    if (!m_shader)
        m_shader = makeColouredShader();
    if (!m_model)
        m_model = makeRectModel(kMaxRects);
    m_visibleBandRects.reserve(kMaxRects);
    // A newly made shader has no projection yet, so render() has to set it again.
    m_needsToUpdateProjectionMatrix = true;
}

void ZNOpenGLRythmoBandBackgroundRenderer::update()
{
    const double W = m_viewportSize.width(), H = m_viewportSize.height();
    // This returns before the clear below, so the previous rectangles stay in place.
    if (H == 0) {
        qCInfo(lcGLRenderers, "Can't (or don't need to) update because viewport size is invlaid (height = %f)", H);
        return;
    }
    m_visibleBandRects.clear();
    // The list is empty here and is still passed on to the model, rather than leaving the last
    // frame's strips in it.
    if (!m_band || !m_settings)
        return rebuildBandRects();
    const ZNVideoOverlayAppearance& s = *m_settings;
    const double alpha = s.rythmobandAlpha;
    // The trigger position is a fraction of the width and marks the middle of the bar: with W =
    // 1000, position 0.25 and width 4, the bar runs from 248 to 252.
    const double triggerX = s.triggerPosition * W - s.triggerWidth / 2.0;
    const int p = m_band->pinnedSlotOffset();
    const QRectF viewport(0, 0, W, H);
    const ZNOpenGLVideoWindowSceneRenderer* scene = m_band->sceneRenderer();
    const double start = scene ? scene->startTime() : 0.0, duration = scene ? scene->endTime() - start : 0.0;
    // Time to x as the words are placed; unbounded times reach the viewport's edges.
    const auto xAt = [&](double t) {
        // With start 10, duration 5 and W = 1000, time 12 gives x = 400, and an infinite time is
        // clamped to 0 or 1000. Without a duration the division is avoided: times before the start
        // go to the left edge and the others to the right, so an unbounded piece still covers the
        // whole width.
        return duration > 0 ? std::clamp((t - start) * W / duration, 0.0, W) : (t < start ? 0.0 : W);
    };
    const auto& bands = m_band->visibleBands();
    for (std::size_t k = 0; k < bands.size(); ++k) {
        const ZNOverlayOptimisedLine& band = *bands[k];
        const double h = band.height * H;
        // When bands stack, the position in the list decides the slot, shifted by the free pinned
        // slot. Otherwise each band's own altitude alone places it.
        const int slot = s.rythmobandAltitudeAutoAdjustmentEnabled ? int(k) + p : 0;
        const double bottom = zn_bandBottomEdge(H, band.altitude, band.height, slot);
        const QRectF frame(0, bottom - h, W, h);
        // A band outside the viewport loses its trigger mark as well, but k still counts it, so
        // the slots of the other bands do not move.
        if (!frame.intersects(viewport))
            continue;
        for (const ZNOpenGLRythmoBandRenderer::BandPiece& piece : m_band->bandPieces()) {
            if (piece.band != k)
                continue;
            const double left = xAt(piece.from), right = xAt(piece.to);
            // A piece wholly before or after the shown times has both ends clamped to the same
            // edge, which leaves no width to draw.
            if (right <= left)
                continue;
            const QColor colour = m_band->useColouredText() ? s.rythmobandBaseTextColor : piece.line->bandColour;
            m_visibleBandRects.emplace_back(withAlpha(colour, alpha), QRectF(left, frame.top(), right - left, h));
        }
        // Added after the band's strips, so that it is drawn later than they are and lands over
        // them.
        m_visibleBandRects.emplace_back(s.triggerColor, QRectF(triggerX, frame.top(), s.triggerWidth, h));
    }
    rebuildBandRects();
}

void ZNOpenGLRythmoBandBackgroundRenderer::rebuildBandRects()
{
    if (!m_model)
        return;
    writeRects(*m_model, GLuint(m_visibleBandRects.size()),
               [this](GLuint i, OTVertex* v) { m_visibleBandRects[i].fillVertices(v); });
}

void ZNOpenGLRythmoBandBackgroundRenderer::render()
{
    if (!m_shader || !m_model)
        return;
    applyProjectionIfNeeded(m_shader.get());
    // Set on each call, because the scroll direction can change without the rectangles being
    // rebuilt.
    m_shader->setModelMatrix(reversed(m_band) ? OTGLShader::reversedModelMatrix(m_viewportSize.width()) : QMatrix4x4());
    if (!m_model->rectCount())
        return;
    m_model->bind();
    m_shader->use();
    m_model->draw();
    m_model->unbind();
}

// Without shader and model render() returns at once, until prepare() makes them again.
void ZNOpenGLRythmoBandBackgroundRenderer::unloadResources()
{
    m_shader.reset();
    m_model.reset();
}

// --- one bin's words

void ZNOpenGLModelForTextPerTexture::prepare()
{
    for (auto& model : m_models) {
        if (!model)
            model = ZNOverlayRenderer::makeRectModel(kRectsPerModel);
    }
    m_textRects.reserve(kRectsPerModel);
}

// The counts are zeroed here because update() returns early when no rectangle was added and would
// leave them as they were. The bin and the models themselves are kept.
void ZNOpenGLModelForTextPerTexture::reset()
{
    m_textRects.clear();
    for (auto& model : m_models) {
        if (model)
            model->setRectCount(0);
    }
}

void ZNOpenGLModelForTextPerTexture::update()
{
    const std::size_t n = m_textRects.size();
    if (!n)
        return;
    // 300 rectangles give 2 chunks, of 256 and 44. An exact multiple gives one chunk more, which
    // is empty: 256 give 2 chunks, the second with a count of 0.
    std::size_t chunks = n / kRectsPerModel + 1;
    // At exactly 4096 the formula above would give 17 chunks for 16 models, hence >= and not >.
    // Rectangles past 4096 are not written.
    if (n >= kRectsPerModel * kModels) {
        qCWarning(lcGLRenderers, "Number of text is exceeding the limit %zu(%zu rects) > %zu", chunks, n, kModels);
        chunks = kModels;
    }
    for (std::size_t i = 0; i < chunks; ++i) {
        OTGLRectModel* model = m_models[i].get();
        if (!model)
            continue;
        const std::size_t first = i * kRectsPerModel;
        const std::size_t count = first < n ? std::min<std::size_t>(kRectsPerModel, n - first) : 0;
        ZNOverlayRenderer::writeRects(*model, GLuint(count), [&](GLuint j, OTVertex* v) {
            // j counts within this model, so first shifts it to the place in the whole list.
            const NNTextRect& rect = *m_textRects[first + j];
            // Reversed scrolling also changes the model matrix in render(), so the vertices must
            // be filled in the form that goes with it.
            if (m_reversed)
                rect.fillReversedVertices(v);
            else
                rect.fillVertices(v);
        });
    }
}

void ZNOpenGLModelForTextPerTexture::draw()
{
    // A null bin, or one without a GL texture, gives null here and nothing is drawn.
    auto* bin = dynamic_cast<NNGLTextTextureBin*>(m_bin.get());
    if (!bin || m_textRects.empty())
        return;
    bin->bindTexture();
    for (auto& model : m_models) {
        if (!model || !model->rectCount())
            continue;
        model->bind();
        model->draw();
        model->unbind();
    }
}

// --- words

ZNOpenGLRythmoBandTextRenderer::ZNOpenGLRythmoBandTextRenderer() = default;
ZNOpenGLRythmoBandTextRenderer::~ZNOpenGLRythmoBandTextRenderer() = default;

void ZNOpenGLRythmoBandTextRenderer::prepare()
{
    if (m_textRectPool.empty())
        m_textRectPool.resize(100);
    // The resident images are uploaded again into the context now current.
    m_atlas = std::make_unique<NNResidentTextAtlas>();
    m_atlas->setBinMaker([](QSizeF size) { return std::make_shared<NNGLTextTextureBin>(size, 1.0, 4); });
    // The cast relies on the bin maker above, which gives this atlas no other type of bin.
    m_atlas->setUploader([](NNTextBin& bin, QPoint at, const QImage& image) {
        static_cast<NNGLTextTextureBin&>(bin).uploadSubImage(at, image);
    });
    if (!m_shader)
        m_shader = makeTexturedShader();
    // The models are made anew along with the atlas. Eight is only a starting number, since
    // updateModels() adds more when the atlas has more bins.
    m_modelPerBin.clear();
    for (int i = 0; i < 8; ++i) {
        m_modelPerBin.push_back(std::make_unique<ZNOpenGLModelForTextPerTexture>());
        m_modelPerBin.back()->prepare();
    }
    m_numberOfVisibleModels = 0;
}

void ZNOpenGLRythmoBandTextRenderer::update()
{
    // Hands the pool out again from its start, so rectangles are reused from frame to frame.
    m_textRectIndex = 0;
    const ZNOpenGLVideoWindowSceneRenderer* scene = m_band ? m_band->sceneRenderer() : nullptr;
    if (!scene || !m_settings) {
        m_numberOfVisibleModels = 0;
        return;
    }
    const ZNVideoOverlayAppearance& s = *m_settings;
    m_currentTime = scene->currentTime();
    m_startTime = scene->startTime();
    m_duration = scene->endTime() - scene->startTime();
    // With coloured text the base stays invalid here, and textRectForWord() puts in the band
    // colour of the word's line.
    m_baseColor = m_band->useColouredText() ? QColor() : withAlpha(s.rythmobandBaseTextColor, s.rythmobandAlpha);
    m_hightlightedColor = withAlpha(s.rythmobandCurrentTextColor, s.rythmobandAlpha);
    // Pixels per second: 1000 pixels over 5 seconds give 200. Without a duration the last value is
    // kept, which avoids dividing by zero.
    if (m_duration > 0)
        m_multiplier = m_viewportSize.width() / m_duration;
    m_snapshot = scene->syncTimingData();
    updateModels();
}

void ZNOpenGLRythmoBandTextRenderer::updateModels()
{
    if (m_atlas)
        m_atlas->beginFrame();
    // Every word first, so that the resident bins of this frame are known.
    for (const ZNOverlayOptimisedWord* word : m_band->sceneRenderer()->rythmoBandTextToShow()) {
        if (word && word->textItemForDrawing)
            textRectForWord(*word);
    }
    // Stands in for the bin list when there is no atlas, so that the loops over bins run zero
    // times.
    static const std::vector<std::shared_ptr<NNTextBin>> kNoBins;
    const auto& bins = m_atlas ? m_atlas->bins() : kNoBins;
    if (m_modelPerBin.size() < bins.size()) {
        qCInfo(lcGLRenderers, "No more model for bin?");
        while (m_modelPerBin.size() < bins.size()) {
            m_modelPerBin.push_back(std::make_unique<ZNOpenGLModelForTextPerTexture>());
            m_modelPerBin.back()->prepare();
        }
    }
    for (std::size_t i = 0; i < bins.size(); ++i) {
        m_modelPerBin[i]->setTextureBin(bins[i]);
        m_modelPerBin[i]->reset();
    }
    // Each rectangle goes to the model of the resident bin its image lies in.
    for (std::size_t r = 0; r < m_textRectIndex; ++r) {
        const NNTextRect& rect = m_textRectPool[r];
        const NNTextBin* bin = rect.textItem() ? rect.textItem()->bin().get() : nullptr;
        // Bins are matched by address. A rectangle without an item or a bin finds no model and is
        // not drawn.
        for (std::size_t i = 0; bin && i < bins.size(); ++i) {
            if (bins[i].get() == bin) {
                m_modelPerBin[i]->addTextRect(&rect);
                break;
            }
        }
    }
    const bool isReversed = reversed(m_band);
    for (std::size_t i = 0; i < bins.size(); ++i) {
        m_modelPerBin[i]->setReversed(isReversed);
        m_modelPerBin[i]->update();
    }
    // Models beyond the current bins may still hold older words, and this count keeps render()
    // from drawing them.
    m_numberOfVisibleModels = bins.size();
}

// Uses the same slot rule as the background, so that words sit on their strip: the third visible
// band with a pinned offset of 1 goes to slot 3. The band is looked up by character UUID, and a
// character that is not found falls back to slot 0 with a warning.
double ZNOpenGLRythmoBandTextRenderer::bandBottomEdge(const ZNOverlayOptimisedLine& line) const
{
    const double H = m_viewportSize.height();
    if (!m_settings || !m_settings->rythmobandAltitudeAutoAdjustmentEnabled || m_band->visibleBands().empty())
        return zn_bandBottomEdge(H, line.altitude, line.height, 0);
    const auto& bands = m_band->visibleBands();
    const auto it = std::find_if(bands.begin(), bands.end(), [&line](const ZNOverlayOptimisedLine* band) {
        return band->characterUUID == line.characterUUID;
    });
    if (it == bands.end()) {
        qCWarning(lcGLRenderers).noquote()
            << QStringLiteral("Character %1 not found in the visible character list!").arg(line.characterName);
        return zn_bandBottomEdge(H, line.altitude, line.height, 0);
    }
    return zn_bandBottomEdge(H, line.altitude, line.height, int(it - bands.begin()) + m_band->pinnedSlotOffset());
}

const NNTextRect& ZNOpenGLRythmoBandTextRenderer::textRectForWord(const ZNOverlayOptimisedWord& word)
{
    // Growing a deque at its end leaves references to its elements valid, so rectangles already
    // handed out stay where they are.
    if (m_textRectIndex >= m_textRectPool.size())
        m_textRectPool.emplace_back();
    NNTextRect& rect = m_textRectPool[m_textRectIndex++];
    QColor base = m_baseColor;
    double h = 0.0, bottom = 0.0;
    if (word.line) {
        if (m_band && m_band->useColouredText())
            base = word.line->bandColour;
        h = word.line->height * m_viewportSize.height();
        bottom = bandBottomEdge(*word.line);
    }
    // The word takes 90 % of the band's height, with 5 % free above and below: for h = 100 and
    // bottom = 700 it runs from 605 to 695. A word without a line gets no height.
    rect.setFrame(QRectF((word.startTime - m_startTime) * m_multiplier, bottom - 0.95 * h,
                         m_multiplier * (word.endTime - word.startTime), 0.9 * h));
    // A word is highlighted from the moment it starts and stays so after its end.
    rect.setColor(m_currentTime >= word.startTime ? m_hightlightedColor : base);
    // The image is asked for at the height it is shown at, 0.9 * h, to match the frame above.
    rect.setTextItem(m_atlas ? m_atlas->residentItem(word.textItemForDrawing, 0.9 * h) : word.textItemForDrawing);
    return rect;
}

void ZNOpenGLRythmoBandTextRenderer::render()
{
    if (!m_shader)
        return;
    // The projection is set on every call here, so the flag is simply cleared.
    m_shader->setProjectionMatrix(projection());
    m_needsToUpdateProjectionMatrix = false;
    m_shader->setModelMatrix(reversed(m_band) ? OTGLShader::reversedModelMatrix(m_viewportSize.width()) : QMatrix4x4());
    m_shader->use();
    for (std::size_t i = 0; i < m_numberOfVisibleModels && i < m_modelPerBin.size(); ++i)
        m_modelPerBin[i]->draw();
}

void ZNOpenGLRythmoBandTextRenderer::unloadResources()
{
    m_shader.reset();
    m_atlas.reset(); // its textures, in the context current now
    // The models' buffers belong to the context going away too.
    m_modelPerBin.clear();
    m_numberOfVisibleModels = 0;
}

} // namespace zn
