/*
 * Opens the document's find window and passes the lines chosen in it to the script editors.
 * performFindPanelAction makes the host and the window once, then prepares and raises that same
 * window on later calls. The host reaches the editors through the document's script edit
 * controller, looked up at each choice. registerMaker enters the maker through which a document
 * gets its own instance.
 */
#include "ScriptEditor/Find/ZNScriptEditorWindows.h"

#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNFilmedLine.h"
#include "Platform/UserDefaults.h"
#include "ScriptEditor/Find/ZNTextSearchWindowController.h"
#include "ScriptEditor/Outline/ZNScriptOutlineColumns.h"
#include "ScriptEditor/ZNScriptEditController.h"
#include "ScriptEditor/ZNScriptEditingExtension.h"

namespace zn {

namespace {

// A line chosen in the list is selected in every editor through the document's script editing.
class DocumentSearchHost final : public ZNTextSearchHost {
public:
    explicit DocumentSearchHost(ZNShellDocument& document) : m_document(document) { }

    void selectFilmedLines(const std::vector<ZNFilmedLine*>& lines) override
    {
        // Gives null both when there is no controller and when it is of another type; the choice
        // is then ignored.
        auto* editing = dynamic_cast<ZNScriptEditingExtension*>(m_document.scriptEditController());
        if (!editing)
            return;
        editing->controller().selectScriptNodes(std::vector<ManagedObject*>(lines.begin(), lines.end()));
        // As a choice in the timeline does: the outline opens the line's scene and scrolls to it.
        editing->controller().scrollScriptOutlineViewToShowItems(
            std::vector<ZNScriptNode*>(lines.begin(), lines.end()));
    }
    bool showMultipleLinesInScriptView() const override
    {
        return UserDefaults::standard().boolForKey(kZNShowMultipleLineScriptKey);
    }

private:
    ZNShellDocument& m_document;
};

} // namespace

ZNScriptEditorWindows::ZNScriptEditorWindows(ZNShellDocument& document) : m_document(document)
{
}

// Defined here, where the types held by the unique pointers are complete; the header only declares
// them.
ZNScriptEditorWindows::~ZNScriptEditorWindows() = default;

void ZNScriptEditorWindows::performFindPanelAction()
{
    if (!m_search) {
        // The window keeps a plain pointer to the host, so the host is made first. It is also
        // declared first in the class, and so is destroyed after the window.
        m_searchHost = std::make_unique<DocumentSearchHost>(m_document);
        m_search = std::make_unique<ZNTextSearchWindowController>();
        m_search->setZnDocument(&m_document, m_document.managedObjectContext(), m_searchHost.get());
        m_search->setPlacedOver(m_document.mainWindow());
    }
    m_search->prepare();
    m_search->show();
    m_search->raise();
    m_search->activateWindow();
}

void ZNScriptEditorWindows::registerMaker()
{
    ZNDocumentExtensions::registerMaker(
        QString::fromLatin1(kZNScriptEditorWindowsExtension),
        [](ZNShellDocument& document) { return std::make_unique<ZNScriptEditorWindows>(document); });
}

} // namespace zn
