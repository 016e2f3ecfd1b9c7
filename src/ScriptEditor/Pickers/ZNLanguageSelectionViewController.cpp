/*
 * Shows languages in a searchable table with tick boxes and lets the user change many ticks at
 * once from a context menu. The select, deselect and reverse commands go through apply(), which
 * hands a tick rule to the model and then tells the delegate, while a tick changed in the model
 * itself reaches the delegate through a signal. The highlighted commands also depend on the row
 * that was right-clicked, which is remembered only while the context menu is open. A small adapter
 * wraps the picker so that the export sheet can use it as its check list.
 */
#include "ScriptEditor/Pickers/ZNLanguageSelectionViewController.h"

#include "MainWindow/ZNDataExportWindowController.h"
#include "Models/ZNLanguage.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace zn {

namespace {

// Falls back from the name to the code and then to an empty title, so a language without a name
// but with code "fr" shows as "fr". Only a missing name triggers the fallback; a name that is
// present but empty is shown as it is.
QString languageTitle(const ManagedObject* item)
{
    // The cast is unchecked, so the model must hold nothing but languages; a null item stays null
    // and is caught below.
    const auto* language = static_cast<const ZNLanguage*>(item);
    return language ? language->name().value_or(language->code().value_or(QString())) : QString();
}

// A vector of ZNLanguage pointers does not convert to a vector of ManagedObject pointers, so the
// pointers are copied one by one into a new vector. The objects themselves are not copied.
std::vector<ManagedObject*> asItems(const std::vector<ZNLanguage*>& languages)
{
    return {languages.begin(), languages.end()};
}

// The picker as the export sheet's check list.
class ZNLanguagePickerCheckList : public ZNLanguageCheckList, public ZNLanguageSelectionViewControllerDelegate {
public:
    explicit ZNLanguagePickerCheckList(QWidget* parent) : m_picker(new ZNLanguageSelectionViewController(parent))
    {
        m_picker->setDelegate(this);
    }
    QWidget* widget() override { return m_picker; }
    void setLanguages(const std::vector<ZNLanguage*>& languages, const std::vector<ZNLanguage*>& ticked) override
    {
        m_picker->setLanguages(languages, ticked);
    }
    std::vector<ZNLanguage*> tickedLanguages() const override { return m_picker->selectedLanauges(); }
    // Both branches end in apply(), which calls the delegate. Taking the delegate off for the
    // length of the call keeps m_changed from running, and it must be put back afterwards or later
    // clicks by the user would go unreported.
    void setTicked(ZNLanguage* language, bool ticked) override
    {
        m_picker->setDelegate(nullptr); // the sheet asked: no echo
        if (ticked)
            m_picker->selectLanguages({language});
        else
            m_picker->deselectLanguages({language});
        m_picker->setDelegate(this);
    }
    void setTicksDidChange(std::function<void()> changed) override { m_changed = std::move(changed); }
    void languageSelectionViewControllerSelectionDidChange(ZNLanguageSelectionViewController*) override
    {
        if (m_changed)
            m_changed();
    }

private:
    ZNLanguageSelectionViewController* m_picker; // owned by the sheet through its Qt parent
    std::function<void()> m_changed;
};

} // namespace

void ZNLanguageSelectionViewController::registerAsLanguageCheckList()
{
    // A factory is handed over, not a finished list, because each picker has to be built under the
    // parent widget it is given. The unique_ptr owns only the adapter.
    providePart(kZNLanguageCheckListMaker,
                [](QWidget* parent) { return std::make_unique<ZNLanguagePickerCheckList>(parent); });
}

ZNLanguageSelectionViewController::ZNLanguageSelectionViewController(QWidget* parent)
    : QWidget(parent), m_model(new ZNCheckListModel(languageTitle, tr("Language"), this)),
      m_table(new QTableView(this)), m_search(new QLineEdit(this)), m_menu(new QMenu(this))
{
    m_search->setPlaceholderText(tr("Search"));
    m_search->setClearButtonEnabled(true);
    m_table->setModel(m_model);
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setStretchLastSection(true);
    // The tick column stays as narrow as its content, which leaves the remaining width to the
    // stretched last column.
    m_table->horizontalHeader()->setSectionResizeMode(ZNCheckListModel::TickColumn, QHeaderView::ResizeToContents);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_search);
    layout->addWidget(m_table);

    using Self = ZNLanguageSelectionViewController;
    // The order matters to callers of visibleAction(): 0 selects, 1 deselects and 2 reverses.
    m_visibleActions = {
        m_menu->addAction(tr("Select All Visible"), this, &Self::selectAllVisible),
        m_menu->addAction(tr("Deselect All Visible"), this, &Self::deselectAllVisible),
        m_menu->addAction(tr("Reverse Selection for Visible"), this, &Self::reverseSelectionForVisible)};
    m_menu->addSeparator();
    m_menu->addAction(tr("Select All Languages"), this, &Self::selectAllLanguagesIncludingHidden);
    m_menu->addAction(tr("Deselect All Languages"), this, &Self::deselectAllLanguages);
    m_menu->addAction(tr("Reverse Selection for All Languages"), this, &Self::reverseSelectionForAllLanguages);
    m_menu->addSeparator();
    m_selectHighlighted = m_menu->addAction(tr("Select Highlighted"), this, &Self::selectHighlightedLanguages);
    m_selectOnlyHighlighted =
        m_menu->addAction(tr("Select Only Highlighted"), this, &Self::selectOnlyHighlightedLanguages);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        // A click below the last row gives an invalid index, whose row is -1, so the menu still
        // opens but with no clicked row.
        popupMenuForClickedRow(m_table->indexAt(position).row())->exec(m_table->viewport()->mapToGlobal(position));
        // exec() returns only after the chosen command has run, so the command still sees the
        // clicked row. Clearing it earlier would make the highlighted commands miss it, and not
        // clearing it would let it leak into later calls.
        m_clickedRow = -1;
    });
    // The commands report through apply(); this connection covers ticks that change in the model
    // directly.
    connect(m_model, &ZNCheckListModel::tickChanged, this, [this] {
        if (m_delegate)
            m_delegate->languageSelectionViewControllerSelectionDidChange(this);
    });
    connect(m_search, &QLineEdit::textChanged, m_model, &ZNCheckListModel::setSearchString);
}

