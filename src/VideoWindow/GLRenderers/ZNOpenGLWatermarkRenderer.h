#pragma once

#include "VideoWindow/GLRenderers/ZNTextLabelRenderer.h"

#include <memory>

namespace zn {

class ZNCloudUserSource;

// The user's watermark: a text of their choice, font, size, colour, place and transparency,
// laid out into its texture only when the text or its look changes.
class ZNOpenGLWatermarkRenderer : public ZNTextLabelRenderer {
public:
    ZNOpenGLWatermarkRenderer();
    ~ZNOpenGLWatermarkRenderer() override;

    void update() override;
    void unloadResources() override;

    const ZNOverlaySettingsPtr& settings() const { return m_settings; }
    void setSettings(ZNOverlaySettingsPtr settings) { m_settings = std::move(settings); }
    const QString& previousWatermarkText() const { return m_previousWatermarkText; }
    // The font size of the last texture, and how many textures were made.
    double builtFontSize() const { return m_builtFontSize; }
    int textureBuilds() const { return m_textureBuilds; }

    void prepareWatermarkTextForUpdateString(const QString& text, const QString& fontName, double fontSize,
                                             const QColor& colour);
    void prepareWatermarkGeometryWithRelativePosition(QPointF position, double alpha) { placeLabel(position, alpha); }

protected:
    virtual void updateWatermarkText();
    virtual void updateWatermarkGeometry();
    void viewportSizeDidChange() override;

    QString m_previousWatermarkText;

private:
    ZNOverlaySettingsPtr m_settings;
    double m_builtFontSize = 0.0;
    int m_textureBuilds = 0;
};

// The name of the user logged in to the cloud service, faintly, at a quarter of the height.
class ZNOpenGLCloudWatermarkRenderer : public ZNOpenGLWatermarkRenderer {
public:
    explicit ZNOpenGLCloudWatermarkRenderer(std::shared_ptr<ZNCloudUserSource> cloud);
    void setCloudUserSource(std::shared_ptr<ZNCloudUserSource> cloud) { m_cloud = std::move(cloud); }

protected:
    void updateWatermarkText() override;
    void updateWatermarkGeometry() override;
    // A new size alone keeps the name's texture.
    void viewportSizeDidChange() override { }

private:
    std::shared_ptr<ZNCloudUserSource> m_cloud;
};

} // namespace zn
