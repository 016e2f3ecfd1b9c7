#pragma once

#include <QWidget>

#include <vector>

class QActionGroup;
class QStackedWidget;
class QToolBar;

namespace zn {

class ZNPreferenceViewController;
class WindowPlacement;

// The preferences window: a toolbar with one item per pane over the selected pane. Closing it
// (Escape, the close button) only hides it; the panes stay with the window.
class ZNPreferenceWindowController : public QWidget {
    Q_OBJECT
public:
    // Takes the panes, in toolbar order; the first is selected.
    ZNPreferenceWindowController(std::vector<ZNPreferenceViewController*> panes, const QString& title,
                                 QWidget* parent = nullptr);

    const std::vector<ZNPreferenceViewController*>& viewControllers() const { return m_panes; }
    QToolBar* toolbar() const { return m_toolbar; }
    ZNPreferenceViewController* selectedViewController() const;
    void selectViewController(ZNPreferenceViewController* pane);
    void showWindow();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The first showing opens it over its document's window (else mid-screen), whole on the screen.
    void showEvent(QShowEvent* event) override;

private:
    std::vector<ZNPreferenceViewController*> m_panes;
    QToolBar* m_toolbar = nullptr;
    QStackedWidget* m_stack = nullptr;
    QActionGroup* m_items = nullptr;
    WindowPlacement* m_placement = nullptr;
    bool m_placed = false; // later showings keep where the user put it
};

} // namespace zn
