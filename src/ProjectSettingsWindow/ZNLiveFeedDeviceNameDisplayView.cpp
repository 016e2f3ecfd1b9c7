/*
 * Paints a video and an audio device name as two lines of outlined text with a shadow. The names
 * come from setDeviceNames() or, with a manager, from its selected devices, read at construction
 * and again when its preview session starts. Both ways end in update(), which asks for a repaint.
 */
#include "ProjectSettingsWindow/ZNLiveFeedDeviceNameDisplayView.h"

#include "Playback/LiveFeed/ZNLiveFeedManager.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace zn {

namespace {

constexpr double kInset = 2.0;
constexpr double kFontSize = 16.0;
// That is 16 * 0.04 = 0.64. The pen is twice as wide, 1.28, and centred on the glyph edge; the
// white fill covers the inner half, so 0.64 shows outside.
constexpr double kOutlineWidth = kFontSize * 0.04;

} // namespace

ZNLiveFeedDeviceNameDisplayView::ZNLiveFeedDeviceNameDisplayView(ZNLiveFeedManager* manager, QWidget* parent)
    : QWidget(parent), m_manager(manager)
{
    setObjectName(QStringLiteral("deviceNameView"));
    // Clicks pass through to whatever lies under the names.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    if (m_manager) {
        m_sessionObserver = ScopedObserver(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(kZNLiveFeedPreviewSessionDidStartNotification), m_manager,
            [this](const Notification&) { updateDeviceNames(); }, this));
        updateDeviceNames();
    }
}

void ZNLiveFeedDeviceNameDisplayView::setDeviceNames(const QString& video, const QString& audio)
{
    m_videoDeviceName = video;
    m_audioDeviceName = audio;
    update();
}

void ZNLiveFeedDeviceNameDisplayView::updateDeviceNames()
{
    if (m_manager)
        setDeviceNames(m_manager->selectedVideoInputDeviceName(), m_manager->selectedAudioInputDeviceName());
}

void ZNLiveFeedDeviceNameDisplayView::paintEvent(QPaintEvent*)
{
    QFont font = this->font();
    font.setBold(true);
    font.setPointSizeF(kFontSize);
    const QFontMetricsF metrics(font);
    QPainterPath path;
    const QStringList lines{tr("Video: %1").arg(m_videoDeviceName), tr("Audio: %1").arg(m_audioDeviceName)};
    // addText() places text by its baseline, so the first line sits one ascent below the inset.
    double baseline = kInset + metrics.ascent();
    for (const QString& line : lines) {
        path.addText(QPointF(kInset, baseline), font, line);
        baseline += metrics.lineSpacing();
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A hard shadow below and to the right first, then the outlined text over it.
    painter.fillPath(path.translated(2, 2), QColor::fromRgbF(0.25, 0.25, 0.25, 0.75));
    // The stroke comes before the fill, otherwise its inner half would thin the white letters.
    painter.strokePath(path, QPen(Qt::black, kOutlineWidth * 2));
    painter.fillPath(path, Qt::white);
}

} // namespace zn
