#include "ScriptEditor/Find/ZNScriptEditorWindows.h"

#include "MainWindow/ZNShellDocument.h"
#include "ScriptEditor/Find/ZNTextSearchWindowController.h"

namespace zn {

ZNScriptEditorWindows::ZNScriptEditorWindows(ZNShellDocument& document)
    : m_document(document)
{
}

ZNScriptEditorWindows::~ZNScriptEditorWindows() = default;

void ZNScriptEditorWindows::performFindPanelAction()
{
    if (!m_search) {
        m_search = std::make_unique<ZNTextSearchWindowController>();
        m_search->setZnDocument(&m_document, m_document.managedObjectContext(), nullptr);
    }
    m_search->prepare();
    m_search->show();
    m_search->raise();
    m_search->activateWindow();
}

void ZNScriptEditorWindows::registerMaker()
{
    ZNDocumentExtensions::registerMaker(QString::fromLatin1(kZNScriptEditorWindowsExtension),
                                        [](ZNShellDocument& document) {
                                            return std::make_unique<ZNScriptEditorWindows>(document);
                                        });
}

} // namespace zn
