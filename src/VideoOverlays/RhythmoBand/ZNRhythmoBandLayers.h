#pragma once

#include "Platform/PartRegistry.h"
#include "Platform/Layers/TextKit.h"
#include "VideoOverlays/ZNVideoOverlayBaseLayer.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <memory>

class QPainter;

namespace zn {

class ZNDetectionSymbol;
class ZNWord;

// One pictogram of the phonic-marker set.
class ZNPhonicMarkerImage {
public:
    virtual ~ZNPhonicMarkerImage() = default;
    virtual QImage image() const = 0;
    virtual QImage imageWithTintColor(const QColor& tint) const = 0;
    // Drawn over the marker's whole duration instead of at its start in proportion.
    virtual bool shouldStretch() const = 0;
};

// The phonic-marker set the band draws its markers from. Until the application provides one
// for kZNPhonicMarkerCatalogue, markers draw nothing.
class ZNPhonicMarkerCatalogue {
public:
    virtual ~ZNPhonicMarkerCatalogue() = default;
    virtual const ZNPhonicMarkerImage* detectionSymbolForKey(const QString& key) const = 0;

    static const ZNPhonicMarkerCatalogue* shared();
};

// Not owned: the provider keeps it alive for the application's run.
inline constexpr PartKey<const ZNPhonicMarkerCatalogue*> kZNPhonicMarkerCatalogue{"phonicMarkerCatalogue"};

// A band: filled with the character colour, with an optional marker strip on top.
class ZNRytmobandBackgroundLayer final : public ZNVideoOverlayBaseLayer {
public:
    static std::shared_ptr<ZNRytmobandBackgroundLayer> create()
    {
        return std::make_shared<ZNRytmobandBackgroundLayer>();
    }

    bool symbolBandEnabled = false;
    double symbolHeightRatio = 0.4;
    QColor characterColor{0, 0, 0};
    // Shows the fields above: a plain band is its background colour, filled straight onto the
    // target; only a band with a strip is drawn as an image.
    void syncLook();

protected:
    void drawInContext(QPainter& painter) override;
    bool drawsContent() const override { return symbolBandEnabled; }
};

// One word stretched over its rectangle, so its written length shows its spoken length; in
// detection mode written at a readable width and followed by a tilde. Its position glides.
class ZNWordLayer final : public Layer {
public:
    ZNWordLayer();
    static std::shared_ptr<ZNWordLayer> create() { return std::make_shared<ZNWordLayer>(); }

    ZNWord* word() const { return m_word; }
    void setWord(ZNWord* word);
    bool highlight() const { return m_highlight; }
    void setHighlight(bool highlight);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& colour);
    QColor highlightColor() const { return m_highlightColor; }
    void setHighlightColor(const QColor& colour);
    QFont textFont() const { return m_textFont; }
    void setTextFont(const QFont& font);
    bool detectionMode() const { return m_detectionMode; }
    void setDetectionMode(bool on);
    // What it draws: the word, then its language's delimiter when another word of the line
    // follows, as the exported band writes it.
    QString visibleText() const;
    // How many times the word was drawn (to check that a tick redraws nothing).
    int displayCount() const { return m_displayCount; }

    // Draws text into a rectangle of a y-down painter, stretched to fill it with one text unit
    // free on either side.
    static void drawLine(QPainter& painter, const StyledText& text, const QRectF& rect);
    // The word's picture in a rectangle, as drawInContext draws it.
    static void drawWord(QPainter& painter, const QString& text, const QFont& font, const QColor& colour,
                         const QRectF& bounds, bool detectionMode);

protected:
    void drawInContext(QPainter& painter) override;
    bool drawsContent() const override { return true; }
    bool restoreKeptContents() override;

private:
    // What the picture is drawn from.
    struct Look {
        QString text;
        QFont font;
        QColor colour;
        bool detectionMode = false;
        QSizeF size;
        double scale = 1;
        bool operator==(const Look&) const = default;
    };
    Look look() const;

    // A word lit and then unlit again (a loop played again) takes its picture back.
    KeptContents<Look> m_kept;
    ZNWord* m_word = nullptr;
    bool m_highlight = false;
    QColor m_textColor{255, 255, 255};
    QColor m_highlightColor{255, 255, 0};
    QFont m_textFont;
    bool m_detectionMode = false;
    int m_displayCount = 0;
};

// One phonic marker in the strip above the words; it moves in steps.
class ZNDetectionSymbolLayer final : public Layer {
public:
    ZNDetectionSymbolLayer();
    static std::shared_ptr<ZNDetectionSymbolLayer> create() { return std::make_shared<ZNDetectionSymbolLayer>(); }

    ZNDetectionSymbol* detectionSymbol() const { return m_symbol; }
    void setDetectionSymbol(ZNDetectionSymbol* symbol) { m_symbol = symbol; }
    QColor tintColour() const { return m_tint; }
    void setTintColour(const QColor& colour) { m_tint = colour; }

    static void drawMarker(QPainter& painter, const ZNPhonicMarkerImage& image, const QColor& tint,
                           const QRectF& bounds);

protected:
    void drawInContext(QPainter& painter) override;
    bool drawsContent() const override { return true; }

private:
    ZNDetectionSymbol* m_symbol = nullptr;
    QColor m_tint;
};

} // namespace zn
