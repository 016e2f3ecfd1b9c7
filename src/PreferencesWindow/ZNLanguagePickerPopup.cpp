/*
 * Builds one list row per language template, with the template's code kept in the row's user data.
 * Typing in the search field hides rows through filter, which also picks the current row. Return
 * and row activation both end in chooseCurrent, which reads that current row, passes its code on
 * and closes the popup.
 */
#include "PreferencesWindow/ZNLanguagePickerPopup.h"

#include "Common/Language/ZNLanguageTemplate.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace zn {

ZNLanguagePickerPopup::ZNLanguagePickerPopup(QWidget* parent) : QWidget(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("languagePicker"));
    auto* layout = new QVBoxLayout(this);
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(tr("Search"));
    m_search->setClearButtonEnabled(true);
    m_list = new QListWidget(this);
    layout->addWidget(m_search);
    layout->addWidget(m_list, 1);
    for (const ZNLanguageTemplate& language : ZNLanguageTemplate::possibleLanguageTemplates()) {
        auto* item = new QListWidgetItem(language.description(), m_list);
        item->setData(Qt::UserRole, language.code());
    }
    resize(320, 400);
    connect(m_search, &QLineEdit::textChanged, this, &ZNLanguagePickerPopup::filter);
    connect(m_search, &QLineEdit::returnPressed, this, &ZNLanguagePickerPopup::chooseCurrent);
    connect(m_list, &QListWidget::itemActivated, this, &ZNLanguagePickerPopup::chooseCurrent);
}

// Matches the text anywhere in a description, ignoring case, and makes the first match current so
// that Return picks it. With no match the current item becomes null, and Return then only closes
// the popup.
void ZNLanguagePickerPopup::filter(const QString& text)
{
    QListWidgetItem* first = nullptr;
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        const bool shown = text.isEmpty() || item->text().contains(text, Qt::CaseInsensitive);
        item->setHidden(!shown);
        if (shown && !first)
            first = item;
    }
    m_list->setCurrentItem(first);
}

void ZNLanguagePickerPopup::showRelativeTo(QWidget* anchor)
{
    if (anchor)
        move(anchor->mapToGlobal(QPoint(0, anchor->height())));
    // Clearing a leftover search fires filter, which unhides all the rows.
    m_search->clear();
    show();
    m_search->setFocus();
}

void ZNLanguagePickerPopup::chooseCurrent()
{
    QListWidgetItem* item = m_list->currentItem();
    if (item && !item->isHidden() && m_completion)
        m_completion(item->data(Qt::UserRole).toString());
    close();
}

} // namespace zn
