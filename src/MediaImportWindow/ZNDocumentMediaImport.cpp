#include "MediaImportWindow/ZNDocumentMediaImport.h"

#include "Document/Document.h"
#include "Document/DocumentLog.h"
#include "MediaImportWindow/ZNMediaImportController.h"

#include <QWidget>

namespace zn {

ZNDocumentMediaImport::ZNDocumentMediaImport(Document& document, std::function<void()> onMigrationMediaDone)
    : m_document(document), m_onMigrationMediaDone(std::move(onMigrationMediaDone))
{
}

ZNDocumentMediaImport::~ZNDocumentMediaImport() = default;

ZNMediaImportController& ZNDocumentMediaImport::mediaImportController()
{
    if (!m_controller)
        m_controller = std::make_unique<ZNMediaImportController>(&m_document);
    return *m_controller;
}

void ZNDocumentMediaImport::prepare(QWidget* sheetWindow, bool autoStart, std::any options)
{
    ZNMediaImportController& controller = mediaImportController();
    controller.setMediaFile(nullptr);
    controller.setWindowForSheet(sheetWindow);
    controller.setShouldAutoStartImportProcess(autoStart);
    controller.setAutoStartOptions(std::move(options));
}

void ZNDocumentMediaImport::importMedia()
{
    prepare(m_document.windowForSheet(), false, {});
    m_controller->startImportSessionWithCompletionBlock([done = m_onMigrationMediaDone](bool, ZNMediaImportController*) {
        if (done)
            done();
    });
}

void ZNDocumentMediaImport::showMediaImportSheetWithURL(const QString& path)
{
    prepare(m_document.windowForSheet(), false, {});
    m_controller->showMediaImportSheetWithURL(path, {});
}

void ZNDocumentMediaImport::autoStartingMediaImportSheetWithArguments(const std::vector<std::any>& arguments)
{
    const QString* path = arguments.empty() ? nullptr : std::any_cast<QString>(&arguments.front());
    if (!path) {
        qCWarning(lcDocument) << "Too little arguments for autoStartingMediaImportSheetWithArguments:"
                              << arguments.size();
        return;
    }
    QWidget* sheetWindow = m_document.windowForSheet();
    std::any options;
    if (arguments.size() >= 2) {
        const std::any& second = arguments[1];
        if (const auto* window = std::any_cast<QWidget*>(&second)) {
            sheetWindow = *window;
        } else if (second.has_value()) {
            options = second;
        } else {
            sheetWindow = nullptr;
        }
    }
    if (arguments.size() >= 3 && arguments[2].has_value())
        options = arguments[2];
    prepare(sheetWindow, true, std::move(options));
    m_controller->showMediaImportSheetWithURL(*path, [done = m_onMigrationMediaDone](bool, ZNMediaImportController*) {
        if (done)
            done();
    });
}

} // namespace zn
