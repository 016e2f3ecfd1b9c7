#pragma once

#include "Platform/Expected.h"
#include "ScriptFormats/Pdf/ZNPDFScriptImportSession.h"

#include <memory>

namespace Poppler {
class Document;
}
namespace poppler {
class document;
}

namespace zn {

inline constexpr int kZNPDFImportFailedCode = 20001;

// A PDF opened for its text. Use from one thread at a time.
class ZNPDFPopplerDocument : public ZNPDFPageSource {
public:
    // Fails (code 20001) on a file that is missing, not a PDF, damaged or locked by a password.
    static Expected<std::unique_ptr<ZNPDFPopplerDocument>> open(const QString& path);
    ~ZNPDFPopplerDocument() override;

    int pageCount() const override;
    // Page space from the trim box, turned as the page is shown; a glyph spelt by several letters ("…" as "...") gives
    // them its rectangle, and a word followed by a space gets a space one letter wide.
    ZNPDFPageLetters lettersOfPage(int index, QRectF& pageBounds) const override;

private:
    ZNPDFPopplerDocument() = default;

    std::unique_ptr<Poppler::Document> m_document;
    std::unique_ptr<poppler::document> m_boxes;
};

// A rectangle of a page's own space in the space of the page as shown, turned clockwise by
// quarterTurns about the crop box, whose lower left corner stays where it is.
QRectF znPDFShownRect(const QRectF& rect, const QRectF& crop, int quarterTurns);

} // namespace zn
