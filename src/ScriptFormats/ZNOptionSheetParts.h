#pragma once

#include <QString>

class QCheckBox;
class QDialog;
class QDialogButtonBox;
class QLayout;

namespace zn {

// The parts the import and export option sheets are made of.
// Window-modal, named for tests and the window layouts.
void makeOptionSheet(QDialog* dialog, const char* name, const QString& title);
// Cancel and the confirming button (the default), named "cancel" and "confirm".
QDialogButtonBox* addOptionSheetButtons(QDialog* dialog, QLayout* layout, const QString& confirmTitle);
QCheckBox* addOptionSheetBox(QDialog* dialog, QLayout* layout, const QString& title, const char* name, bool checked);

} // namespace zn
