/*
 * Builds the sheet, loads a PDF into it and keeps the page range, the thumbnails and the preview
 * in step. loadPDF has to succeed first: it sets the page count and creates the renderer that
 * showPage needs. Spin boxes and thumbnail list all lead to showPage, which requests a picture;
 * finished pictures return through pageDrawn, which tells thumbnail from preview by width. The
 * range lives in the spin boxes themselves, and the export choice in two flags and a path set
 * before the dialog ends.
 */
#include "ScriptFormats/Pdf/ZNPDFImportOptionsWindowController.h"

#include "Platform/AlertService.h"
#include "ScriptFormats/Pdf/ZNPDFPageRenderer.h"
#include "ScriptFormats/ScriptFormatsLog.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <poppler-qt6.h>

namespace zn {

namespace {

// Also the mark by which pageDrawn recognises a thumbnail, so a preview must not be requested at
// this same width.
constexpr int kThumbnailWidth = 110;
constexpr int kPreviewWidth = 560;

} // namespace

ZNPDFImportOptionsWindowController::ZNPDFImportOptionsWindowController(QWidget* sheetOwner) : QDialog(sheetOwner)
{
    setObjectName(QStringLiteral("ZNPDFImportOptionsWindowController"));
    setWindowTitle(tr("Import PDF Script"));
    setWindowModality(Qt::WindowModal);
    resize(820, 720);
    auto* layout = new QVBoxLayout(this);
    auto* pages = new QHBoxLayout;
    m_thumbnails = new QListWidget(this);
    m_thumbnails->setObjectName(QStringLiteral("pdfThumbnailView"));
    // One column of pages, each with its number beside it.
    m_thumbnails->setViewMode(QListView::ListMode);
    // Integer arithmetic: 110 * 11 / 8 gives a height of 151.
    m_thumbnails->setIconSize(QSize(kThumbnailWidth, kThumbnailWidth * 11 / 8));
    m_thumbnails->setSpacing(4);
    m_thumbnails->setFixedWidth(kThumbnailWidth + 64 + m_thumbnails->verticalScrollBar()->sizeHint().width());
    pages->addWidget(m_thumbnails);
    m_previewArea = new QScrollArea(this);
    m_previewArea->setObjectName(QStringLiteral("pdfView"));
    m_previewArea->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_preview = new QLabel(m_previewArea);
    m_preview->setAlignment(Qt::AlignCenter);
    m_previewArea->setWidget(m_preview);
    m_previewArea->setWidgetResizable(true);
    pages->addWidget(m_previewArea, 1);
    layout->addLayout(pages, 1);

    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel(tr("Pages from"), this));
    m_from = new QSpinBox(this);
    m_from->setObjectName(QStringLiteral("fromPageNumber"));
    controls->addWidget(m_from);
    controls->addWidget(new QLabel(tr("to"), this));
    m_to = new QSpinBox(this);
    m_to->setObjectName(QStringLiteral("toPageNumber"));
    controls->addWidget(m_to);
    controls->addStretch(1);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then press
    // the focused one. Turning that off leaves Enter to Import, the one button made default
    // through the returned pointer.
    auto button = [&](const QString& title, const char* name, void (ZNPDFImportOptionsWindowController::*action)()) {
        auto* b = new QPushButton(title, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, action);
        controls->addWidget(b);
        return b;
    };
    button(tr("Cancel"), "cancel", &ZNPDFImportOptionsWindowController::cancelImport);
    button(tr("Export CSV…"), "exportCSV", &ZNPDFImportOptionsWindowController::chooseExportAsCSV);
    button(tr("Export Excel…"), "exportExcel", &ZNPDFImportOptionsWindowController::chooseExportAsExcel);
    button(tr("Import"), "confirm", &ZNPDFImportOptionsWindowController::confirmImport)->setDefault(true);
    layout->addLayout(controls);

    // The range stays a range: moving one end past the other moves both. The preview shows the
    // page an end was just moved to.
    connect(m_from, &QSpinBox::valueChanged, this, [this](int value) {
        // With a range of 2 to 10, moving the start to 12 sets the end to 12. That runs the other
        // handler, which finds the ends equal and shows the page; the showPage below then returns
        // at once. The strict comparisons keep the two handlers from calling each other endlessly.
        if (m_to->value() < value)
            m_to->setValue(value);
        showPage(value - 1);
    });
    connect(m_to, &QSpinBox::valueChanged, this, [this](int value) {
        if (m_from->value() > value)
            m_from->setValue(value);
        showPage(value - 1);
    });
    // A list without a current item reports row -1, which showPage turns away.
    connect(m_thumbnails, &QListWidget::currentRowChanged, this, &ZNPDFImportOptionsWindowController::showPage);
}

// Defined here, where ZNPDFPageRenderer is a complete type, because the header only declares it
// and the unique_ptr has to delete it.
ZNPDFImportOptionsWindowController::~ZNPDFImportOptionsWindowController() = default;

