// The menu items made from the table, the menu bars of the main and welcome windows, and the
// recent projects submenu.
#include "MainWindow/ZNAppDelegate.h"

#include "MainWindow/ZNAppMenusPrivate.h"
#include "MainWindow/ZNDocumentCommandSet.h"
#include "MainWindow/ZNDocumentController.h"
#include "Platform/ObjectGraph/UndoManager.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>

namespace zn {

using namespace appmenus;

// Makes one QAction per table entry that is not a separator and files it in m_items under its
// outlet name. This has to run before createMenuBar and menuTitles, which read m_table, and the
// bars place these same actions, so one validation pass brings the items of both windows up to
// date.
void ZNAppDelegate::buildMenuItems()
{
    // Kept as a member, not a local, because validateEntry stores the command key it looks up in
    // the entry itself.
    m_table = menuTable();
    for (const MenuEntry& e : m_table) {
        if (e.kind == MenuEntry::Kind::Separator)
            continue;
        auto* item = new QAction(tr(e.title), this);
        item->setObjectName(e.outlet);
        item->setShortcut(e.shortcut);
        item->setCheckable(e.checkable);
        item->setVisible(!e.hidden);
        // performEntry reads the tag back from the item's property when it hands the action to the
        // command set.
        if (!e.action.isEmpty()) {
            item->setProperty(kZNMenuActionProperty, e.action);
            item->setProperty(kZNMenuTagProperty, e.tag);
        }
        if (e.command || !e.action.isEmpty())
            connect(item, &QAction::triggered, this,
                    [this, item, action = e.action, command = e.command, slot = e.focusSlot] {
                        // Decided at the click, not when the item is built: with the slot "copy"
                        // and a line edit in focus, the text field copies and the document's
                        // command is not run.
                        if (slot && focusWidgetCan(slot))
                            sendToFocusWidget(slot);
                        else
                            performEntry(action, item, command);
                    });
        m_items.insert(e.outlet, item);
    }
    NotificationCenter& center = NotificationCenter::defaultCenter();
    for (const char* name : {kUndoManagerDidCloseUndoGroupNotification, kUndoManagerDidUndoChangeNotification,
                             kUndoManagerDidRedoChangeNotification, kZNLocalRecordingModeDidChangeNotification}) {
        m_notificationObservers.emplace_back(center.addObserver(
            QString::fromLatin1(name), nullptr, [this](const Notification&) { validateMenuItems(); }, this));
    }
    // The selection signal moves to the newly focused text field, so later selection changes also
    // revalidate Copy and Cut.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        followFocusedText(now);
        validateMenuItems();
    });
    // Paste in a text field is enabled only while the clipboard holds text, so a clipboard change
    // has to revalidate.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        connect(clipboard, &QClipboard::dataChanged, this, &ZNAppDelegate::validateMenuItems);
    validateMenuItems();
}

