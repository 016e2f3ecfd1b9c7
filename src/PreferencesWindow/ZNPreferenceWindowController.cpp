/*
 * Shows one pane at a time in a stack, with a checkable toolbar item for each. A click on an item
 * and the constructor's first selection both go through selectViewController, which prepares the
 * pane, flips the stack and updates the checks. showWindow prepares the selected pane again,
 * because hiding the window leaves the selection as it was.
 */
#include "PreferencesWindow/ZNPreferenceWindowController.h"

#include "PreferencesWindow/ZNPreferenceViewController.h"
#include "Platform/Ui/WindowPlacement.h"

#include <QAction>
#include <QActionGroup>
#include <QKeyEvent>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <utility>

namespace zn {

ZNPreferenceWindowController::ZNPreferenceWindowController(std::vector<ZNPreferenceViewController*> panes,
                                                           const QString& title, QWidget* parent)
    : QWidget(parent, Qt::Window), m_panes(std::move(panes))
{
    setObjectName(QStringLiteral("preferencesWindow"));
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolbar = new QToolBar(this);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setMovable(false);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_toolbar);
    layout->addWidget(m_stack, 1);
    m_items = new QActionGroup(this);
    for (ZNPreferenceViewController* pane : m_panes) {
        // The stack becomes the pane's parent, so the panes are destroyed with the window.
        m_stack->addWidget(pane);
        QAction* item = m_toolbar->addAction(pane->toolbarItemImage(), pane->toolbarItemLabel());
        item->setObjectName(pane->viewIdentifier());
        item->setCheckable(true);
        m_items->addAction(item);
        connect(item, &QAction::triggered, this, [this, pane] { selectViewController(pane); });
    }
    if (!m_panes.empty())
        selectViewController(m_panes.front());
    m_placement = new WindowPlacement(*this);
}

void ZNPreferenceWindowController::showEvent(QShowEvent* event)
{
    // A spontaneous show, such as a restore from minimised, stops the test before the exchange and
    // so doesn't use up the one placement.
    QWidget::showEvent(event);
    // Left to the window manager, it may open with its bottom past the screen's.
    if (!event->spontaneous() && !std::exchange(m_placed, true))
        m_placement->place(parentWidget() ? parentWidget()->window() : nullptr);
}

ZNPreferenceViewController* ZNPreferenceWindowController::selectedViewController() const
{
    return qobject_cast<ZNPreferenceViewController*>(m_stack->currentWidget());
}

void ZNPreferenceWindowController::selectViewController(ZNPreferenceViewController* pane)
{
    pane->viewWillAppear();
    m_stack->setCurrentWidget(pane);
    // Items are matched to panes by identifier, so two panes must not share one. setChecked
    // doesn't emit triggered, so this loop can't call back into selectViewController.
    for (QAction* item : m_items->actions())
        item->setChecked(item->objectName() == pane->viewIdentifier());
    if (QWidget* focus = pane->initialKeyView())
        focus->setFocus();
}

// The first pane gets viewWillAppear from the constructor and again here, so a pane's override
// must bear repeated calls.
void ZNPreferenceWindowController::showWindow()
{
    if (ZNPreferenceViewController* pane = selectedViewController())
        pane->viewWillAppear();
    show();
    raise();
    activateWindow();
}

void ZNPreferenceWindowController::keyPressEvent(QKeyEvent* event)
{
    // Escape with a modifier held goes on to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace zn
