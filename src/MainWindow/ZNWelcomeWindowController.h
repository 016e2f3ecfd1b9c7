#pragma once

#include "Platform/NotificationCenter.h"

#include <QMenuBar>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <vector>

class QLabel;
class QMenuBar;
class QPushButton;
class QStandardItemModel;
class QTreeView;

namespace zn {

class ZNDocumentController;
class ZNWelcomeCustomView;
class WindowPlacement;

// What the user sees while no project is open: the product image, name and version, buttons
// for a new project, opening one and importing one from the cloud service, and the recently
// opened projects (a double click opens one). It closes itself when a project has loaded.
class ZNWelcomeWindowController : public QWidget {
    Q_OBJECT
public:
    explicit ZNWelcomeWindowController(QWidget* parent = nullptr);
    ~ZNWelcomeWindowController() override;

    void setDocumentController(ZNDocumentController* controller);
    // The window's own menus, above its panes.
    void setMenuBar(QMenuBar* bar);
    QMenuBar* menuBar() const { return m_menuBar; }
    ZNDocumentController* documentController() const { return m_documentController; }

    // Rows of the recent list: "name", "fileName", "pathName", "date" (when known), "url".
    const QList<QVariantMap>& recentDocuments() const { return m_rows; }
    void loadContents();

    void didClickNew();
    void didClickOpen();
    void didClickImportCloudProject();
    void didClickClearRecentList();
    // A row below the last does nothing.
    void didDoubleClickRecentTableView(int row);

    QTreeView* recentDocumentTableView() const { return m_table; }
    QPushButton* createNewProjectButton() const { return m_new; }
    QPushButton* openProjectButton() const { return m_open; }
    QPushButton* importCloudProjectButton() const { return m_cloud; }
    QPushButton* clearRecentListButton() const { return m_clear; }
    QLabel* welcomeTitleLabel() const { return m_title; }
    QLabel* versionLabel() const { return m_version; }

signals:
    // The user closed the window (not a project that loaded).
    void closedByUser();

protected:
    void closeEvent(QCloseEvent* event) override;
    // The list is read again at every showing: a project saved a moment ago is in it. Each
    // showing opens it in the middle of the screen, whole on it.
    void showEvent(QShowEvent* event) override;

private:
    void documentDidLoad();

    QPointer<ZNDocumentController> m_documentController;
    QList<QVariantMap> m_rows;
    QStandardItemModel* m_model = nullptr;
    QTreeView* m_table = nullptr;
    ZNWelcomeCustomView* m_leftView = nullptr;
    ZNWelcomeCustomView* m_rightView = nullptr;
    QLabel* m_image = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_version = nullptr;
    QLabel* m_vendor = nullptr;
    QPushButton* m_new = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_cloud = nullptr;
    QPushButton* m_clear = nullptr;
    QPointer<QMenuBar> m_menuBar;
    WindowPlacement* m_placement = nullptr;
    bool m_closingForDocument = false;
    std::vector<ScopedObserver> m_observers;
};

} // namespace zn
