#pragma once

#include "MainWindow/ZNDocumentExtensions.h"
#include "Platform/PartRegistry.h"

#include <functional>
#include <memory>

class QWidget;

namespace zn {

class ZNAutoDetectionImportWindow;
class ZNAutoDetectionImportWindowController;
class ZNAutoDetectionMediaLists;
class ZNShellDocument;

inline constexpr const char* kZNAutoDetectionAssistantExtension = "autoDetectionAssistant";
// The media lists of a document's project settings; provided by the settings windows.
inline constexpr PartKey<std::function<ZNAutoDetectionMediaLists*(ZNShellDocument&)>> kZNAutoDetectionMediaListsPart{
    "autoDetectionMediaLists"};

// Opens the outside services sheet of a document over a window; provided by the language services.
inline constexpr PartKey<std::function<void(ZNShellDocument&, QWidget* sheetOwner)>> kZNAutoDetectionServicesSheetPart{
    "autoDetectionServicesSheet"};

// The detection assistant of one project document: its controller and window, made when the
// user asks for the assistant, dropped when the assistant finishes or is cancelled, and closed
// with the document.
class ZNAutoDetectionAssistant final : public ZNDocumentExtension {
public:
    explicit ZNAutoDetectionAssistant(ZNShellDocument& document);
    ~ZNAutoDetectionAssistant() override;

    static void registerMaker();
    static ZNAutoDetectionAssistant* of(ZNShellDocument& document);

    // Shows the assistant's window, made on first use.
    void didClickImportAssistant();
    void unloadAutoDetectionWindowIfShould();
    ZNAutoDetectionImportWindow* window() const { return m_window.get(); }
    ZNAutoDetectionImportWindowController* controller() const { return m_controller.get(); }

private:
    ZNShellDocument& m_document;
    std::unique_ptr<ZNAutoDetectionImportWindowController> m_controller;
    std::unique_ptr<ZNAutoDetectionImportWindow> m_window;
};

} // namespace zn
