#pragma once

#include <QChar>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <cmath>

#include <memory>
#include <vector>

namespace zn {

// Rectangles here are in PDF page space: points, x() and y() the lower left corner, y upwards.
inline double znPDFTop(const QRectF& r)
{
    return r.y() + r.height();
}
inline double znPDFMiddleY(const QRectF& r)
{
    return r.y() + r.height() / 2;
}

// Line types, as the detector assigns them.
enum class ZNPDFScriptLineDataType { None = 0, Scene = 1, Character = 2, Comment = 3, Script = 4, Transition = 5 };

// One UTF-16 code unit of the page text and the rectangle the page gives it.
struct ZNPDFScriptRawLetter {
    QChar letter;
    QRectF bounds;
};

// The letters of one page that sit at the same height, with what the analysis derives from them.
// Reading a derived value sorts the letters by x in place (once until the next append).
class ZNPDFScriptRawLine {
public:
    static constexpr double kMarginRatio = 0.2;
    static constexpr double kMaximumLetterHeight = 120;
    static constexpr double kGapWidth = 8;
    static inline const QString kGapMarker = QStringLiteral("<<<gap>>>");

    // Whether the rectangle overlaps the band that decides which letters join this line.
    bool intersectsWith(const QRectF& rect) const;
    void appendString(QChar letter, const QRectF& letterBounds, const QRectF& pageBounds,
                      double marginRatio = kMarginRatio);
    // Line breaks inside the line (not its first or last letter) become spaces.
    void refineLineString();
    // Removes a printed line or scene number standing in the left margin before a gap.
    void dropLeadingLineOrSceneNumbers();

    QString lineString() const;
    double minX() const;
    std::vector<double> xPosOfChanks() const;
    QStringList lineStringChunks() const;
    QStringList characterNameStringChunks() const;
    QString description() const;

    const std::vector<ZNPDFScriptRawLetter>& letters() const { return m_letters; }
    const QString& contentString() const { return m_contentString; }
    const QRectF& bounds() const { return m_bounds; }
    bool hasBounds() const { return m_hasBounds; }
    const QRectF& comparingBounds() const { return m_comparingBounds; }
    const QRectF& pageBounds() const { return m_pageBounds; }
    double middleYPosition() const { return m_middleYPosition; }

    unsigned lineNumber = 0;
    unsigned lineNumberInPage = 0;
    unsigned pageNumber = 0;
    bool belongToParagraphOfPreviousLine = false;
    ZNPDFScriptLineDataType dataType = ZNPDFScriptLineDataType::None;

private:
    void sortLetters() const;

    mutable std::vector<ZNPDFScriptRawLetter> m_letters;
    mutable bool m_sorted = true;
    QString m_contentString;
    QRectF m_comparingBounds;
    bool m_hasBand = false;
    QRectF m_bounds;
    bool m_hasBounds = false;
    QRectF m_pageBounds;
    double m_middleYPosition = 0;
};

using ZNPDFScriptRawLinePtr = std::shared_ptr<ZNPDFScriptRawLine>;

// The first line, in list order, whose band the rectangle overlaps; null when none does.
ZNPDFScriptRawLine* znPDFRawLineIntersectingWith(const QRectF& rect, const std::vector<ZNPDFScriptRawLinePtr>& lines);

// A letter as a page gives it: its text unit and rectangle, in text order.
using ZNPDFPageLetters = std::vector<ZNPDFScriptRawLetter>;

// The lines of one page, top to bottom: letters gathered into lines by their bands, margin
// numbers dropped when asked, and each line told whether it continues the paragraph above.
std::vector<ZNPDFScriptRawLinePtr> znPDFRawLinesOfPage(const ZNPDFPageLetters& letters, const QRectF& pageBounds,
                                                       bool dropLeadingLineOrSceneNumbers = true);

// Rounds to the nearest integer, halves away from zero, in single precision.
inline double znPDFRounded(double value)
{
    return double(std::round(float(value)));
}

} // namespace zn
