/*
 * Builds widgets for the option sheets; the dialog owns them as their parent, and their object
 * names let them be found again.
 */
#include "SubtitleFormats/ZNSubtitleSheetSupport.h"

#include "Common/Language/ZNLanguageTemplate.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>

namespace zn {

QComboBox* makeLanguageMenu(QDialog* dialog, const QString& selectedCode)
{
    auto* menu = new QComboBox(dialog);
    menu->setObjectName(QStringLiteral("language"));
    // Index 0 doubles as "no match yet", so an unknown code leaves the first language selected.
    int selected = 0;
    for (const ZNLanguageTemplate& language : ZNLanguageTemplate::possibleLanguageTemplates()) {
        // count() is read before the item is added and so is its index: 2 for the third language.
        if (language.code().compare(selectedCode, Qt::CaseInsensitive) == 0 && selected == 0)
            selected = menu->count();
        menu->addItem(QStringLiteral("%1 (%2)").arg(language.name(), language.code()), language.code());
    }
    menu->setCurrentIndex(selected);
    return menu;
}

QLineEdit* makeSheetField(QDialog* dialog, const char* name, const QString& text)
{
    auto* field = new QLineEdit(text, dialog);
    field->setObjectName(QString::fromLatin1(name));
    return field;
}

} // namespace zn
