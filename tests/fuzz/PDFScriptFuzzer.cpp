// Screenplay PDFs as the import reads them: the first pages' letters, their lines and types,
// and the scenes built from them.

#include "FuzzSupport.h"
#include "ScriptFormats/Pdf/ZNPDFPopplerDocument.h"
#include "ScriptFormats/Pdf/ZNPDFScriptImportSession.h"

#include <poppler-qt6.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

// A NaN or an infinity in any one of the four values makes the whole rectangle fail.
bool finite(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The static initializer runs once per process and installs an empty handler, so Poppler's
    // complaints about damaged files are dropped.
    static const bool quiet = [] {
        Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant());
        return true;
    }();
    (void)quiet;
    zn::fuzz::ensureApplication();
    const QString path =
        zn::fuzz::writeScratchFile(QStringLiteral("input.pdf"), QByteArrayView(data, static_cast<qsizetype>(size)));
    auto document = zn::ZNPDFPopplerDocument::open(path);
    if (!document) {
        ZN_FUZZ_CHECK(document.error().code == zn::kZNPDFImportFailedCode && !document.error().message.isEmpty());
        return 0;
    }
    const int pages = (*document)->pageCount();
    ZN_FUZZ_CHECK(pages >= 0);
    // Three pages at most keep the work per input bounded.
    for (int i = 0; i < std::min(pages, 3); ++i) {
        QRectF box;
        for (const zn::ZNPDFScriptRawLetter& letter : (*document)->lettersOfPage(i, box))
            ZN_FUZZ_CHECK(finite(letter.bounds));
    }
    // The session gets a raw pointer, so the document must outlive it. Being declared later, the
    // session is destroyed first.
    zn::ZNPDFScriptImportSession session(document->get());
    session.firstImportPageIndex = 0;
    // The last index is inclusive: five pages give 2, two give 1, and an empty document gives -1,
    // which lies below the first index. Both limits are set before the analysis starts.
    session.lastImportPageIndex = std::min(pages, 3) - 1;
    session.startAnalysis();
    // Each speech must hold a single line of text and point back to the scene that lists it.
    for (const auto& scene : session.pdfScenes())
        for (const zn::ZNPDFScriptLineGroup& group : scene->sortedLines())
            for (const auto& speech : group)
                ZN_FUZZ_CHECK(!speech->scriptLine().contains(u'\n') && speech->scene == scene.get());
    zn::fuzz::settle();
    return 0;
}
