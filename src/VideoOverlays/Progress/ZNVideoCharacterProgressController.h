#pragma once

#include "VideoOverlays/Cues/ZNLayerPool.h"
#include "VideoOverlays/Cues/ZNOverlayCue.h"
#include "VideoOverlays/ZNVideoOverlayBaseLayer.h"

namespace zn {

// Black text on bright colours, white on dark: brightness (299 r + 587 g + 114 b) / 1000 of
// 0..255 components, 125 and above is bright.
QColor progressTagTextColour(const QColor& background);
// ceil(line height of the system font of that size + 4).
int progressTagHeight(double fontSize);
// A tag's progress: 0 entering the column `duration` seconds before the reference, 1 on the bar.
double progressOfLine(double lineStart, double reference, double duration);
// The y (y up) of a tag's lower edge in a column of that height.
double progressTagY(double progress, double columnHeight, int tagHeight);
// Lines strictly inside (reference, reference + duration).
bool isInProgressWindow(double lineStart, double reference, double duration);

// One name tag: a box in the character's colour with the name.
class ZNProgressNameLayer final : public ZNVideoOverlayBaseLayer {
public:
    ZNProgressNameLayer();
    QString identifier;
    double progress = 0;
    void setLook(const QString& name, const QColor& colour, double fontSize);
    QColor textForegroundColor() const { return m_foreground; }

protected:
    void drawInContext(QPainter& painter) override;
    bool drawsContent() const override { return true; }

private:
    QString m_name;
    QColor m_colour;
    QColor m_foreground{255, 255, 255};
    double m_fontSize = 20;
};

// The column: translucent background, a white finish bar along the bottom and the tags.
class ZNProgressLayer final : public ZNVideoOverlayBaseLayer {
public:
    static constexpr double kFinishBarHeight = 10;
    ZNProgressLayer();
    const LayerPtr& finishBar() const { return m_finishBar; }
    void setFontSize(double size);
    double fontSize() const { return m_fontSize; }
    int nameHeight() const { return m_nameHeight; }
    void setName(const QString& identifier, double progress, const QColor& colour, const QString& name);
    void setVisibleNameIdentifiers(const QStringList& identifiers);
    const std::vector<std::shared_ptr<ZNProgressNameLayer>>& visibleNames() const { return m_pool.visible(); }
    int createdCount() const { return m_pool.createdCount(); }

protected:
    void layoutSublayers() override;

private:
    LayerPtr m_finishBar = ZNVideoOverlayBaseLayer::create();
    ZNLayerPool<ZNProgressNameLayer> m_pool;
    double m_fontSize = 20;
    int m_nameHeight = progressTagHeight(20);
};

// Tells who speaks next: name tags slide down a column and reach its bar as the line's start
// reaches the leading edge of the window or the trigger.
class ZNVideoCharacterProgressController final : public ZNLineCue {
public:
    ZNVideoCharacterProgressController();

    std::vector<LayerPtr> layers() const override { return {m_layer}; }
    void layout() override;
    bool animatesWhilePlaying() const override { return true; }
    bool containsPoint(const QPointF& point) const override { return layerAtPoint(point) != nullptr; }
    QRectF popoverRect(const QPointF& point) const override;
    LayerPtr layerAtPoint(const QPointF& point) const override;
    QRectF rectOfPart(const Layer& part) const override { return part.frame().translated(m_layer->frame().topLeft()); }
    QWidget* makeSettingsView(ZNProjectSetting* setting) override;

    const std::shared_ptr<ZNProgressLayer>& progressLayer() const { return m_layer; }
    const std::vector<ZNSpokenLine*>& visibleSpokenLines() const { return m_visible; }

protected:
    void didAttach() override { syncProgressLayer(); }

private:
    void prepareLine() override;
    void syncProgressLayer();
    double reference() const;

    std::shared_ptr<ZNProgressLayer> m_layer = std::make_shared<ZNProgressLayer>();
    std::vector<ZNSpokenLine*> m_visible;
};

} // namespace zn
