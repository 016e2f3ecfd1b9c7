/*
 * Draws a button as a colour swatch and opens a colour dialog when it is clicked. The dialog's
 * choice goes through setColor just as a change from code does, so both repaint the swatch and
 * emit colorChanged.
 */
#include "Common/ViewUtilities/ZNAlphaColorWell.h"

#include <QColorDialog>
#include <QPainter>

namespace zn {

ZNAlphaColorWell::ZNAlphaColorWell(QWidget* parent) : QToolButton(parent)
{
    setMinimumSize(36, 22);
    connect(this, &QToolButton::clicked, this, &ZNAlphaColorWell::activate);
}

void ZNAlphaColorWell::setColor(const QColor& color)
{
    // Without this check, a listener that sets the colour back on colorChanged would start an
    // endless exchange.
    if (color == m_color)
        return;
    m_color = color;
    update();
    emit colorChanged(m_color);
}

void ZNAlphaColorWell::activate()
{
    auto* dialog = new QColorDialog(m_color, this);
    // open() returns at once, so the dialog lives on the heap and deletes itself when closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QColorDialog::ShowAlphaChannel, true);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QColorDialog::colorSelected, this, &ZNAlphaColorWell::setColor);
    dialog->open();
}

void ZNAlphaColorWell::paintEvent(QPaintEvent* event)
{
    QToolButton::paintEvent(event);
    QPainter painter(this);
    const QRect swatch = rect().adjusted(5, 5, -5, -5);
    // A checkerboard under the colour shows its opacity.
    const int cell = 4;
    for (int y = swatch.top(); y <= swatch.bottom(); y += cell) {
        for (int x = swatch.left(); x <= swatch.right(); x += cell) {
            // Cells count from the swatch's corner: offset (4, 0) gives 1, grey; offset (4, 4)
            // gives 2, white.
            const bool dark = ((x - swatch.left()) / cell + (y - swatch.top()) / cell) % 2;
            painter.fillRect(QRect(x, y, cell, cell).intersected(swatch), dark ? Qt::lightGray : Qt::white);
        }
    }
    painter.fillRect(swatch, m_color);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(swatch);
}

} // namespace zn
