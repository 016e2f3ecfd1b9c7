#pragma once

#include <QString>

class QComboBox;
class QDialog;
class QLineEdit;

namespace zn {

// Parts of the option sheets of these formats, beside ScriptFormats/ZNOptionSheetParts.h.

// Every language template as "Name (code)" with its code as data; the code given selected
// (case ignored), else the first.
QComboBox* makeLanguageMenu(QDialog* dialog, const QString& selectedCode);
QLineEdit* makeSheetField(QDialog* dialog, const char* name, const QString& text);

} // namespace zn
