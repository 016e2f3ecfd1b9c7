/*
 * Paints up to two centred lines of text on a transparent widget that lets mouse events pass to
 * whatever lies beneath. Nothing is cached: each paint reads the settings and the cloud account
 * again, so a settings change needs no more than a repaint. Sizes and positions are fractions of
 * the widget, which keeps the layout in proportion when it is resized.
 */
#include "ProjectSettingsWindow/ZNMediaPreviewWatermarkView.h"

#include "Common/Utilities/ColorText.h"
#include "Platform/UserDefaults.h"
#include "VideoOverlays/ZNVideoOverlayServices.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace zn {

namespace {

const QString kFontKey = QStringLiteral("zn_wtmk_font");

void drawCentred(QPainter& painter, const QString& text, const QFont& font, const QColor& colour, QPointF centre)
{
    const QFontMetricsF metrics(font);
    const QRectF bounds(0, 0, metrics.horizontalAdvance(text), metrics.height());
    painter.setFont(font);
    painter.setPen(colour);
    // Shifting the box by the difference of the two centres puts its middle on the point: a 100 by
    // 20 box has its centre at (50, 10), so for (320, 90) it moves by (270, 80).
    painter.drawText(bounds.translated(centre - bounds.center()), Qt::AlignCenter, text);
}

} // namespace

ZNMediaPreviewWatermarkView::ZNMediaPreviewWatermarkView(UserDefaults& defaults, const ZNOverlayCloudAccount& cloud,
                                                         QWidget* parent)
    : QWidget(parent), m_defaults(defaults), m_cloud(cloud)
{
    setObjectName(QStringLiteral("previewWatermarkView"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this] { update(); });
}

QFont ZNMediaPreviewWatermarkView::watermarkFont(double pixelSize) const
{
    const QString family = m_defaults.stringForKey(kFontKey);
    QFont font;
    // A family that is not installed counts as no setting; Qt would otherwise substitute some
    // other font.
    if (!family.isEmpty() && QFontDatabase::families().contains(family))
        font = QFont(family);
    else
        font.setBold(true);
    // Qt rejects pixel sizes of zero or less, so a size of 0 becomes 1.
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    return font;
}

void ZNMediaPreviewWatermarkView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double width = this->width();
    const double height = this->height();
    const QString user = m_cloud.isLoggedIn() ? m_cloud.userName() : QString();
    if (!user.isEmpty())
        drawCentred(painter, user, watermarkFont(0.075 * height), QColor::fromRgbF(1, 1, 1, 0.75),
                    QPointF(width / 2, height / 4));
    if (m_defaults.boolForKey(QStringLiteral("zn_wtmk_show"))) {
        const QString colourText = m_defaults.stringForKey(QStringLiteral("zn_wm_color"));
        QColor colour =
            colourText.isEmpty() ? palette().color(QPalette::WindowText) : colorFromHexadecimalValue(colourText);
        // The setting holds transparency, the opposite of alpha: 0.3 gives an alpha of 0.7. The
        // clamp keeps odd settings within the range setAlphaF accepts.
        colour.setAlphaF(float(std::clamp(1.0 - m_defaults.doubleForKey(QStringLiteral("zn_wm_trans")), 0.0, 1.0)));
        drawCentred(painter, m_defaults.stringForKey(QStringLiteral("zn_wm_lasttext")),
                    watermarkFont(m_defaults.doubleForKey(QStringLiteral("zn_wm_size")) * height), colour,
                    QPointF(m_defaults.doubleForKey(QStringLiteral("zn_wm_lati")) * width,
                            m_defaults.doubleForKey(QStringLiteral("zn_wm_alt")) * height));
    }
}

} // namespace zn
