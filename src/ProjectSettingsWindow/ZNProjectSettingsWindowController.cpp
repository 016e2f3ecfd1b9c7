/*
 * Builds the project settings dialog, with the languages above and the media files beside the
 * audio tracks below, and links the panes by signals so that a change in one shows in another.
 * Closing is left to ZNProjectSettingsController: Done, Escape and the forced-close notification
 * all meet in closeSheet(), which winds up the media pane and then asks the controller to end the
 * sheet. Undo and Redo work on the undo manager of the controller's object context, and
 * notifications keep the two actions in step with it.
 */
#include "ProjectSettingsWindow/ZNProjectSettingsWindowController.h"

#include "MainWindow/ZNShellNotifications.h"
#include "Models/ZNMediaFile.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "ProjectSettingsWindow/ZNMediaManagementViewController.h"
#include "ProjectSettingsWindow/ZNMediaTrackManagementViewController.h"
#include "ProjectSettingsWindow/ZNMediaTrackTableModel.h"
#include "ProjectSettingsWindow/ZNProjectLanguageViewController.h"
#include "ProjectSettingsWindow/ZNProjectSettingsController.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QGroupBox>
#include <QSplitter>
#include <QVBoxLayout>

namespace zn {

ZNProjectSettingsWindowController::ZNProjectSettingsWindowController(ZNProjectSettingsController& controller,
                                                                     QWidget* parentWindow)
    : QDialog(parentWindow), m_controller(controller)
{
    setObjectName(QStringLiteral("ZNProjectSettingsWindowController"));
    setWindowTitle(tr("Project Settings"));
    // Window modality blocks only the parent's windows, so without a parent the dialog has to
    // block the whole application instead.
    setWindowModality(parentWindow ? Qt::WindowModal : Qt::ApplicationModal);
    resize(820, 680);
    auto* layout = new QVBoxLayout(this);
    auto* split = new QSplitter(Qt::Vertical, this);
    auto* languages = new QGroupBox(tr("Languages"), split);
    m_languages = new ZNProjectLanguageViewController(controller.managedObjectContext(), languages);
    (new QVBoxLayout(languages))->addWidget(m_languages);
    auto* media = new QSplitter(Qt::Horizontal, split);
    auto* files = new QGroupBox(tr("Media Files"), media);
    m_media = new ZNMediaManagementViewController(controller, files);
    (new QVBoxLayout(files))->addWidget(m_media);
    auto* tracks = new QGroupBox(tr("Audio Tracks"), media);
    m_tracks = new ZNMediaTrackManagementViewController(tracks);
    (new QVBoxLayout(tracks))->addWidget(m_tracks);
    layout->addWidget(split, 1);
    // The selected media file decides which tracks the right-hand pane works on.
    connect(m_media, &ZNMediaManagementViewController::selectedMediaFileChanged, m_tracks,
            &ZNMediaTrackManagementViewController::setMediaFile);
    // A track given a language on either side shows it on the other.
    connect(m_languages, &ZNProjectLanguageViewController::languagesChanged, m_tracks->model(),
            &ZNMediaTrackTableModel::reload);
    connect(m_languages, &ZNProjectLanguageViewController::tracksAssigned, m_tracks->model(),
            &ZNMediaTrackTableModel::reload);

    auto* buttons = new QDialogButtonBox(this);
    // The enabled state is read once, here, so the controller must have its import callback before
    // this window is made.
    QPushButton* import = buttons->addButton(tr("Import New Media…"), QDialogButtonBox::ActionRole);
    import->setObjectName(QStringLiteral("importNewMediaButton"));
    import->setEnabled(controller.canImportMedia());
    QPushButton* done = buttons->addButton(tr("Done"), QDialogButtonBox::AcceptRole);
    done->setObjectName(QStringLiteral("doneButton"));
    done->setDefault(true);
    layout->addWidget(buttons);
    connect(import, &QPushButton::clicked, this, [this] { m_controller.closeProjectSettingsAndStartImportNewMedia(); });
    connect(done, &QPushButton::clicked, this, &ZNProjectSettingsWindowController::closeSheet);

    // Undo and Redo reach the document from inside the window.
    UndoManager* undo = controller.managedObjectContext() ? controller.managedObjectContext()->undoManager() : nullptr;
    // These actions have no menu or button in the window; adding them to the dialog is what makes
    // their shortcuts work while it has the focus.
    m_undo = new QAction(tr("Undo"), this);
    m_undo->setShortcut(QKeySequence::Undo);
    m_redo = new QAction(tr("Redo"), this);
    m_redo->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    addAction(m_undo);
    addAction(m_redo);
    // The undo state is tested again at the time of the trigger, and the actions are refreshed
    // even when nothing was undone.
    connect(m_undo, &QAction::triggered, this, [this, undo] {
        if (undo && undo->canUndo())
            undo->undo();
        validateUndoRedo();
    });
    connect(m_redo, &QAction::triggered, this, [this, undo] {
        if (undo && undo->canRedo())
            undo->redo();
        validateUndoRedo();
    });
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // No sender is given here: whichever undo manager posts, the handler reads this document's own
    // state afresh.
    for (const char* name : {kUndoManagerDidCloseUndoGroupNotification, kUndoManagerDidUndoChangeNotification,
                             kUndoManagerDidRedoChangeNotification}) {
        m_observers.emplace_back(center.addObserver(
            QString::fromLatin1(name), nullptr, [this](const Notification&) { validateUndoRedo(); }, this));
    }
    // Tied to this document's sender, so that a forced close meant for another document does not
    // end this sheet. The visibility test ignores the notification while the window exists but is
    // not shown.
    m_observers.emplace_back(center.addObserver(
        QString::fromLatin1(kZNSheetShouldForceToCloseNotification), controller.notificationSender(),
        [this](const Notification&) {
            if (isVisible())
                closeSheet();
        },
        this));
    validateUndoRedo();
}

ZNProjectSettingsWindowController::~ZNProjectSettingsWindowController() = default;

// Looks the undo manager up on each call and turns both actions off when there is no context or no
// manager. It needs m_undo and m_redo, so the constructor calls it only after making them.
void ZNProjectSettingsWindowController::validateUndoRedo()
{
    UndoManager* undo =
        m_controller.managedObjectContext() ? m_controller.managedObjectContext()->undoManager() : nullptr;
    m_undo->setEnabled(undo && undo->canUndo());
    m_redo->setEnabled(undo && undo->canRedo());
}

// The undo state may have moved on while the window was hidden, so it is read again along with the
// panes.
void ZNProjectSettingsWindowController::additionalSetUp()
{
    m_languages->additionalSetUp();
    m_media->prepare();
    m_tracks->updateWaveformPreviewView();
    validateUndoRedo();
}

QStringList ZNProjectSettingsWindowController::languageCodesShouldReloadWords() const
{
    return m_languages->changedLanguages();
}

// The media pane ends its editing and previewing first, because the controller applies the changes
// once the sheet ends.
void ZNProjectSettingsWindowController::closeSheet()
{
    m_media->finishEditing();
    m_media->finishPreviewing();
    m_controller.closeProjectSettingsSheet();
}

void ZNProjectSettingsWindowController::reject()
{
    // Escape and the close button close like Done: every change is already in the project.
    closeSheet();
}

} // namespace zn
