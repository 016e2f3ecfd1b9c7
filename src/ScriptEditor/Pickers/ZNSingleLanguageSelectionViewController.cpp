/*
 * Offers the known language templates in a sorted list and reports the outcome through one
 * completion callback. Select, a double click, New Language and Cancel all end in finish(), with
 * arguments that tell them apart. The widget does not close itself; that is left to whoever set
 * the completion. List rows and m_templates share the same order, and choosing a template depends
 * on it.
 */
#include "ScriptEditor/Pickers/ZNSingleLanguageSelectionViewController.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zn {

ZNSingleLanguageSelectionViewController::ZNSingleLanguageSelectionViewController(QWidget* parent)
    : QWidget(parent), m_templates(ZNLanguageTemplate::possibleLanguageTemplates()), m_list(new QListWidget(this)),
      m_newButton(new QPushButton(tr("New Language"), this))
{
    // Sorts by name and uses the code to order templates of the same name. This must happen before
    // the list is filled, because selectLanauge() uses the row number as an index into
    // m_templates.
    std::stable_sort(m_templates.begin(), m_templates.end(),
                     [](const ZNLanguageTemplate& a, const ZNLanguageTemplate& b) {
                         if (a.name() != b.name())
                             return a.name() < b.name();
                         return a.code() < b.code();
                     });
    for (const ZNLanguageTemplate& language : m_templates)
        m_list->addItem(QStringLiteral("%1 (%2)").arg(language.name(), language.code()));

    auto* select = new QPushButton(tr("Select"), this);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    select->setDefault(true);
    connect(select, &QPushButton::clicked, this, &ZNSingleLanguageSelectionViewController::selectLanauge);
    connect(cancel, &QPushButton::clicked, this, &ZNSingleLanguageSelectionViewController::cancelSelectLanauge);
    connect(m_newButton, &QPushButton::clicked, this, &ZNSingleLanguageSelectionViewController::newLanauge);
    // The signal's item argument is dropped; the double-clicked item is already the current one,
    // which is what the slot reads.
    connect(m_list, &QListWidget::itemDoubleClicked, this, &ZNSingleLanguageSelectionViewController::selectLanauge);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_newButton);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(select);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    resize(320, 400);
}

void ZNSingleLanguageSelectionViewController::setNewLanguageButtonHidden(bool hidden)
{
    m_newButton->setHidden(hidden);
}

void ZNSingleLanguageSelectionViewController::selectLanauge()
{
    const int row = m_list->currentRow();
    // The current row can exist without being selected, and it is -1 when there is none. In both
    // cases the completion gets finished = true with no template, which differs from Cancel, where
    // finished is false.
    const bool chosen =
        row >= 0 && row < m_templates.size() && m_list->currentItem() && m_list->currentItem()->isSelected();
    finish(true, chosen ? std::optional<ZNLanguageTemplate>(m_templates[row]) : std::nullopt, false);
}

void ZNSingleLanguageSelectionViewController::newLanauge()
{
    // The new language starts with only a translated placeholder code set here; the true flag
    // tells the owner that it is not one of the listed templates.
    ZNLanguageTemplate custom;
    custom.setCode(QCoreApplication::translate("ZNSingleLanguageSelectionViewController", "custom_lang_code"));
    finish(true, custom, true);
}

void ZNSingleLanguageSelectionViewController::cancelSelectLanauge()
{
    finish(false, std::nullopt, false);
}

void ZNSingleLanguageSelectionViewController::finish(bool finished, const std::optional<ZNLanguageTemplate>& language,
                                                     bool isNew)
{
    // Without a completion the buttons do nothing.
    if (m_completion)
        m_completion(finished, language, isNew);
}

} // namespace zn
