/*
 * Lays a translucent pane with one centred line of text over a target widget and takes the mouse
 * and wheel input that would have reached it. Covering makes the view a child of the target and
 * watches the target's resize events, so it keeps filling it. The setters that touch the text
 * refresh a cached size, which painting uses to centre the line.
 */
#include "MainWindow/ZNDisabledUICoverView.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace zn {

ZNDisabledUICoverView::ZNDisabledUICoverView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Qt erases nothing first, so the fill in paintEvent is all that lies over the pane.
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
}

void ZNDisabledUICoverView::awakeFromNib()
{
    setMessage(tr("Playing..."));
}

void ZNDisabledUICoverView::coverWidget(QWidget* target)
{
    if (m_target)
        m_target->removeEventFilter(this);
    m_target = target;
    // A null target only ends the following: the cover stays where it is, shown or not.
    if (!target)
        return;
    setParent(target);
    setGeometry(target->rect());
    target->installEventFilter(this);
    // setParent hides the widget, so it is raised and shown last.
    raise();
    show();
}

bool ZNDisabledUICoverView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_target && event->type() == QEvent::Resize)
        setGeometry(m_target->rect());
    return QWidget::eventFilter(watched, event);
}

void ZNDisabledUICoverView::setMessage(const QString& message)
{
    m_message = message;
    updateMessageGeom();
    update();
}

void ZNDisabledUICoverView::setMessageFontSize(double size)
{
    m_messageFontSize = size;
    updateMessageGeom();
    update();
}

void ZNDisabledUICoverView::setForegroundTextColor(const QColor& color)
{
    m_foregroundTextColor = color;
    updateMessageGeom();
    update();
}

void ZNDisabledUICoverView::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    update();
}

QFont ZNDisabledUICoverView::messageFont() const
{
    QFont f = font();
    f.setBold(true);
    f.setPointSizeF(m_messageFontSize);
    return f;
}

void ZNDisabledUICoverView::updateMessageGeom()
{
    m_messageSize = m_message.isEmpty() ? QSizeF() : QFontMetricsF(messageFont()).size(Qt::TextSingleLine, m_message);
}

void ZNDisabledUICoverView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), m_backgroundColor);
    if (m_message.isEmpty())
        return;
    painter.setFont(messageFont());
    painter.setPen(m_foregroundTextColor.isValid() ? m_foregroundTextColor : QColor(Qt::white));
    // A cover 400 wide with text 100 wide starts the text at x = 150.
    const QPointF origin((width() - m_messageSize.width()) / 2, (height() - m_messageSize.height()) / 2);
    painter.drawText(QRectF(origin, m_messageSize), Qt::AlignCenter, m_message);
}

void ZNDisabledUICoverView::mousePressEvent(QMouseEvent* event)
{
    // An ignored mouse event would go on to the parent, which is the covered widget.
    event->accept();
}
void ZNDisabledUICoverView::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
}
void ZNDisabledUICoverView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}
void ZNDisabledUICoverView::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}
void ZNDisabledUICoverView::wheelEvent(QWheelEvent* event)
{
    event->accept();
}

} // namespace zn