QMenuBar* ZNAppDelegate::createMenuBar(QWidget* parent, MenuPlace place)
{
    auto* bar = new QMenuBar(parent);
    const bool welcome = place == MenuPlace::WelcomeWindow;
    QHash<QString, QMenu*> submenus; // of the menu being filled, by title
    for (const char* title : kTopLevelMenus) {
        QMenu* menu = nullptr;
        for (const MenuEntry& e : m_table) {
            // The menu is matched by pointer, not by text: an entry holding an equal string from
            // elsewhere would land in no menu.
            if (e.menu != title || (welcome && !e.inWelcomeWindow))
                continue;
            // Created at the first matching entry, so a menu with nothing to show in the welcome
            // window is left out instead of appearing empty.
            if (!menu) {
                menu = bar->addMenu(tr(title));
                // Titles and enabled states are brought up to date before the menu opens.
                connect(menu, &QMenu::aboutToShow, this, &ZNAppDelegate::validateMenuItems);
                // validateMenuItems retitles the menus in this list and skips those already
                // destroyed.
                if (title == kTopLevelMenus[4])
                    m_playbackMenus.append(menu);
                // Without this, a submenu title used again under another top-level menu would put
                // its items into the earlier menu's submenu.
                submenus.clear();
            }
            QMenu* target = menu;
            if (e.submenu) {
                target = submenus.value(QString::fromUtf8(e.submenu));
                if (!target) {
                    target = menu->addMenu(tr(e.submenu));
                    submenus.insert(QString::fromUtf8(e.submenu), target);
                    // Validation runs first, then the command set gets the submenu and can adjust
                    // it for the current document.
                    connect(target, &QMenu::aboutToShow, this, [this, target] {
                        validateMenuItems();
                        if (ZNDocumentCommandSet* set = currentCommandSet())
                            set->menuNeedsUpdate(target);
                    });
                }
            }
            switch (e.kind) {
            case MenuEntry::Kind::Separator:
                target->addSeparator();
                break;
            case MenuEntry::Kind::Item:
                target->addAction(menuItem(e.outlet));
                break;
            case MenuEntry::Kind::RecentSubmenu:
            case MenuEntry::Kind::RateSubmenu: {
                QMenu* submenu = menu->addMenu(tr(e.title));
                // Registered by title so that later entries naming this submenu are added to it.
                submenus.insert(QString::fromUtf8(e.title), submenu);
                QAction* shared = menuItem(e.outlet);
                // The submenu has its own menu action, which validation never touches, so its
                // enabled state is copied from the shared item now and on each change.
                auto follow = [action = submenu->menuAction(), shared] { action->setEnabled(shared->isEnabled()); };
                follow();
                connect(shared, &QAction::changed, submenu, follow);
                if (e.kind == MenuEntry::Kind::RecentSubmenu) {
                    fillRecentMenu(submenu);
                    connect(submenu, &QMenu::aboutToShow, this, [this, submenu] { fillRecentMenu(submenu); });
                }
                break;
            }
            }
        }
    }
    return bar;
}

// Applies the same test as createMenuBar, so the titles match the menus that a bar for this place
// receives.
QStringList ZNAppDelegate::menuTitles(MenuPlace place) const
{
    QStringList titles;
    for (const char* title : kTopLevelMenus) {
        const bool shown = std::any_of(m_table.begin(), m_table.end(), [&](const MenuEntry& e) {
            return e.menu == title && (place == MenuPlace::MainWindow || e.inWelcomeWindow);
        });
        if (shown)
            titles << tr(title);
    }
    return titles;
}

// Rebuilds the submenu from scratch at each opening, since both the list and the files on disk may
// have changed.
void ZNAppDelegate::fillRecentMenu(QMenu* menu)
{
    menu->clear();
    const QStringList recent = m_documentController ? m_documentController->recentDocumentURLs() : QStringList();
    for (const QString& path : recent) {
        // A missing file is only left out of the menu; its path stays in the controller's list and
        // shows again if the file returns.
        if (!QFileInfo::exists(path))
            continue;
        QAction* item = menu->addAction(QFileInfo(path).fileName());
        // Only the file name is the title, so two files of the same name in different folders are
        // told apart by this path.
        item->setToolTip(path);
        connect(item, &QAction::triggered, this, [this, path] {
            if (m_documentController)
                m_documentController->openDocumentWithContentsOfURL(path, true, {});
        });
    }
    menu->addSeparator();
    QAction* clear = menu->addAction(tr("Clear Menu"));
    clear->setObjectName(QStringLiteral("clearRecentDocumentsMenuItem"));
    // Disabled exactly when New and Open are.
    clear->setEnabled(!m_documentController || m_documentController->newFileOpenFileMenuEnabled());
    // The open list is not refilled here; the next opening shows it emptied.
    connect(clear, &QAction::triggered, this, [this] {
        if (m_documentController)
            m_documentController->clearRecentDocuments();
    });
}

} // namespace zn
