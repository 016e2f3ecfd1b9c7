#pragma once

#include <QPointer>

namespace zn {

class ZNControlledDocument;
class ZNDocumentController;
class ZNMainViewController;
class ZNMainWindow;

// The window of a project document: a ZNMainWindow (at least 1250 × 600) with the application's
// menus and the main view controller tree, given the document.
struct ZNDocumentWindow {
    QPointer<ZNMainWindow> window;
    QPointer<ZNMainViewController> mainViewController;
};

// Closing the window by its title bar goes to the document controller (when given), which
// reviews the document's changes first. Without giveRootTheDocument the tree waits for its
// document (the project document's window load hands it over once the project is there).
ZNDocumentWindow buildDocumentWindow(ZNControlledDocument* document, ZNDocumentController* controller,
                                     bool giveRootTheDocument = true);

} // namespace zn
