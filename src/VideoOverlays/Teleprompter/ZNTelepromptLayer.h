#pragma once

#include "VideoOverlays/Cues/ZNLayerPool.h"
#include "VideoOverlays/ZNVideoOverlayBaseLayer.h"

#include <optional>

namespace zn {

// The largest whole size in [minimum, maximum] at which the text, wrapped at the width, fits
// the size; the minimum when none does.
int telepromptFittingFontSize(const QString& text, const QString& fontName, int minimum, int maximum,
                              const QSizeF& size);
// A stored font size as the boxes use it: the factory 30 points for one that is no number, not
// above 0 or beyond the largest the settings offer (200), which the search would walk down from.
double telepromptFontSize(double stored);
// The font of a box: that family at the size, else the system font.
QFont telepromptFont(const QString& fontName, double size);

// One line's box: a faint background with separators at both edges and the text fitted to
// it by the scroll mode (0 fit, 1 fill, 2 constant height; another draws nothing).
class ZNTelepromptLineLayer final : public ZNVideoOverlayBaseLayer {
public:
    ZNTelepromptLineLayer();
    QString identifier;
    double offset = 0; // the lower edge in the teleprompter (y up)
    double boxHeight = 0;

    struct Content {
        QString text;
        QColor textColor{255, 255, 255};
        QString fontName;
        double fontSize = 0;
        int scrollMode = 0;
        bool operator==(const Content&) const = default;
    };
    void setContent(const Content& content);
    const Content& content() const { return m_content; }
    // The size the text was last drawn at.
    int drawnFontSize() const { return m_drawnSize; }

protected:
    void drawInContext(QPainter& painter) override;
    bool drawsContent() const override { return true; }

private:
    Content m_content;
    int m_drawnSize = 0;
    // The fitting search's answer for the text, font and box it was made for.
    struct SearchKey {
        Content content;
        QSizeF size;
        bool operator==(const SearchKey&) const = default;
    };
    std::optional<SearchKey> m_searchKey;
    int m_searchAnswer = 0;
};

// The column of boxes rising past a red trigger bar; boxes pooled by line identifier.
class ZNTelepromptLayer final : public ZNVideoOverlayBaseLayer {
public:
    ZNTelepromptLayer();
    // Distance of the bar from the top as a fraction of the height.
    void setTriggerPosition(double fromTop);
    const LayerPtr& triggerBar() const { return m_triggerBar; }

    // Shows or updates one box; a box that was not shown appears at its place at once.
    void setLine(const QString& identifier, double offset, double height,
                 const ZNTelepromptLineLayer::Content& content);
    // Returns the boxes of every other identifier to the pool.
    void setVisibleLineIdentifiers(const QStringList& identifiers);
    const std::vector<std::shared_ptr<ZNTelepromptLineLayer>>& visibleLines() const { return m_pool.visible(); }
    int createdCount() const { return m_pool.createdCount(); }

protected:
    void layoutSublayers() override;

private:
    LayerPtr m_triggerBar = ZNVideoOverlayBaseLayer::create();
    double m_fromTop = 0.5;
    ZNLayerPool<ZNTelepromptLineLayer> m_pool;
};

} // namespace zn
