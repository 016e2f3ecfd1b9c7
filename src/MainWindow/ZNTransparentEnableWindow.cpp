/*
 * Gives a top-level window a background of variable opacity by changing the Window colour of its
 * own palette. Both setters end in applyBackground, so the last call decides the colour.
 */
#include "MainWindow/ZNTransparentEnableWindow.h"

#include <QApplication>
#include <QPalette>

namespace zn {

ZNTransparentEnableWindow::ZNTransparentEnableWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    // Has to be set before the window is shown, as it is then that activation happens.
    setAttribute(Qt::WA_ShowWithoutActivating);
}

void ZNTransparentEnableWindow::setUseTransparentWindow(bool use)
{
    m_useTransparentWindow = use;
    setAttribute(Qt::WA_TranslucentBackground, true);
    // Changing a window flag hides a visible window in Qt, so it must be shown again afterwards.
    setWindowFlag(Qt::NoDropShadowWindowHint, true);
    applyBackground(use ? QColor(Qt::transparent) : QApplication::palette().color(QPalette::Window));
}

void ZNTransparentEnableWindow::setBackgroundColorAlpha(double alpha)
{
    m_backgroundColorAlpha = alpha;
    // Only the alpha changes: after the clear background, which is black with alpha 0, an alpha of
    // 0.5 gives half-opaque black.
    QColor color = backgroundColor();
    color.setAlphaF(float(alpha));
    applyBackground(color);
}

QColor ZNTransparentEnableWindow::backgroundColor() const
{
    return palette().color(QPalette::Window);
}

void ZNTransparentEnableWindow::applyBackground(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
    // A translucent window gets no system background, so this fill is what paints the palette
    // colour.
    setAutoFillBackground(true);
}

} // namespace zn
