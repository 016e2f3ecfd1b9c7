#pragma once

#include "Platform/AlertService.h"

namespace zn {

// Window-modal QMessageBox (a sheet on the given window; application-modal without one). From
// its making on, every modal window of the application is kept in front while it is up
// (ModalWindowsInFront).
class QtAlertService final : public AlertService {
public:
    QtAlertService();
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
