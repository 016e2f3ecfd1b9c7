#pragma once

#include "VideoOverlays/RhythmoBand/ZNRhythmoBandGeometry.h"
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
    // The stretch of a band that one scene's words lie on: where scenes share a band's row,
    // each one's strip covers only its own times, so no strip lies under another scene's words.
    struct BandPiece {
        std::size_t band = 0; // in visibleBands
        const ZNOverlayOptimisedLine* line = nullptr; // the scene's first line met on the band
        double from = 0, to = 0; // seconds; infinite towards the window's edges
    };
    using Pieces = std::vector<BandPiece>;

    ZNOpenGLRythmoBandRenderer();
    ~ZNOpenGLRythmoBandRenderer() override;

    // Makes the sub-renderers that are missing and prepares all three.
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
    const Pieces& bandPieces() const { return m_bandPieces; }
    bool pinnedCharacterVisible() const { return m_pinnedCharacterVisible; }
    bool useColouredText() const { return m_useColouredText; }
    // The free lowest slot: a pinned character is named and stacking is on, but its band is not shown.
    int pinnedSlotOffset() const;

    void updateVisibleBands();
    // One line per band met among the words (same index and character), sorted by index; the
    // pinned character's first when stacking is on. Fills out, reusing its storage.
    static void visibleBandsOfWords(const Words& words, const QString& pinnedCharacterUUID, bool autoAdjust, Lines& out,
                                    bool* pinnedVisible);
    // The pieces of the bands that the words lie on, one per band and scene met, cut where one
    // scene's words end and the next one's begin.
    void bandPiecesOfWords(const Words& words, const Lines& bands, Pieces& out);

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
    Pieces m_bandPieces;
    std::vector<QString> m_sceneUUIDs; // scratch of bandPiecesOfWords, kept between frames
    std::vector<RhythmoBand::SceneWords> m_sceneWords;
    std::vector<RhythmoBand::SceneSpan> m_sceneSpans;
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
