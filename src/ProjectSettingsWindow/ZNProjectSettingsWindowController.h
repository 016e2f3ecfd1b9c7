#pragma once

#include "Platform/NotificationCenter.h"

#include <QDialog>

class QAction;
class QCheckBox;
class QPushButton;

namespace zn {

class ZNMediaManagementViewController;
class ZNMediaTrackManagementViewController;
class ZNProjectLanguageViewController;
class ZNProjectSettingsController;

// The project settings window over the document's window, window-modal: the languages above,
// the media files and the tracks of the chosen one below, side by side so that tracks and
// languages can be dragged onto each other. Undo and Redo inside it act on the document. The document's forced-close
// notification ends it like Done.
class ZNProjectSettingsWindowController : public QDialog {
    Q_OBJECT
public:
    ZNProjectSettingsWindowController(ZNProjectSettingsController& controller, QWidget* parentWindow);
    ~ZNProjectSettingsWindowController() override;

    // Run on every show.
    void additionalSetUp();
    QStringList languageCodesShouldReloadWords() const;

    ZNProjectLanguageViewController* projectLanguageViewController() const { return m_languages; }
    ZNMediaManagementViewController* mediaManagementViewController() const { return m_media; }
    ZNMediaTrackManagementViewController* mediaTrackManagementViewController() const { return m_tracks; }
    QAction* undoAction() const { return m_undo; }
    QAction* redoAction() const { return m_redo; }
    void validateUndoRedo();

    // Done: the normal close.
    void closeSheet();

protected:
    void reject() override;

private:
    ZNProjectSettingsController& m_controller;
    ZNProjectLanguageViewController* m_languages = nullptr;
    ZNMediaManagementViewController* m_media = nullptr;
    ZNMediaTrackManagementViewController* m_tracks = nullptr;
    QAction* m_undo = nullptr;
    QAction* m_redo = nullptr;
    std::vector<ScopedObserver> m_observers;
};

} // namespace zn
