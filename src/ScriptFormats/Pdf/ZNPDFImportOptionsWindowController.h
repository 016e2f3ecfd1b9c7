#pragma once

#include <QDialog>

#include <memory>

class QLabel;
class QListWidget;
class QScrollArea;
class QSpinBox;

namespace zn {

class ZNPDFPageRenderer;

// The sheet over the document window that previews a screenplay PDF with its page thumbnails
// and asks which pages to import, or to write as a CSV or Excel table instead. Ends with 1 to go
// on (import or export, see exportAsCSV/exportAsExcel), 0 to cancel.
class ZNPDFImportOptionsWindowController : public QDialog {
    Q_OBJECT
public:
    explicit ZNPDFImportOptionsWindowController(QWidget* sheetOwner = nullptr);
    ~ZNPDFImportOptionsWindowController() override;

    // Opens the PDF, proposes the pages from the second (the first when there is one page) to
    // the last, and starts drawing. False (nothing shown) when the file is no readable PDF.
    bool loadPDF(const QString& path);

    int minPageNumber() const { return 1; }
    int maxPageNumber() const { return m_pageCount; }
    // Counted from 1, both included.
    int fromPageNumber() const;
    int toPageNumber() const;
    bool exportAsCSV() const { return m_exportAsCSV; }
    bool exportAsExcel() const { return m_exportAsExcel; }
    const QString& csvURL() const { return m_csvURL; }
    // The page the preview shows, from 0.
    int previewedPage() const { return m_previewedPage; }

    void cancelImport() { done(0); }
    void confirmImport();
    void chooseExportAsCSV() { chooseExport(false); }
    void chooseExportAsExcel() { chooseExport(true); }
    void showPage(int index);

private:
    void chooseExport(bool excel);
    void pageDrawn(int page, int width, const QImage& image);

    QString m_pdfURL;
    int m_pageCount = 0;
    int m_previewedPage = -1;
    bool m_exportAsCSV = false;
    bool m_exportAsExcel = false;
    QString m_csvURL;
    QSpinBox* m_from = nullptr;
    QSpinBox* m_to = nullptr;
    QListWidget* m_thumbnails = nullptr;
    QScrollArea* m_previewArea = nullptr;
    QLabel* m_preview = nullptr;
    std::unique_ptr<ZNPDFPageRenderer> m_renderer;
};

} // namespace zn
