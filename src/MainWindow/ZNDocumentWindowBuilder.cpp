/*
 * Assembles a project's main window: first the frame and its title, then the menus, then the view
 * controller tree as central widget, and last the close handler. The title and its modified mark
 * are set once by hand and afterwards follow the document's editedChanged signal. The window is
 * made without a parent, and nothing here shows or deletes it.
 */
#include "MainWindow/ZNDocumentWindowBuilder.h"

#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNControlledDocument.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNMainViewController.h"
#include "MainWindow/ZNMainWindow.h"

#include <QMenuBar>

namespace zn {

ZNDocumentWindow buildDocumentWindow(ZNControlledDocument* document, ZNDocumentController* controller,
                                     bool giveRootTheDocument)
{
    auto* window = new ZNMainWindow;
    window->setObjectName(QStringLiteral("ZNMainWindow"));
    window->setMinimumSize(1250, 600);
    window->resize(1280, 800);
    // Qt puts the modified mark where the title has [*]: a document called Song gives "Song[*] —
    // Zarnel", and the placeholder is hidden while isDocumentEdited() is false.
    auto updateTitle = [window, document] {
        window->setWindowTitle(QStringLiteral("%1[*] — Zarnel").arg(document->displayName()));
        window->setWindowModified(document->isDocumentEdited());
    };
    updateTitle();
    // With the window as context object, the connection ends when the window is destroyed, so the
    // captured pointer is not used after that.
    QObject::connect(document, &ZNControlledDocument::editedChanged, window, updateTitle);
    if (ZNAppDelegate* delegate = ZNAppDelegate::current()) {
        window->setMenuBar(delegate->createMenuBar(window, ZNAppDelegate::MenuPlace::MainWindow));
        window->setKeyEquivalentItems(delegate->keyEquivalentItems());
    }
    window->setZnDocument(document);

    auto* root = new ZNMainViewController(window);
    window->setCentralWidget(root->view());
    if (giveRootTheDocument)
        root->setZnDocument(document);

    if (controller) {
        // The handler is kept by the window and may run after either object is gone; the close
        // request then does nothing.
        QPointer<ZNDocumentController> guard(controller);
        QPointer<ZNControlledDocument> target(document);
        window->setCloseRequestHandler([guard, target] {
            if (guard && target)
                guard->performClose(target);
        });
    }
    return {window, root};
}

} // namespace zn
