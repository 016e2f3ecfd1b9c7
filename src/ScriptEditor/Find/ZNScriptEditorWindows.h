#pragma once

#include "MainWindow/ZNDocumentExtensions.h"
#include "MainWindow/ZNMainWindowDocument.h"

#include <memory>

namespace zn {

class ZNShellDocument;
class ZNTextSearchHost;
class ZNTextSearchWindowController;

// The document's find window, made on the first Find and kept until the document closes.
class ZNScriptEditorWindows : public ZNDocumentExtension, public ZNMainWindowScriptEditorWindows {
public:
    explicit ZNScriptEditorWindows(ZNShellDocument& document);
    ~ZNScriptEditorWindows() override;

    void performFindPanelAction() override;

    ZNTextSearchWindowController* textSearchWindowController() const { return m_search.get(); }

    static void registerMaker();

private:
    ZNShellDocument& m_document;
    std::unique_ptr<ZNTextSearchHost> m_searchHost; // the document's script editing
    std::unique_ptr<ZNTextSearchWindowController> m_search; // a window of its own, closed with the document
};

} // namespace zn
