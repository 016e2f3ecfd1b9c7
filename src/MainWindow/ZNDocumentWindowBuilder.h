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
// reviews the document's changes first.
ZNDocumentWindow buildDocumentWindow(ZNControlledDocument* document, ZNDocumentController* controller);

} // namespace zn
