/*
 * Shows one script line in a coloured box: update() picks the line, lays its text out into a
 * bitmap when needed and writes one rectangle each for box and text, and render() draws them. The
 * bitmap is kept until the line's texts or the viewport size change, so most of the work is
 * skipped while a line stays up. A change of settings alone doesn't redo the text;
 * forceToReloadTexture() does. prepare() has to run before update() can fill the rectangles. The
 * line pointers are not owned and must stay valid while they are set here.
 */
#include "VideoWindow/GLRenderers/ZNOpenGLLinePreviewRenderer.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Platform/UserDefaults.h"
#include "VideoWindow/OpenGL/NNTextItemForBin.h"
#include "VideoWindow/OpenGL/ZNOverlayOptimisedLine.h"
#include "VideoWindow/OpenGL/ZNVideoOverlayAppearance.h"

#include <QPainter>

#include <cmath>

namespace zn {

namespace {
// Preference that picks styled or plain text. It is read at each layout, so a change shows only
// once the text is laid out again.
const QString kStyledComments = QStringLiteral("zn_prev_italic_on_scrren_comments");
} // namespace

ZNOpenGLLinePreviewRenderer::ZNOpenGLLinePreviewRenderer()
{
    // Later texture coordinates are given in bitmap pixels, so the rectangle has to know the
    // bitmap's side.
    m_textRect.setTextureSize(QSizeF(kTextureSide, kTextureSide));
    m_textRect.setColor(QColor(255, 255, 255, 255));
}

ZNOpenGLLinePreviewRenderer::~ZNOpenGLLinePreviewRenderer() = default;

void ZNOpenGLLinePreviewRenderer::prepare()
{
    m_texture.prepare("line preview");
    // Only missing objects are made, so a repeated call keeps the existing models and shaders.
    if (!m_modelForBackground)
        m_modelForBackground = makeRectModel(1);
    if (!m_model)
        m_model = makeRectModel(1);
    if (!m_shaderForBackground)
        m_shaderForBackground = makeColouredShader();
    if (!m_shader)
        m_shader = makeTexturedShader();
    m_needsToUpdateProjectionMatrix = true;
    // An update without models still marks its line as textured, so the mark is cleared to have
    // the text drawn into the prepared texture.
    m_hasTexturedLine = false;
}

// Takes the first line in list order that hasn't ended, so the list has to be in time order. With
// lines ending at 5, 9 and 14, time 10 gives the one ending at 14. At time 20 the backward search
// gives that line again, or the answer is null if the settings hide ended lines.
const ZNOverlayOptimisedLine* ZNOpenGLLinePreviewRenderer::filterPreviewingLines()
{
    m_chosen = nullptr;
    for (const ZNOverlayOptimisedLine* line : m_previewingLines) {
        if (line->endTime >= m_currentTime) {
            m_chosen = line;
            return m_chosen;
        }
    }
    if (m_settings && m_settings->linePreviewShouldHideAfterLineEnds)
        return nullptr;
    for (auto it = m_previewingLines.rbegin(); it != m_previewingLines.rend(); ++it) {
        if ((*it)->endTime < m_currentTime) {
            m_chosen = *it;
            break;
        }
    }
    return m_chosen;
}

// Compares the texts as well as the uuid, so an edit to the line on show leads to a new layout.
bool ZNOpenGLLinePreviewRenderer::isTextured(const ZNOverlayOptimisedLine& line) const
{
    return m_hasTexturedLine && line.lineUUID == m_texturedUUID && line.characterName == m_texturedName &&
           line.onScreenNote == m_texturedNote && line.lineText == m_texturedText &&
           line.visibleText == m_texturedVisibleText;
}

void ZNOpenGLLinePreviewRenderer::update()
{
    const double W = m_viewportSize.width(), H = m_viewportSize.height();
    // The models keep their old rectangles here; render() tests for an empty list itself, so they
    // aren't drawn in that case.
    if (m_previewingLines.empty() || W < 0.5 || H < 0.5 || !m_settings)
        return;
    const ZNOverlayOptimisedLine* line = filterPreviewingLines();
    if (!line) {
        // A count of zero makes render() skip the model, which takes the previous line off the
        // screen.
        if (m_model)
            m_model->setRectCount(0);
        if (m_modelForBackground)
            m_modelForBackground->setRectCount(0);
        return;
    }
    const ZNVideoOverlayAppearance& s = *m_settings;
    const QRectF area = s.linePreviewAreaFrameWithViewportSize(m_viewportSize);
    // Layout comes before the box is computed, because it sets m_previewTextHeight and the size of
    // the text rectangle.
    if (!isTextured(*line)) {
        preparePreviewingLinesForUpdate(*line, area.size());
        m_hasTexturedLine = true;
        m_texturedUUID = line->lineUUID;
        m_texturedName = line->characterName;
        m_texturedNote = line->onScreenNote;
        m_texturedText = line->lineText;
        m_texturedVisibleText = line->visibleText;
    }
    const QRectF box = s.linePreviewAreaFrameWithViewportSize(m_viewportSize, m_previewTextHeight);
    if (!m_model || !m_modelForBackground)
        return;
    m_backgroundRect.setFrame(box);
    // A manual colour keeps its own alpha. The line's band colour takes the preview alpha, unless
    // it is invalid.
    QColor background = s.linePreviewUseManualColor ? s.linePreviewMaunalColor : line->bandColour;
    if (!s.linePreviewUseManualColor && background.isValid())
        background.setAlphaF(float(s.linePreviewAlpha));
    m_backgroundRect.setColor(background);
    if (!writeRects(*m_modelForBackground, 1, [this](GLuint, OTVertex* v) { m_backgroundRect.fillVertices(v); }))
        qCWarning(lcGLRenderers, "No mapped pointer for preview?");
    QColor text(Qt::white);
    text.setAlphaF(float(s.linePreviewAlpha));
    m_textRect.setColor(text);
    m_textRect.setFrame(QRectF(box.topLeft() + QPointF(10, 10), m_textRect.frame().size()));
    // If the text can't be written, the box is dropped too, so that it doesn't appear empty.
    if (!writeRects(*m_model, 1, [this](GLuint, OTVertex* v) { m_textRect.fillVertices(v); })) {
        qCWarning(lcGLRenderers, "No mapped pointer for preview?");
        m_modelForBackground->setRectCount(0);
    }
}

// Lays the text out at bitmap scale and stores its size in screen pixels. An area of 4116 x 420
// leaves 4096 x 400 inside the margins, so the scale is 2048 / 4096 = 0.5; text 1000 bitmap rows
// high then covers 2000 pixels on screen. An area that fits keeps scale 1. Needs m_settings.
void ZNOpenGLLinePreviewRenderer::preparePreviewingLinesForUpdate(const ZNOverlayOptimisedLine& line, QSizeF areaSize)
{
    ++m_textureBuilds;
    const QSizeF L(areaSize.width() - 20, areaSize.height() - 20);
    double scale = 1.0;
    QSizeF layoutBox = L;
    if (L.width() > kTextureSide || L.height() > kTextureSide) {
        scale = std::min(kTextureSide / L.width(), kTextureSide / L.height());
        qCInfo(lcGLRenderers, "Texture for preview is smaller than the actual area (%f%%)", 100.0 * scale);
        layoutBox = QSizeF(std::ceil(float(L.width() * scale)), std::ceil(float(kTextureSide * scale)));
    }
    // The scale goes into the attributes as well, so the font shrinks together with the layout
    // box.
    const ZNTextAttributes attributes = m_settings->linePreviewStringAttributesWithTextAreaSize(areaSize, scale);
    const bool styled = UserDefaults::standard().boolForKey(kStyledComments);
    const ZNStyledText text =
        styled ? previewingLineAttributedStringFor(line, attributes) : previewingLineStringFor(line, attributes);
    NNTextItemForBin item(text, layoutBox);
    item.setShouldRound(true);
    const QSizeF size = item.bounds().size();
    double T = size.height();
    if (size.width() > kTextureSide - 1 && size.height() > kTextureSide - 1) {
        qCWarning(lcGLRenderers, "No space to hold preview text...");
        T = 0;
    }
    item.setFrame(QRectF(QPointF(0, 0), size));
    m_textRect.setTexCoords(QRectF(QPointF(0, 0), size));
    // Only the size matters here: update() moves the rectangle to the box's corner plus the
    // margin.
    m_textRect.setFrame(QRectF(10, 10, std::floor(size.width() / scale), std::floor(size.height() / scale)));
    if (!m_texture.bitmap().isNull()) {
        QImage& bitmap = m_texture.bitmap();
        // The bitmap is reused, so the previous line's text has to be cleared first.
        bitmap.fill(Qt::transparent);
        if (T > 0) {
            QPainter painter(&bitmap);
            item.drawInContext(painter);
            painter.end();
            // The texture has kTextureSide rows, however tall the text.
            m_uploadedRows += m_texture.uploadRows(int(std::ceil(float(T))) + 1);
        }
    }
    // The 20 is a margin of 10 above and below, matching the 20 taken off the area and the offset
    // of 10 given to the text.
    m_previewTextHeight = T / scale + 20;
}

// Builds the text in runs, so that name, note and script can differ in style. The script comes
// from visibleText through the Markdown helper, while the plain variant uses lineText.
ZNStyledText ZNOpenGLLinePreviewRenderer::previewingLineAttributedStringFor(const ZNOverlayOptimisedLine& line,
                                                                            const ZNTextAttributes& attributes) const
{
    const ZNVideoOverlayAppearance& s = *m_settings;
    const ZNTextFont font = attributes.font.value_or(ZNTextFont{QString(), 32, true, false});
    ZNStyledText out;
    if (s.linePreviewIncludingCharacterName)
        out.append(line.characterName + QChar::LineSeparator, attributes);
    if (s.linePreviewIncludingOnScreenNote && !line.onScreenNote.trimmed().isEmpty()) {
        ZNTextAttributes note = attributes;
        note.font = ZNTextFont{font.family, font.pointSize, true, true};
        out.append(line.onScreenNote + QChar::LineSeparator, note);
    }
    if (s.linePreviewIncludingScriptText) {
        const ZNMarkDownHelper& helper = ZNMarkDownHelper::sharedHelper();
        // The custom font needs both the switch and a name; with an empty name the helper is given
        // only the size.
        if (s.linePreviewUseCustomFont && !s.linePreviewCustomFontName.isEmpty())
            out.append(helper.styledTextWithFontName(line.visibleText, s.linePreviewCustomFontName, font.pointSize,
                                                     attributes.foregroundColour));
        else
            out.append(helper.styledTextWithFontSize(line.visibleText, font.pointSize, attributes.foregroundColour));
    }
    return out;
}

// Joins the chosen parts with line feeds and trims the ends, so the last part leaves no empty row:
// "ANNA\nHello\n" becomes two rows. Line feeds inside the script text become row breaks too.
ZNStyledText ZNOpenGLLinePreviewRenderer::previewingLineStringFor(const ZNOverlayOptimisedLine& line,
                                                                  const ZNTextAttributes& attributes) const
{
    const ZNVideoOverlayAppearance& s = *m_settings;
    QString text;
    if (s.linePreviewIncludingCharacterName)
        text += line.characterName + QLatin1Char('\n');
    if (s.linePreviewIncludingOnScreenNote && !line.onScreenNote.trimmed().isEmpty())
        text += line.onScreenNote + QLatin1Char('\n');
    if (s.linePreviewIncludingScriptText)
        text += line.lineText + QLatin1Char('\n');
    // A layout breaks lines at the separator, not at a line feed.
    return ZNStyledText(text.trimmed().replace(QLatin1Char('\n'), QChar::LineSeparator), attributes);
}

void ZNOpenGLLinePreviewRenderer::render()
{
    if (m_previewingLines.empty() || !m_shader || !m_shaderForBackground)
        return;
    // The matrix is sent only when marked as changed, to both shaders, since box and text share
    // one coordinate system.
    if (m_needsToUpdateProjectionMatrix) {
        m_shaderForBackground->setProjectionMatrix(projection());
        m_shader->setProjectionMatrix(projection());
        m_needsToUpdateProjectionMatrix = false;
    }
    // The box is drawn first so that the text lies on top of it.
    if (m_modelForBackground && m_modelForBackground->rectCount()) {
        m_modelForBackground->bind();
        m_shaderForBackground->use();
        m_modelForBackground->draw();
        m_modelForBackground->unbind();
    }
    if (m_model && m_model->rectCount())
        zn_drawTexturedModel(*m_shader, *m_model, m_texture);
}

void ZNOpenGLLinePreviewRenderer::unloadResources()
{
    m_texture.unload();
    m_shaderForBackground.reset();
    m_shader.reset();
    m_modelForBackground.reset();
    m_model.reset();
    // The texture is gone, so the next update has to lay the text out again even for the same
    // line.
    m_hasTexturedLine = false;
}

} // namespace zn
