#pragma once

#include "VideoWindow/GLRenderers/ZNOverlayRenderer.h"

#include <QString>

#include <memory>
#include <vector>

namespace zn {

class ZNOpenGLRythmoBandBackgroundRenderer;
class ZNOpenGLRythmoBandRebuildingIndicatorRenderer;
class ZNOpenGLRythmoBandTextRenderer;
class ZNOpenGLVideoWindowSceneRenderer;
class ZNOverlayOptimisedLine;
struct ZNOverlayOptimisedWord;

// The band: picks the character bands the visible words belong to, pinned character first,
// and draws their backgrounds and trigger marks, then the words, then the rebuilding label.
class ZNOpenGLRythmoBandRenderer : public OTRenderer {
public:
    using Lines = std::vector<const ZNOverlayOptimisedLine*>;
    using Words = std::vector<const ZNOverlayOptimisedWord*>;

    ZNOpenGLRythmoBandRenderer();
    ~ZNOpenGLRythmoBandRenderer() override;

    // Makes and prepares the sub-renderers that are missing; existing ones are left alone.
    void prepare() override;
    void update() override;
    void render() override;
    void unloadResources() override;
    QSizeF viewportSize() const override;
    void setViewportSize(QSizeF size) override;
    bool isFlipped() const override;
    void setFlipped(bool flipped) override;

    ZNOpenGLVideoWindowSceneRenderer* sceneRenderer() const { return m_sceneRenderer; }
    void setSceneRenderer(ZNOpenGLVideoWindowSceneRenderer* scene) { m_sceneRenderer = scene; }
    const ZNOverlaySettingsPtr& settings() const { return m_settings; }
    void setSettings(ZNOverlaySettingsPtr settings);
    bool shouldShowRebuildingIndicator() const { return m_shouldShowRebuildingIndicator; }
    void setShouldShowRebuildingIndicator(bool show) { m_shouldShowRebuildingIndicator = show; }
    const Lines& visibleBands() const { return m_visibleBands; }
    bool pinnedCharacterVisible() const { return m_pinnedCharacterVisible; }
    bool useColouredText() const { return m_useColouredText; }
    // The free lowest slot: a pinned character is named and stacking is on, but its band is not shown.
    int pinnedSlotOffset() const;

    void updateVisibleBands();
    // One line per band met among the words (same index and character), sorted by index; the
    // pinned character's first when stacking is on. Fills out, reusing its storage.
    static void visibleBandsOfWords(const Words& words, const QString& pinnedCharacterUUID, bool autoAdjust,
                                    Lines& out, bool* pinnedVisible);

    ZNOpenGLRythmoBandBackgroundRenderer* backgroundRenderer() const { return m_background.get(); }
    ZNOpenGLRythmoBandTextRenderer* textRenderer() const { return m_text.get(); }
    ZNOpenGLRythmoBandRebuildingIndicatorRenderer* indicatorRenderer() const { return m_indicator.get(); }

private:
    ZNOpenGLVideoWindowSceneRenderer* m_sceneRenderer = nullptr;
    std::unique_ptr<ZNOpenGLRythmoBandBackgroundRenderer> m_background;
    std::unique_ptr<ZNOpenGLRythmoBandTextRenderer> m_text;
    std::unique_ptr<ZNOpenGLRythmoBandRebuildingIndicatorRenderer> m_indicator;
    ZNOverlaySettingsPtr m_settings;
    bool m_shouldShowRebuildingIndicator = true;
    Lines m_visibleBands;
    bool m_pinnedCharacterVisible = false;
    bool m_useColouredText = false;
    // Kept between frames so that the flipped value and size reach sub-renderers made later.
    QSizeF m_viewportSize;
    bool m_flipped = false;
};

// The bottom edge of a band in top-left pixels: a above the viewport's bottom, raised by
// slot band heights when the bands stack.
double zn_bandBottomEdge(double viewportHeight, double altitude, double height, int slot);

} // namespace zn
