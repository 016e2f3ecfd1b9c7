#pragma once

#include "VideoWindow/GLRenderers/ZNOverlayRenderer.h"
#include "VideoWindow/OpenGL/OTColoredRect.h"
#include "VideoWindow/OpenGL/OTTexturedRect.h"
#include "Common/MarkDown/ZNStyledText.h"

#include <vector>

namespace zn {

class ZNOverlayOptimisedLine;

// The line spoken now or next (else the last one ended) in a coloured box, with the character's
// name and on-screen note before it as set. The text is laid out into a texture once per line.
class ZNOpenGLLinePreviewRenderer : public ZNOverlayRenderer {
public:
    using Lines = std::vector<const ZNOverlayOptimisedLine*>;
    static constexpr int kTextureSide = 2048;

    ZNOpenGLLinePreviewRenderer();
    ~ZNOpenGLLinePreviewRenderer() override;

    void prepare() override;
    void update() override;
    void render() override;
    void unloadResources() override;

    void setSettings(ZNOverlaySettingsPtr settings) { m_settings = std::move(settings); }
    const Lines& previewingLines() const { return m_previewingLines; }
    void setPreviewingLines(const Lines& lines) { m_previewingLines.assign(lines.begin(), lines.end()); }
    double currentTime() const { return m_currentTime; }
    void setCurrentTime(double t) { m_currentTime = t; }
    // The next update lays the text out again.
    void forceToReloadTexture() { m_hasTexturedLine = false; }

    // The chosen line, or null.
    const ZNOverlayOptimisedLine* filterPreviewingLines();
    const ZNOverlayOptimisedLine* chosenLine() const { return m_chosen; }
    double previewTextHeight() const { return m_previewTextHeight; }
    const OTColoredRect& backgroundRect() const { return m_backgroundRect; }
    const OTTexturedRect& textRect() const { return m_textRect; }
    // Text layouts since the renderer was made, and rows sent to the texture.
    int textureBuilds() const { return m_textureBuilds; }
    qint64 uploadedRows() const { return m_uploadedRows; }

    void preparePreviewingLinesForUpdate(const ZNOverlayOptimisedLine& line, QSizeF areaSize);
    ZNStyledText previewingLineAttributedStringFor(const ZNOverlayOptimisedLine& line,
                                                   const ZNTextAttributes& attributes) const;
    ZNStyledText previewingLineStringFor(const ZNOverlayOptimisedLine& line, const ZNTextAttributes& attributes) const;

private:
    void viewportSizeDidChange() override { m_hasTexturedLine = false; }
    bool isTextured(const ZNOverlayOptimisedLine& line) const;

    ZNOverlaySettingsPtr m_settings;
    Lines m_previewingLines;
    double m_currentTime = 0.0;
    const ZNOverlayOptimisedLine* m_chosen = nullptr;
    // What the texture shows: the line by its uuid and every text that went into it.
    bool m_hasTexturedLine = false;
    QString m_texturedUUID;
    QString m_texturedName;
    QString m_texturedNote;
    QString m_texturedText;
    ZNStyledText m_texturedVisibleText;
    double m_previewTextHeight = 0.0;
    ZNGLBitmapTexture m_texture{kTextureSide};
    std::unique_ptr<OTGLShader> m_shaderForBackground;
    std::unique_ptr<OTGLShader> m_shader;
    std::unique_ptr<OTGLRectModel> m_modelForBackground;
    std::unique_ptr<OTGLRectModel> m_model;
    OTColoredRect m_backgroundRect;
    OTTexturedRect m_textRect;
    int m_textureBuilds = 0;
    qint64 m_uploadedRows = 0;
};

} // namespace zn
