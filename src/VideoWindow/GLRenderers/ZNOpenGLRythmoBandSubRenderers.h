#pragma once

#include "VideoWindow/GLRenderers/ZNOverlayRenderer.h"
#include "VideoWindow/OpenGL/NNTextRect.h"
#include "VideoWindow/OpenGL/OTColoredRect.h"

#include <QColor>

#include <array>
#include <deque>
#include <memory>
#include <vector>

namespace zn {

class NNGLTextTextureBin;
class NNResidentTextAtlas;
class NNTextBin;
class ZNOpenGLRythmoBandRenderer;
class ZNOverlayOptimisedLine;
struct ZNOverlayOptimisedWord;
struct ZNSyncTimingSnapshot;

// One coloured strip per visible band and a trigger mark on each.
class ZNOpenGLRythmoBandBackgroundRenderer : public ZNOverlayRenderer {
public:
    static constexpr GLuint kMaxRects = 256;

    void prepare() override;
    void update() override;
    void render() override;
    void unloadResources() override;

    ZNOpenGLRythmoBandRenderer* rythmoBandRenderer() const { return m_band; }
    void setRythmoBandRenderer(ZNOpenGLRythmoBandRenderer* band) { m_band = band; }
    void setSettings(ZNOverlaySettingsPtr settings) { m_settings = std::move(settings); }
    // The rectangles of this frame: for each band its strips (one per scene on it, each over
    // that scene's times), then its trigger mark.
    const std::vector<OTColoredRect>& visibleBandRects() const { return m_visibleBandRects; }
    OTGLRectModel* model() const { return m_model.get(); }

private:
    void rebuildBandRects();

    ZNOpenGLRythmoBandRenderer* m_band = nullptr;
    ZNOverlaySettingsPtr m_settings;
    std::unique_ptr<OTGLShader> m_shader;
    std::unique_ptr<OTGLRectModel> m_model;
    std::vector<OTColoredRect> m_visibleBandRects; // capacity kept across frames
};

// The word rectangles of one atlas bin, in up to 16 models of 256 rectangles each.
class ZNOpenGLModelForTextPerTexture {
public:
    static constexpr GLuint kRectsPerModel = 256;
    static constexpr std::size_t kModels = 16;

    void prepare();
    void reset();
    void addTextRect(const NNTextRect* rect) { m_textRects.push_back(rect); }
    void update();
    void draw();

    const std::shared_ptr<NNTextBin>& textureBin() const { return m_bin; }
    void setTextureBin(const std::shared_ptr<NNTextBin>& bin) { m_bin = bin; }
    bool isReversed() const { return m_reversed; }
    void setReversed(bool reversed) { m_reversed = reversed; }
    const std::array<std::unique_ptr<OTGLRectModel>, kModels>& models() const { return m_models; }
    const std::vector<const NNTextRect*>& textRects() const { return m_textRects; }

private:
    std::shared_ptr<NNTextBin> m_bin;
    bool m_reversed = false;
    std::array<std::unique_ptr<OTGLRectModel>, kModels> m_models;
    std::vector<const NNTextRect*> m_textRects;
};

// The visible words, moving with time. Their images are drawn at about the size shown into
// this renderer's own few resident bins (its context's textures), not uploaded from the band
// atlas, whose bins would hold every word of the project.
class ZNOpenGLRythmoBandTextRenderer : public ZNOverlayRenderer {
public:
    ZNOpenGLRythmoBandTextRenderer();
    ~ZNOpenGLRythmoBandTextRenderer() override;

    void prepare() override;
    void update() override;
    void render() override;
    void unloadResources() override;

    ZNOpenGLRythmoBandRenderer* rythmoBandRenderer() const { return m_band; }
    void setRythmoBandRenderer(ZNOpenGLRythmoBandRenderer* band) { m_band = band; }
    void setSettings(ZNOverlaySettingsPtr settings) { m_settings = std::move(settings); }
    double multiplier() const { return m_multiplier; }
    std::size_t numberOfVisibleModels() const { return m_numberOfVisibleModels; }
    const std::vector<std::unique_ptr<ZNOpenGLModelForTextPerTexture>>& modelPerBin() const { return m_modelPerBin; }
    // The word's rectangle, from the pool, showing its resident image.
    const NNTextRect& textRectForWord(const ZNOverlayOptimisedWord& word);
    const NNResidentTextAtlas* residentAtlas() const { return m_atlas.get(); }

private:
    void updateModels();
    double bandBottomEdge(const ZNOverlayOptimisedLine& line) const;

    ZNOpenGLRythmoBandRenderer* m_band = nullptr;
    ZNOverlaySettingsPtr m_settings;
    std::unique_ptr<OTGLShader> m_shader;
    std::shared_ptr<const ZNSyncTimingSnapshot> m_snapshot; // its bins are this frame's
    std::unique_ptr<NNResidentTextAtlas> m_atlas;
    std::vector<std::unique_ptr<ZNOpenGLModelForTextPerTexture>> m_modelPerBin;
    std::size_t m_numberOfVisibleModels = 0;
    std::deque<NNTextRect> m_textRectPool; // stays put while the models point into it
    std::size_t m_textRectIndex = 0;
    double m_startTime = 0.0;
    double m_duration = 0.0;
    double m_currentTime = 0.0;
    double m_multiplier = 0.0;
    QColor m_baseColor;
    QColor m_hightlightedColor;
};

} // namespace zn
