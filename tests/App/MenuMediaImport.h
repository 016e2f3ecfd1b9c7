#pragma once

#include "MediaImportWindow/ZNDocumentMediaImport.h"
#include "MediaImportWindow/ZNMediaImportController.h"
#include "MediaImportWindow/ZNMediaImportWindowController.h"
#include "Support/LaunchedShell.h"

#include <QAction>
#include <QPushButton>

#include <gtest/gtest.h>

namespace zn::test {

// File ▸ Import Media… of the project in front, the file chosen in the panel, then Import in the
// sheet once it has read the file's tracks. The media is stored some turns later.
inline void importMediaByMenu(LaunchedShell& shell, const QString& path)
{
    shell.app->validateMenuItems();
    shell.dialogs->enqueueOpen({path});
    QAction* item = shell.app->menuItem("importMediaMenuItem");
    ASSERT_TRUE(item && item->isEnabled());
    item->trigger();
    ZNMediaImportWindowController* sheet = nullptr;
    ASSERT_TRUE(runUntil(
        [&] {
            sheet = shell.current()->mediaImport().mediaImportController().mediaImportWindowController();
            return sheet && sheet->importButton()->isEnabled();
        },
        30000));
    sheet->importButton()->click();
}

} // namespace zn::test
