#pragma once

#include "VideoWindow/GLRenderers/ZNOverlayRenderer.h"
#include "VideoWindow/OpenGL/NNTextRect.h"

#include <QHash>

#include <array>

namespace zn {

class NNTextBinManager;
class NNTextItemForBin;

// The timecode: its fourteen possible characters rasterised once into one atlas bin, and each
// frame the string drawn as up to sixteen rectangles side by side.
class ZNOpenGLTimecodeRenderer : public ZNOverlayRenderer {
public:
    static constexpr std::size_t kMaxCharacters = 16;

    ZNOpenGLTimecodeRenderer();
    ~ZNOpenGLTimecodeRenderer() override;

    void prepare() override;
    void update() override;
    void render() override;
    void unloadResources() override;

    // A different snapshot object rebuilds the glyphs, even with equal values.
    void setSettings(ZNOverlaySettingsPtr settings);
    const QString& timecodeString() const { return m_timecodeString; }
    void setTimecodeString(const QString& text) { m_timecodeString = text; }
    bool needsToRebuildTexture() const { return m_needsToRebuildTexture; }
    void setNeedsToRebuildTexture(bool needs) { m_needsToRebuildTexture = needs; }
    QSizeF maxSizeOfRect() const { return m_maxSizeOfRect; }
    void setMaxSizeOfRect(QSizeF size) { m_maxSizeOfRect = size; }
    const std::array<NNTextRect, kMaxCharacters>& texturedRectsForTimecodeString() const { return m_rects; }
    GLuint rectCount() const { return m_model ? m_model->rectCount() : 0; }
    // Glyph rebuilds since the renderer was made.
    int rebuildCount() const { return m_rebuilds; }

    void rebuildTexture();

private:
    void viewportSizeDidChange() override { m_needsToRebuildTexture = true; }

    ZNOverlaySettingsPtr m_settings;
    QString m_timecodeString;
    std::unique_ptr<NNTextBinManager> m_textBinManager;
    QHash<QChar, std::shared_ptr<const NNTextItemForBin>> m_stringToTexture;
    QSizeF m_maxSizeOfRect;
    std::array<NNTextRect, kMaxCharacters> m_rects;
    std::unique_ptr<OTGLRectModel> m_model;
    std::unique_ptr<OTGLShader> m_shader;
    bool m_needsToRebuildTexture = true;
    int m_rebuilds = 0;
};

} // namespace zn
