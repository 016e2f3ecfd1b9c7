/*
 * Makes a controller's view on demand and deletes it along with the controller. view() runs the
 * loading steps once, and embedding goes through it, so embedding loads the view too. The view is
 * held by a guarded pointer, so the final delete does nothing if the widget has already gone.
 */
#include "Common/ViewUtilities/ZNBaseViewController.h"

#include <QLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <vector>

namespace zn {

ZNBaseViewController::ZNBaseViewController(QObject* parent) : QObject(parent)
{
}

ZNBaseViewController::~ZNBaseViewController()
{
    // Child controllers go first: they let go of their views while the views still exist, and
    // this view holds theirs.
    std::vector<QPointer<QObject>> controllers;
    // Deleting a controller changes children() and may take others with it, so guarded pointers
    // are gathered before the first delete.
    for (QObject* child : children())
        if (dynamic_cast<ZNBaseViewController*>(child))
            controllers.emplace_back(child);
    for (const QPointer<QObject>& child : controllers)
        delete child.data();
    delete m_view.data();
}

QWidget* ZNBaseViewController::view()
{
    if (!m_loaded) {
        // Set before loading, so viewDidLoad can call view() without loading again.
        m_loaded = true;
        m_view = loadView();
        viewDidLoad();
    }
    return m_view;
}

QWidget* ZNBaseViewController::loadView()
{
    return new QWidget;
}

void ZNBaseViewController::embedViewIn(QWidget* host)
{
    QWidget* v = view();
    if (!host || !v)
        return;
    QLayout* layout = host->layout();
    if (!layout) {
        layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    layout->addWidget(v);
}

} // namespace zn