// A row starts ticked when its pointer is found in selected. With languages {A, B, C} and selected
// {B, D}, only B is ticked, and D is ignored because it has no row.
void ZNLanguageSelectionViewController::setLanguages(const std::vector<ZNLanguage*>& languages,
                                                     const std::vector<ZNLanguage*>& selected)
{
    std::vector<ZNCheckListRow> rows;
    for (ZNLanguage* language : languages)
        rows.push_back({language, std::find(selected.begin(), selected.end(), language) != selected.end()});
    m_model->setRows(std::move(rows));
}

std::vector<ZNLanguage*> ZNLanguageSelectionViewController::selectedLanauges() const
{
    std::vector<ZNLanguage*> languages;
    // The downcast holds because setLanguages() fills the model with ZNLanguage objects only.
    for (ManagedObject* item : m_model->tickedItems())
        languages.push_back(static_cast<ZNLanguage*>(item));
    return languages;
}

void ZNLanguageSelectionViewController::selectLanguages(const std::vector<ZNLanguage*>& languages)
{
    // False extends the rule to rows the search currently hides, so a language can be ticked from
    // code whatever the user has typed.
    apply(ZNCheckListModel::tickAlso(asItems(languages)), false);
}

void ZNLanguageSelectionViewController::deselectLanguages(const std::vector<ZNLanguage*>& languages)
{
    apply(ZNCheckListModel::untick(asItems(languages)), false);
}

void ZNLanguageSelectionViewController::selectAllVisible()
{
    // True limits the rule to the rows that match the search; the commands for all languages pass
    // the same rules with false.
    apply(ZNCheckListModel::tickAll, true);
}

void ZNLanguageSelectionViewController::deselectAllVisible()
{
    apply(ZNCheckListModel::tickNone, true);
}

void ZNLanguageSelectionViewController::reverseSelectionForVisible()
{
    apply(ZNCheckListModel::tickReversed, true);
}

void ZNLanguageSelectionViewController::selectAllLanguagesIncludingHidden()
{
    apply(ZNCheckListModel::tickAll, false);
}

void ZNLanguageSelectionViewController::deselectAllLanguages()
{
    apply(ZNCheckListModel::tickNone, false);
}

void ZNLanguageSelectionViewController::reverseSelectionForAllLanguages()
{
    apply(ZNCheckListModel::tickReversed, false);
}

void ZNLanguageSelectionViewController::selectHighlightedLanguages()
{
    apply(ZNCheckListModel::tickAlso(highlightedItems()), false);
}

void ZNLanguageSelectionViewController::selectOnlyHighlightedLanguages()
{
    apply(ZNCheckListModel::tickOnly(highlightedItems()), false);
}

std::vector<int> ZNLanguageSelectionViewController::highlighedLanguageIndexes() const
{
    // The results are positions among the rows now shown, so they become stale as soon as the
    // search or the rows change.
    return highlightedCheckListRows(m_table->selectionModel(), m_clickedRow, m_model->rowCount());
}

QMenu* ZNLanguageSelectionViewController::popupMenuForClickedRow(int row)
{
    // Must be stored before the highlighted rows are asked for below, since
    // highlighedLanguageIndexes() reads it.
    m_clickedRow = row;
    // A search that matches nothing leaves no rows, which disables the three commands for visible
    // rows; those for all languages stay enabled.
    const bool anyVisible = m_model->rowCount() > 0;
    for (QAction* action : m_visibleActions)
        action->setEnabled(anyVisible);
    const bool anyHighlighted = !highlighedLanguageIndexes().empty();
    m_selectHighlighted->setEnabled(anyHighlighted);
    m_selectOnlyHighlighted->setEnabled(anyHighlighted);
    return m_menu;
}

void ZNLanguageSelectionViewController::setSearchString(const QString& search)
{
    // Going through the field keeps the typed text and the filter in step: its textChanged signal
    // passes the string on to the model.
    m_search->setText(search);
}

// The delegate is told after the model has changed, so it can read the new selection from the
// picker. It is told even if the rule happened to change no tick.
void ZNLanguageSelectionViewController::apply(const ZNCheckListModel::TickRule& tick, bool visibleOnly)
{
    m_model->setTicks(tick, visibleOnly);
    if (m_delegate)
        m_delegate->languageSelectionViewControllerSelectionDidChange(this);
}

std::vector<ManagedObject*> ZNLanguageSelectionViewController::highlightedItems() const
{
    std::vector<ManagedObject*> items;
    // Turns shown positions into items at once, so the tick rules work on objects and do not
    // depend on row numbers.
    for (int row : highlighedLanguageIndexes())
        items.push_back(m_model->arrangedRow(row).item);
    return items;
}

} // namespace zn
