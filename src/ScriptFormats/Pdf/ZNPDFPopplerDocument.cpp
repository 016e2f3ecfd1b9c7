/*
 * Opens a PDF and gives the letters of a page with their rectangles. The file is loaded twice: the
 * Qt interface supplies the text and rotation, the C++ interface the page boxes. lettersOfPage
 * brings both into one coordinate system with y growing upwards, turned as the page is shown, and
 * appendWord splits each word into letters there.
 */
#include "ScriptFormats/Pdf/ZNPDFPopplerDocument.h"

#include "ScriptFormats/ScriptFormatsLog.h"

#include <QFile>
#include <QFileInfo>

#include <poppler-document.h>
#include <poppler-page.h>
#include <poppler-qt6.h>

namespace zn {

ZNPDFPopplerDocument::~ZNPDFPopplerDocument() = default;

Expected<std::unique_ptr<ZNPDFPopplerDocument>> ZNPDFPopplerDocument::open(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    auto failure = [&](const QString& reason) {
        qCWarning(lcScriptFormats) << "Cannot open the PDF" << path << reason;
        return ZNError(kZNPDFImportFailedCode, QStringLiteral("Failed to open PDF file. “%1” %2").arg(name, reason));
    };
    if (!QFileInfo(path).isFile())
        return unexpected(failure(QStringLiteral("is not a readable file.")));
    std::unique_ptr<ZNPDFPopplerDocument> result(new ZNPDFPopplerDocument);
    result->m_document = Poppler::Document::load(path);
    if (!result->m_document)
        return unexpected(failure(QStringLiteral("is not a PDF file or is damaged.")));
    if (result->m_document->isLocked())
        return unexpected(failure(QStringLiteral("is protected by a password.")));
    // The C++ interface takes the path as bytes in the file system's encoding and returns a raw
    // pointer, which m_boxes now owns.
    result->m_boxes.reset(poppler::document::load_from_file(QFile::encodeName(path).toStdString()));
    if (!result->m_boxes || result->m_boxes->is_locked())
        return unexpected(failure(QStringLiteral("is not a PDF file or is damaged.")));
    return result;
}

int ZNPDFPopplerDocument::pageCount() const
{
    return m_document->numPages();
}

namespace {

QRectF rectOf(const poppler::rectf& r)
{
    return QRectF(r.x(), r.y(), r.width(), r.height());
}

// Appends a word's letters, normalised to composed form. A letter that composes with the marks
// after it takes their rectangles too.
void appendWord(ZNPDFPageLetters& letters, const Poppler::TextBox& box, const QPointF& origin)
{
    const QString text = box.text();
    // The text reports rectangles top-down from the crop box's upper left corner.
    auto toPage = [&origin](const QRectF& r) {
        // Flips the y axis: with the origin at (0, 792), a rectangle 72 below the top and 12 high
        // gets y = 792 - 72 - 12 = 708, its lower edge.
        return QRectF(origin.x() + r.x(), origin.y() - r.y() - r.height(), r.width(), r.height());
    };
    std::vector<std::pair<QString, QRectF>> units;
    int character = 0;
    // Two counters run side by side: i counts UTF-16 units and character counts whole characters,
    // so a surrogate pair moves i by 2 but character by 1.
    for (qsizetype i = 0; i < text.size(); ++character) {
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString unit = text.mid(i, length);
        const QRectF bounds = toPage(box.charBoundingBox(character));
        // An "e" followed by a combining acute stays one unit, which normalises to a single "é"
        // covering both rectangles. A mark at the start of a word has nothing to join and becomes
        // a unit of its own.
        if (!units.empty() && unit.size() == 1 && unit[0].combiningClass() != 0) {
            units.back().first += unit;
            units.back().second = units.back().second.united(bounds);
        } else {
            units.emplace_back(unit, bounds);
        }
        i += length;
    }
    for (auto& [unit, bounds] : units) {
        QString normalised = unit.normalized(QString::NormalizationForm_C);
        // An ellipsis character becomes three dots that all carry the same rectangle.
        if (normalised == QStringLiteral("\u2026"))
            normalised = QStringLiteral("...");
        for (QChar c : normalised)
            letters.push_back({c, bounds});
    }
    // The space has no rectangle of its own, so it gets the word's average unit width: after a
    // word 50 wide with 5 units, a space 10 wide starts at the word's right edge. The test for
    // units also avoids dividing by zero.
    if (box.hasSpaceAfter() && !units.empty()) {
        const QRectF word = toPage(box.boundingBox());
        const double width = word.width() / double(units.size());
        letters.push_back({u' ', QRectF(word.x() + word.width(), word.y(), width, word.height())});
    }
}

int quarterTurnsOf(Poppler::Page::Orientation orientation)
{
    switch (orientation) {
    case Poppler::Page::Landscape:
        return 1;
    case Poppler::Page::UpsideDown:
        return 2;
    case Poppler::Page::Seascape:
        return 3;
    case Poppler::Page::Portrait:
        break;
    }
    return 0;
}

} // namespace

// Turns a rectangle clockwise with the page, keeping the crop box's corner fixed. With a crop of
// 612 by 792 at (0, 0) and one turn, the rectangle at (72, 100) sized 200 by 50 lands at (100,
// 340) sized 50 by 200.
QRectF znPDFShownRect(const QRectF& rect, const QRectF& crop, int quarterTurns)
{
    const double w = crop.width(), h = crop.height();
    auto shown = [&](QPointF p) {
        const double x = p.x() - crop.x(), y = p.y() - crop.y();
        QPointF d;
        // Brings any count into 0 to 3, negative ones included: -1 becomes 3.
        switch (((quarterTurns % 4) + 4) % 4) {
        case 1:
            d = {y, w - x};
            break;
        case 2:
            d = {w - x, h - y};
            break;
        case 3:
            d = {h - y, x};
            break;
        default:
            d = {x, y};
            break;
        }
        return crop.topLeft() + d;
    };
    // A turn can swap which corner is lower or further left, giving negative sizes that normalized
    // puts right.
    return QRectF(shown(rect.topLeft()), shown(rect.bottomRight())).normalized();
}

ZNPDFPageLetters ZNPDFPopplerDocument::lettersOfPage(int index, QRectF& pageBounds) const
{
    ZNPDFPageLetters letters;
    std::unique_ptr<Poppler::Page> page(index >= 0 && index < pageCount() ? m_document->page(index) : nullptr);
    std::unique_ptr<poppler::page> boxes(m_boxes->create_page(index));
    // The result is empty here and pageBounds keeps the value the caller gave it.
    if (!page || !boxes)
        return letters;
    // The text comes as the page is shown, turned by its rotation: the page box turns with it.
    const int turns = quarterTurnsOf(page->orientation());
    const QRectF crop = rectOf(boxes->page_rect(poppler::crop_box));
    pageBounds = znPDFShownRect(rectOf(boxes->page_rect(poppler::trim_box)), crop, turns);
    // The upper left corner of the page as shown. An odd number of turns makes the crop's width
    // the shown height: for 612 by 792 at (0, 0), y is 612 after one turn and 792 after none.
    const QPointF origin(crop.x(), crop.y() + (turns % 2 ? crop.width() : crop.height()));
    for (const std::unique_ptr<Poppler::TextBox>& box : page->textList())
        appendWord(letters, *box, origin);
    return letters;
}

} // namespace zn
