#pragma once

#include "VideoExport/ZNExportSource.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;

namespace zn {

// The movie export's progress sheet: a bar, a preview of the frame being written (fitted and
// centred on black) and a cancel button. Progress and frames may arrive from any thread.
class ZNVideoExportProgressWindowController : public QDialog, public ZNVideoExportProgress {
    Q_OBJECT
public:
    explicit ZNVideoExportProgressWindowController(QWidget* sheetOwner);
    ~ZNVideoExportProgressWindowController() override;

    void setCancelHandler(std::function<void()> cancel) { m_cancel = std::move(cancel); }
    void updateProgress(double fraction) override;
    void updateImage(const QImage& frame) override;
    void cancelVideoExport();
    // Escape asks the export to stop; the sheet closes when the export has ended.
    void reject() override { cancelVideoExport(); }

    // Where a frame of the given size lies in the preview area.
    static QRect fittedFrame(QSize frame, QSize area);
    QWidget* imagePreviewView() const;
    QRect frameLayerGeometry() const;
    double progressValue() const;

private:
    void showImage(const QImage& frame);

    QProgressBar* m_progress = nullptr;
    QWidget* m_preview = nullptr; // black: the base layer
    QLabel* m_frame = nullptr; // the frame layer
    std::function<void()> m_cancel;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // watched by queued updates
};

} // namespace zn
