/*
 * Draws the timecode string from a small set of glyph images made beforehand, so that a new time
 * needs only new rectangles and no new text drawing. rebuildTexture() packs and draws the glyphs
 * and fills a map from character to image; update() looks each character up there and lays the
 * rectangles side by side; render() draws them in one call. The images are made again after
 * prepare() and when the settings change.
 */
#include "VideoWindow/GLRenderers/ZNOpenGLTimecodeRenderer.h"

#include "VideoWindow/OpenGL/NNGLTextTextureBin.h"
#include "VideoWindow/OpenGL/NNTextBinManager.h"
#include "VideoWindow/OpenGL/ZNVideoOverlayAppearance.h"

#include <algorithm>

namespace zn {

namespace {
// Only these characters get an image. A character added to the timecode format must be added here
// too.
const QString kGlyphs = QStringLiteral("0123456789:;+-");
} // namespace

ZNOpenGLTimecodeRenderer::ZNOpenGLTimecodeRenderer() = default;
ZNOpenGLTimecodeRenderer::~ZNOpenGLTimecodeRenderer() = default;

void ZNOpenGLTimecodeRenderer::setSettings(ZNOverlaySettingsPtr settings)
{
    // Pointers are compared, so the glyphs are rebuilt for another settings object, not for a
    // change inside the same one.
    if (settings != m_settings)
        m_needsToRebuildTexture = true;
    m_settings = std::move(settings);
}

void ZNOpenGLTimecodeRenderer::prepare()
{
    if (!m_model)
        m_model = makeRectModel(kMaxCharacters);
    if (!m_shader)
        m_shader = makeTexturedShader();
    if (!m_textBinManager) {
        m_textBinManager = std::make_unique<NNTextBinManager>();
        m_textBinManager->setAllowRotation(false);
        m_textBinManager->setMaxBinSize(QSizeF(1024, 1024));
        m_textBinManager->setMargin(QSizeF(1, 1));
        m_textBinManager->setTextBinMaker([](QSizeF size, double scale, std::uint64_t bpp) {
            return std::make_shared<NNGLTextTextureBin>(size, scale, bpp);
        });
    }
    m_needsToUpdateProjectionMatrix = true;
    // unloadResources() invalidates the textures but keeps the manager and the map, so the glyphs
    // have to be made again even though the map is not empty.
    m_needsToRebuildTexture = true;
}

void ZNOpenGLTimecodeRenderer::rebuildTexture()
{
    if (!m_textBinManager)
        return;
    ++m_rebuilds;
    const ZNTextAttributes attributes =
        m_settings ? m_settings->timecodeStringAttributesWithViewportSize(m_viewportSize) : ZNTextAttributes();
    std::vector<NNTextBinManager::ItemPtr> items;
    QHash<QChar, std::shared_ptr<const NNTextItemForBin>> map;
    for (const QChar glyph : kGlyphs) {
        auto item = m_textBinManager->textItemWithAttributedString(ZNStyledText(QString(glyph), attributes),
                                                                   QSizeF(1024, 1024));
        items.push_back(item);
    }
    // The order matters: the items are set and packed first, then fetched again for the map.
    m_textBinManager->setTextItem(items);
    m_textBinManager->pack();
    m_maxSizeOfRect = QSizeF();
    for (const QChar glyph : kGlyphs) {
        // The held copies are the packed ones.
        auto item = m_textBinManager->textItemWithAttributedString(ZNStyledText(QString(glyph), attributes),
                                                                   QSizeF(1024, 1024));
        // Keeps the largest width and the largest height over all glyphs, which may come from
        // different ones.
        m_maxSizeOfRect.setWidth(std::max(m_maxSizeOfRect.width(), item->typographicFrame().width()));
        m_maxSizeOfRect.setHeight(std::max(m_maxSizeOfRect.height(), item->typographicFrame().height()));
        map.insert(glyph, item);
    }
    // The bins are drawn after packing has placed the glyphs, and the textures are refreshed last,
    // so that they take in the finished drawing.
    m_textBinManager->drawAllBins();
    for (const auto& bin : m_textBinManager->bins()) {
        if (auto* glBin = dynamic_cast<NNGLTextTextureBin*>(bin.get()))
            glBin->refreshTextureIfRequired();
    }
    m_stringToTexture = std::move(map);
}

void ZNOpenGLTimecodeRenderer::update()
{
    // An empty map asks for a rebuild as well, so an update() that came before prepare() is made
    // up for later, although the flag was cleared.
    if (m_needsToRebuildTexture || m_stringToTexture.isEmpty()) {
        rebuildTexture();
        m_needsToRebuildTexture = false;
    }
    if (!m_model)
        return;
    const std::size_t n = std::min<std::size_t>(std::size_t(m_timecodeString.size()), kMaxCharacters);
    if (m_maxSizeOfRect.height() < 1 || double(n) * m_maxSizeOfRect.width() < 1) {
        qCDebug(lcGLRenderers, "0%%");
        return;
    }
    // The box is sized by the widest glyph, so that its width depends only on the number of
    // characters and the text does not shift as digits change: 8 characters with a widest glyph of
    // 20 give 160.
    const QRectF R = m_settings
                         ? m_settings->timecodeStringRectWithSize(
                               QSizeF(double(n) * m_maxSizeOfRect.width(), m_maxSizeOfRect.height()), m_viewportSize)
                         : QRectF();
    QColor colour(Qt::white);
    colour.setAlphaF(float(m_settings ? m_settings->timecodeAlpha : 1.0));
    double x = R.left();
    for (std::size_t i = 0; i < n; ++i) {
        // A character without an image gives a null item and an empty size, so it takes no room
        // and the next one starts at the same x.
        const auto item = m_stringToTexture.value(m_timecodeString.at(qsizetype(i)));
        const QSizeF size = item ? item->typographicFrame().size() : QSizeF();
        NNTextRect& rect = m_rects[i];
        rect.setColor(colour);
        rect.setTextItem(item);
        rect.setFrame(QRectF(QPointF(x, R.top()), size));
        // Each glyph advances by its own width, so the text can end before the right edge of the
        // box.
        x += size.width();
    }
    writeRects(*m_model, GLuint(n), [this](GLuint i, OTVertex* v) { m_rects[i].fillVertices(v); });
}

void ZNOpenGLTimecodeRenderer::render()
{
    if (!m_model || !m_shader || !m_textBinManager || !m_model->rectCount())
        return;
    applyProjectionIfNeeded(m_shader.get());
    m_shader->use();
    m_model->bind();
    const auto& bins = m_textBinManager->bins();
    // One draw call covers the whole string with the first bin's texture, so all glyphs must fit
    // into that bin.
    if (!bins.empty()) {
        if (auto* glBin = dynamic_cast<NNGLTextTextureBin*>(bins.front().get()))
            glBin->bindTexture();
    }
    m_model->draw();
    m_model->unbind();
}

// The textures are invalidated while the manager still holds their bins. The manager itself stays,
// and prepare() then reuses it.
void ZNOpenGLTimecodeRenderer::unloadResources()
{
    if (m_textBinManager) {
        for (const auto& bin : m_textBinManager->bins()) {
            qCInfo(lcGLRenderers, "Removing texture for timecode...");
            if (auto* glBin = dynamic_cast<NNGLTextTextureBin*>(bin.get()))
                glBin->invalidateTexture();
        }
    }
    m_shader.reset();
    m_model.reset();
}

} // namespace zn
