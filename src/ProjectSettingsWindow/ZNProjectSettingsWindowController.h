#pragma once

#include "Platform/NotificationCenter.h"

#include <QDialog>

class QAction;
class QCheckBox;
class QPushButton;
class QTabWidget;

namespace zn {

class ZNMediaManagementViewController;
class ZNProjectLanguageViewController;
class ZNProjectSettingsController;

// The project settings window: the languages and media tabs over the document's window,
// window-modal. Undo and Redo inside it act on the document. The document's forced-close
// notification ends it like Done.
class ZNProjectSettingsWindowController : public QDialog {
    Q_OBJECT
public:
    ZNProjectSettingsWindowController(ZNProjectSettingsController& controller, QWidget* parentWindow);
    ~ZNProjectSettingsWindowController() override;

    // Run on every show.
    void additionalSetUp();
    QStringList languageCodesShouldReloadWords() const;

    QTabWidget* tabs() const { return m_tabs; }
    ZNProjectLanguageViewController* projectLanguageViewController() const { return m_languages; }
    ZNMediaManagementViewController* mediaManagementViewController() const { return m_media; }
    QAction* undoAction() const { return m_undo; }
    QAction* redoAction() const { return m_redo; }
    void validateUndoRedo();

    // Done: the normal close.
    void closeSheet();

protected:
    void reject() override;

private:
    ZNProjectSettingsController& m_controller;
    QTabWidget* m_tabs = nullptr;
    ZNProjectLanguageViewController* m_languages = nullptr;
    ZNMediaManagementViewController* m_media = nullptr;
    QAction* m_undo = nullptr;
    QAction* m_redo = nullptr;
    std::vector<ScopedObserver> m_observers;
};

} // namespace zn
