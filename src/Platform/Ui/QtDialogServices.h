#pragma once

#include "Platform/AlertService.h"

namespace zn {

// Window-modal QMessageBox (a sheet on the given window; application-modal without one).
class QtAlertService final : public AlertService {
public:
    void ask(const AlertRequest& request, QWidget* window, Answer answer) override;
};

// Window-modal QFileDialog.
class QtFileDialogService final : public FileDialogService {
public:
    void open(const OpenPanelRequest& request, QWidget* window, OpenAnswer answer) override;

protected:
    void runSavePanel(const SavePanelRequest& request, QWidget* window, SavePanelAnswer answer) override;
};

} // namespace zn
