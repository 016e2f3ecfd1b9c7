#pragma once

#include "VideoOverlays/Cues/ZNOverlayCue.h"

namespace zn {

// A bar whose block moves from the left inner edge (progress 0) to the right (1), outlined
// in the same colour.
class ZNPlaybackProgressLayer final : public Layer {
public:
    static constexpr double kIndicatorWidthMultiplier = 0.05;
    ZNPlaybackProgressLayer();
    double progress() const { return m_progress; }
    void setProgress(double progress);
    QColor progressColor() const { return m_colour; }
    void setProgressColor(const QColor& colour);
    // The block's rectangle inside bounds of that size (y down).
    static QRectF blockRect(const QSizeF& size, double progress);

protected:
    void drawInContext(QPainter& painter) override;
    bool drawsContent() const override { return true; }

private:
    double m_progress = 0;
    QColor m_colour{255, 165, 0};
};

// How far the current time has got through a stretch: shown only inside it, ends included.
struct ZNPlaybackProgressState {
    bool shown = false;
    double progress = 0;
};
ZNPlaybackProgressState playbackProgressAt(double time, double stretchStart, double stretchDuration);
// The bar's frame (y up): centred, width and height fractions of the picture, its bottom
// edge at (1 − altitude) × height but never above the top edge.
QRectF playbackProgressFrame(const QRectF& bounds, double width, double height, double altitude);

// The bar through the selected lines or the line being played; its settings are user defaults.
class ZNVideoPlaybackProgressController final : public ZNOverlayCue {
public:
    ZNVideoPlaybackProgressController();

    std::vector<LayerPtr> layers() const override { return {m_layer}; }
    void layout() override;
    void prepareForTime(std::optional<double> start, std::optional<double> end, std::optional<double> current) override;
    void reload() override;
    void setSelectedFilmLines(const std::vector<ZNFilmedLine*>& lines) override;
    void selectFilmLines(const std::vector<ZNFilmedLine*>& lines) override { setSelectedFilmLines(lines); }
    bool containsPoint(const QPointF& point) const override { return m_layer->frame().contains(point); }
    QRectF popoverRect(const QPointF& point) const override
    {
        (void)point;
        return m_layer->frame();
    }
    QWidget* makeSettingsView(ZNProjectSetting* setting) override;

    const std::shared_ptr<ZNPlaybackProgressLayer>& progressLayer() const { return m_layer; }
    double stretchStart() const { return m_rangeStart; }
    double stretchDuration() const { return m_rangeDuration; }

protected:
    void didAttach() override;

private:
    void prepareLine();
    void syncFromDefaults();

    std::shared_ptr<ZNPlaybackProgressLayer> m_layer = std::make_shared<ZNPlaybackProgressLayer>();
    std::vector<ZNFilmedLine*> m_selection;
    double m_currentTime = 0;
    qint64 m_lineMode = 0;
    double m_rangeStart = 0;
    double m_rangeDuration = 0;
    ZNFilmedLine* m_currentLine = nullptr;
    bool m_useCharacterColour = true;
    bool m_observingDefaults = false;
    QString m_colourHex;
    QColor m_colour;
    double m_width = 0.8, m_height = 0.05, m_altitude = 0.8;
};

} // namespace zn