bool ZNPDFImportOptionsWindowController::loadPDF(const QString& path)
{
    m_exportAsCSV = false;
    m_pdfURL = path;
    // Counting the pages reads the file's structure only; the pages are drawn elsewhere.
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
    if (!document || document->isLocked() || document->numPages() < 1)
        return false;
    m_pageCount = document->numPages();
    {
        // Set before anything is drawn: the preview follows these fields.
        const QSignalBlocker blockFrom(m_from);
        // Unblocked, setRange and setValue would run the handlers, and showPage would use the
        // renderer before it exists or while it still belongs to the previous file.
        const QSignalBlocker blockTo(m_to);
        // The range comes before the values, since a spin box clamps a value to the range it has
        // at that moment.
        for (QSpinBox* box : {m_from, m_to})
            box->setRange(minPageNumber(), maxPageNumber());
        // A title page is usual: leave page 1 out unless it is all there is.
        m_from->setValue(m_pageCount < 3 ? m_pageCount : 2);
        // One page gives 1 to 1, two pages give 2 to 2, ten pages give 2 to 10.
        m_to->setValue(m_pageCount);
    }

    QPointer<ZNPDFImportOptionsWindowController> guard(this);
    // Replacing a renderer destroys the old one, which silences its pending deliveries, so
    // pictures of the previous file cannot land in the list filled below.
    m_renderer = std::make_unique<ZNPDFPageRenderer>(path, [guard](int page, int width, const QImage& image) {
        if (guard)
            guard->pageDrawn(page, width, image);
    });
    m_thumbnails->clear();
    for (int i = 0; i < m_pageCount; ++i) {
        // An item's row equals its page index; pageDrawn and showPage rely on that.
        new QListWidgetItem(QString::number(i + 1), m_thumbnails);
        m_renderer->request(i, kThumbnailWidth);
    }
    // The first page of the range, not a title page left out of it.
    m_previewedPage = -1;
    // loadPDF resets m_previewedPage first, or showPage would take the same index in a newly
    // loaded file for the page already shown.
    showPage(fromPageNumber() - 1);
    return true;
}

void ZNPDFImportOptionsWindowController::showPage(int index)
{
    if (index < 0 || index >= m_pageCount || index == m_previewedPage)
        return;
    // Set before the list is touched: setCurrentRow emits currentRowChanged, which calls showPage
    // again with this index, and the test above ends that call.
    m_previewedPage = index;
    qCDebug(lcScriptFormats) << "Page changed to" << index + 1;
    m_thumbnails->setCurrentRow(index);
    m_preview->setText(tr("Page %1").arg(index + 1));
    m_preview->setPixmap(QPixmap());
    // The width is in device pixels: 560 at a ratio of 1, 1120 at 2. Being urgent, the request
    // passes the thumbnails still waiting.
    m_renderer->request(index, int(kPreviewWidth * devicePixelRatioF()), true);
}

void ZNPDFImportOptionsWindowController::pageDrawn(int page, int width, const QImage& image)
{
    if (width == kThumbnailWidth) {
        if (QListWidgetItem* item = m_thumbnails->item(page))
            item->setIcon(QIcon(QPixmap::fromImage(image)));
        return;
    }
    // Requests are not withdrawn when the user moves on, so a picture may arrive for a page no
    // longer previewed.
    if (page != m_previewedPage || image.isNull())
        return;
    QPixmap picture = QPixmap::fromImage(image);
    // Makes a picture 1120 pixels wide take 560 logical pixels on a display with ratio 2.
    picture.setDevicePixelRatio(devicePixelRatioF());
    m_preview->setPixmap(picture);
}

int ZNPDFImportOptionsWindowController::fromPageNumber() const
{
    return m_from->value();
}

int ZNPDFImportOptionsWindowController::toPageNumber() const
{
    return m_to->value();
}

void ZNPDFImportOptionsWindowController::confirmImport()
{
    // Clears both flags so that the caller reads a plain import from the result 1.
    m_exportAsCSV = false;
    m_exportAsExcel = false;
    done(1);
}

void ZNPDFImportOptionsWindowController::chooseExport(bool excel)
{
    const QFileInfo pdf(m_pdfURL);
    SavePanelRequest request;
    request.title = excel ? tr("Export Excel") : tr("Export CSV");
    request.directory = pdf.absolutePath();
    // completeBaseName drops only the last suffix: "a.b.pdf" suggests "a.b_processed.csv".
    request.suggestedName =
        pdf.completeBaseName() + (excel ? QStringLiteral("_processed.xlsx") : QStringLiteral("_processed.csv"));
    request.nameFilters = {excel ? QStringLiteral("Excel Workbook (*.xlsx)") : QStringLiteral("CSV (*.csv)")};
    QPointer<ZNPDFImportOptionsWindowController> guard(this);
    // A cancelled panel leaves the sheet open.
    FileDialogService::instance().save(request, this, [guard, excel](const QString& path) {
        if (!guard || path.isEmpty())
            return;
        // The path and flags are stored before done, because whoever reacts to the dialog's end
        // reads them. The callback goes through the guard since the dialog may be gone by the time
        // a path is chosen.
        guard->m_csvURL = path;
        guard->m_exportAsCSV = !excel;
        guard->m_exportAsExcel = excel;
        guard->done(1);
    });
}

} // namespace zn
