#pragma once

#include "MainWindow/ZNSettingsWindowExtensions.h"

#include <memory>

namespace zn {

class ZNProjectSettingsController;
class ZNShellDocument;

// The project settings of one project document, as the shell's menu opens them.
class ZNProjectSettingsDocumentExtension : public ZNProjectSettingsExtension {
public:
    explicit ZNProjectSettingsDocumentExtension(ZNShellDocument& document);
    ~ZNProjectSettingsDocumentExtension() override;

    bool canShowProjectSettingsSheet() const override;
    void showProjectSettingsSheet() override;
    ZNProjectSettingsController& projectSettingsController() const { return *m_controller; }

private:
    ZNShellDocument& m_document;
    std::unique_ptr<ZNProjectSettingsController> m_controller;
};

} // namespace zn
