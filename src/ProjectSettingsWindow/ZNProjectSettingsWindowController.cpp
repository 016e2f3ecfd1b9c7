#include "ProjectSettingsWindow/ZNProjectSettingsWindowController.h"

#include "MainWindow/ZNShellNotifications.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "ProjectSettingsWindow/ZNMediaManagementViewController.h"
#include "ProjectSettingsWindow/ZNProjectLanguageViewController.h"
#include "ProjectSettingsWindow/ZNProjectSettingsController.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zn {

ZNProjectSettingsWindowController::ZNProjectSettingsWindowController(ZNProjectSettingsController& controller,
                                                                     QWidget* parentWindow)
    : QDialog(parentWindow), m_controller(controller)
{
    setObjectName(QStringLiteral("ZNProjectSettingsWindowController"));
    setWindowTitle(tr("Project Settings"));
    setWindowModality(parentWindow ? Qt::WindowModal : Qt::ApplicationModal);
    resize(760, 520);
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_languages = new ZNProjectLanguageViewController(controller.managedObjectContext(), m_tabs);
    m_media = new ZNMediaManagementViewController(controller, m_tabs);
    m_tabs->addTab(m_languages, tr("Languages"));
    m_tabs->addTab(m_media, tr("Media"));
    layout->addWidget(m_tabs, 1);

    auto* buttons = new QDialogButtonBox(this);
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
    m_undo = new QAction(tr("Undo"), this);
    m_undo->setShortcut(QKeySequence::Undo);
    m_redo = new QAction(tr("Redo"), this);
    m_redo->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    addAction(m_undo);
    addAction(m_redo);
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
    for (const char* name : {kUndoManagerDidCloseUndoGroupNotification, kUndoManagerDidUndoChangeNotification,
                             kUndoManagerDidRedoChangeNotification}) {
        m_observers.emplace_back(center.addObserver(QString::fromLatin1(name), nullptr,
                                                    [this](const Notification&) { validateUndoRedo(); }, this));
    }
    m_observers.emplace_back(center.addObserver(QString::fromLatin1(kZNSheetShouldForceToCloseNotification),
                                                controller.notificationSender(),
                                                [this](const Notification&) {
                                                    if (isVisible())
                                                        closeSheet();
                                                },
                                                this));
    validateUndoRedo();
}

ZNProjectSettingsWindowController::~ZNProjectSettingsWindowController() = default;

void ZNProjectSettingsWindowController::validateUndoRedo()
{
    UndoManager* undo =
        m_controller.managedObjectContext() ? m_controller.managedObjectContext()->undoManager() : nullptr;
    m_undo->setEnabled(undo && undo->canUndo());
    m_redo->setEnabled(undo && undo->canRedo());
}

void ZNProjectSettingsWindowController::additionalSetUp()
{
    m_languages->additionalSetUp();
    m_media->prepare();
    validateUndoRedo();
}

QStringList ZNProjectSettingsWindowController::languageCodesShouldReloadWords() const
{
    return m_languages->changedLanguages();
}

void ZNProjectSettingsWindowController::closeSheet()
{
    m_controller.closeProjectSettingsSheet();
}

void ZNProjectSettingsWindowController::reject()
{
    // Escape and the close button close like Done: every change is already in the project.
    closeSheet();
}

} // namespace zn
