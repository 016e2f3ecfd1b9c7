#pragma once

#include "VideoWindow/GLRenderers/ZNOverlayRenderer.h"
#include "VideoWindow/OpenGL/OTTexturedRect.h"

namespace zn {

// One line of text laid out into its own texture and drawn as one rectangle centred on a point
// of the viewport: the watermarks and the rebuilding label.
class ZNTextLabelRenderer : public ZNOverlayRenderer {
public:
    static constexpr int kTextureSide = 1024;

    // name: how failures to make the texture name this renderer.
    explicit ZNTextLabelRenderer(const char* name);
    ~ZNTextLabelRenderer() override;

    void prepare() override;
    void render() override;
    // Deletes the texture, program and model; prepare makes them again.
    void unloadResources() override;

    const OTTexturedRect& textRect() const { return m_textRect; }
    // Rows sent to the texture since the renderer was made.
    qint64 uploadedRows() const { return m_uploadedRows; }

protected:
    // The named font (else the bold system font) at fontSize, shrunk into the texture when
    // too large there (logged with tooLargeMessage) and shown at the size asked for.
    void prepareLabel(const QString& text, const QString& fontName, double fontSize, const QColor& colour,
                      const char* tooLargeMessage, const QColor& backing = QColor());
    // Centres the label on position (fractions of the viewport), white at alpha.
    void placeLabel(QPointF position, double alpha);

private:
    const char* m_name;
    ZNGLBitmapTexture m_texture{kTextureSide};
    std::unique_ptr<OTGLShader> m_shader;
    std::unique_ptr<OTGLRectModel> m_model;
    OTTexturedRect m_textRect;
    qint64 m_uploadedRows = 0;
    int m_lastRows = 0; // of the label in the texture
    bool m_placed = false; // the vertices hold the rectangle as it is
};

} // namespace zn
