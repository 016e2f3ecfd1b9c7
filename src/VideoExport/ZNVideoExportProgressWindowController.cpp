/*
 * Shows a movie export's progress and the frame being written, and passes the user's wish to stop
 * on to a handler. Reports are posted to the main queue, where the widgets are touched; a queued
 * report that outlives the sheet finds m_alive expired and does nothing. Neither Cancel nor Escape
 * closes the sheet, so its owner has to close it, for instance with done(), once the export ends.
 */
#include "VideoExport/ZNVideoExportProgressWindowController.h"

#include "Platform/MainQueue.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zn {

ZNVideoExportProgressWindowController::ZNVideoExportProgressWindowController(QWidget* sheetOwner) : QDialog(sheetOwner)
{
    setObjectName(QStringLiteral("ZNVideoExportProgressWindowController"));
    setWindowTitle(tr("Exporting Video"));
    setWindowModality(Qt::WindowModal);
    m_preview = new QWidget(this);
    m_preview->setObjectName(QStringLiteral("imagePreviewView"));
    m_preview->setFixedSize(480, 360);
    m_preview->setAutoFillBackground(true);
    QPalette palette = m_preview->palette();
    palette.setColor(QPalette::Window, Qt::black);
    m_preview->setPalette(palette);
    m_frame = new QLabel(m_preview);
    m_frame->setScaledContents(true);
    m_frame->setGeometry(m_preview->rect());
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 1000);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &ZNVideoExportProgressWindowController::cancelVideoExport);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_preview);
    layout->addWidget(m_progress);
    layout->addWidget(buttons);
}

ZNVideoExportProgressWindowController::~ZNVideoExportProgressWindowController() = default;

void ZNVideoExportProgressWindowController::updateProgress(double fraction)
{
    // Fractions are clamped and scaled to the bar's range of 0 to 1000: 0.4567 shows as 457, 1.2
    // as 1000.
    mainQueue().post([this, alive = std::weak_ptr<int>(m_alive), fraction] {
        if (!alive.expired())
            m_progress->setValue(int(std::lround(std::clamp(fraction, 0.0, 1.0) * 1000.0)));
    });
}

void ZNVideoExportProgressWindowController::updateImage(const QImage& frame)
{
    // A deep copy: the exporter goes on drawing into its buffer.
    mainQueue().post([this, alive = std::weak_ptr<int>(m_alive), image = frame.copy()] {
        if (!alive.expired())
            showImage(image);
    });
}

// Scales the frame by the tighter of the two ratios and centres it. A 1920 x 1080 frame in a 480 x
// 360 area gets 0.25, the smaller of 0.25 and 0.33, and becomes 480 x 270 with 45 pixels free
// above and below. An empty frame or area gives an empty rectangle, which keeps zero out of the
// divisions.
QRect ZNVideoExportProgressWindowController::fittedFrame(QSize frame, QSize area)
{
    if (frame.isEmpty() || area.isEmpty())
        return {};
    const double s = std::min(double(area.width()) / frame.width(), double(area.height()) / frame.height());
    const double w = frame.width() * s;
    const double h = frame.height() * s;
    return QRectF((area.width() - w) / 2.0, (area.height() - h) / 2.0, w, h).toRect();
}

void ZNVideoExportProgressWindowController::showImage(const QImage& frame)
{
    if (frame.isNull()) {
        m_frame->clear();
        return;
    }
    // The label stretches its pixmap to its own bounds, so the geometry has to carry the frame's
    // proportions.
    m_frame->setGeometry(fittedFrame(frame.size(), m_preview->size()));
    m_frame->setPixmap(QPixmap::fromImage(frame));
}

void ZNVideoExportProgressWindowController::cancelVideoExport()
{
    // The sheet stays until the export reports its end.
    if (m_cancel)
        m_cancel();
}

QWidget* ZNVideoExportProgressWindowController::imagePreviewView() const
{
    return m_preview;
}

QRect ZNVideoExportProgressWindowController::frameLayerGeometry() const
{
    return m_frame->geometry();
}

double ZNVideoExportProgressWindowController::progressValue() const
{
    return m_progress->value() / 1000.0;
}

} // namespace zn
