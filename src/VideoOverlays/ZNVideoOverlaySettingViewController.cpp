/*
 * Runs the font and colour panels of an overlay's settings view, and the frameless popover that
 * holds such a view beside its anchor. A choose call opens its panel or takes over the one already
 * open, and changes go straight to the caller's callback. Closing the popover first ends the edit
 * in the settings view.
 */
#include "VideoOverlays/ZNVideoOverlaySettingViewController.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QLineEdit>
#include <QVBoxLayout>

namespace zn {

ZNVideoOverlaySettingViewController::ZNVideoOverlaySettingViewController(ZNProjectSetting* setting, QWidget* parent)
    : QWidget(parent), m_setting(setting)
{
}

ZNVideoOverlaySettingViewController::~ZNVideoOverlaySettingViewController()
{
    // The panels are created without a parent, so Qt would not destroy them along with this
    // widget.
    cancelEdit();
}

void ZNVideoOverlaySettingViewController::cancelEdit()
{
    if (m_fontPanel) {
        // Disconnected before closing, so nothing the panel signals on its way out reaches the
        // callback.
        m_fontPanel->disconnect(this);
        m_fontPanel->close();
        m_fontPanel->deleteLater();
    }
    if (m_colorPanel) {
        m_colorPanel->disconnect(this);
        m_colorPanel->close();
        m_colorPanel->deleteLater();
    }
    for (QLineEdit* field : findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly))
        field->setEnabled(false);
}

void ZNVideoOverlaySettingViewController::chooseFont(const QFont& current, std::function<void(const QFont&)> done)
{
    if (!m_fontPanel) {
        m_fontPanel = new QFontDialog(current);
        m_fontPanel->setAttribute(Qt::WA_DeleteOnClose);
    }
    // A panel that is already open may still carry the previous caller's callback; dropping it
    // leaves only the newest one connected.
    m_fontPanel->disconnect(this);
    connect(m_fontPanel, &QFontDialog::currentFontChanged, this, [done](const QFont& font) { done(font); });
    m_fontPanel->show();
}

void ZNVideoOverlaySettingViewController::chooseColor(const QColor& current, std::function<void(const QColor&)> done)
{
    if (!m_colorPanel) {
        m_colorPanel = new QColorDialog(current);
        m_colorPanel->setOption(QColorDialog::ShowAlphaChannel);
        m_colorPanel->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_colorPanel->disconnect(this);
    // Follows the current colour, so done runs while the user is still choosing and not just on
    // acceptance.
    connect(m_colorPanel, &QColorDialog::currentColorChanged, this, [done](const QColor& colour) { done(colour); });
    m_colorPanel->show();
}

ZNVideoOverlayPopover::ZNVideoOverlayPopover(QWidget* content, QWidget* anchorView)
    : QWidget(anchorView ? anchorView->window() : nullptr, Qt::Tool | Qt::FramelessWindowHint), m_content(content),
      m_anchorView(anchorView)
{
    setObjectName(QStringLiteral("ZNVideoOverlayPopover"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    if (content)
        layout->addWidget(content);
}

ZNVideoOverlayPopover::~ZNVideoOverlayPopover() = default;

void ZNVideoOverlayPopover::showRelativeTo(const QRectF& rectInView, Edge edge)
{
    m_rect = rectInView;
    m_edge = edge;
    // Must come before the placement, which uses width() and height(). For Top, a 60 by 40 popover
    // and a rectangle centred at x 100 with its top at 50 give the point (70, 10).
    adjustSize();
    QPoint at;
    if (edge == Edge::Top)
        at = QPoint(int(rectInView.center().x() - width() / 2.0), int(rectInView.top()) - height());
    else
        at = QPoint(int(rectInView.left()) - width(), int(rectInView.center().y() - height() / 2.0));
    // The popover is a top-level tool window, so move() needs screen coordinates.
    if (m_anchorView)
        at = m_anchorView->mapToGlobal(at);
    move(at);
    show();
    raise();
}

void ZNVideoOverlayPopover::closePopover()
{
    // Other kinds of content have no edit to cancel and are just hidden. The popover itself is
    // kept and can be shown again.
    if (auto* settings = qobject_cast<ZNVideoOverlaySettingViewController*>(m_content))
        settings->cancelEdit();
    hide();
}

} // namespace zn
