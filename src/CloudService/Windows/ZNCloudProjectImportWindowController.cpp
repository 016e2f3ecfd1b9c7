/*
 * Lists the projects of a cloud account in a sortable table and starts the download of the chosen
 * one. refresh() empties the table and asks the client for the list; its callbacks are posted to
 * the main queue, where finishLoading() fills the source model, and a sorting proxy arranges the
 * rows for the view. View rows are therefore proxy rows and must be mapped to the source before an
 * item is read. The sort column and order are kept in the user defaults. Two flags, for loading
 * and for a download being started, decide with the selection whether the Download button is
 * enabled.
 */
#include "CloudService/Windows/ZNCloudProjectImportWindowController.h"

#include "CloudService/CloudServiceLog.h"
#include "CloudService/ZNCloudProjectListClient.h"
#include "Platform/MainQueue.h"
#include "Platform/UserDefaults.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include <array>

namespace zn {
namespace {

// The key is the name saved in the user defaults for the sorted column; the title is the
// untranslated header text.
struct Column {
    const char* key;
    const char* title;
};
// The position of a row here is the column number that valueOf() and lessThan() switch on, so a
// change of order must be made in all three. Changing a key makes a saved sort column unknown, and
// the default order is used instead.
constexpr std::array<Column, 6> kColumns{{
    {"projectName", QT_TRANSLATE_NOOP("ZNCloudProjectImportWindowController", "Project")},
    {"teamName", QT_TRANSLATE_NOOP("ZNCloudProjectImportWindowController", "Team")},
    {"localizedLastModifiedByName", QT_TRANSLATE_NOOP("ZNCloudProjectImportWindowController", "Modified By")},
    {"cloudProjectVersion", QT_TRANSLATE_NOOP("ZNCloudProjectImportWindowController", "Version")},
    {"lastModifiedAt", QT_TRANSLATE_NOOP("ZNCloudProjectImportWindowController", "Modified")},
    {"createdAt", QT_TRANSLATE_NOOP("ZNCloudProjectImportWindowController", "Created")},
}};

// "teamName" gives 1; a key not in the table gives -1, which the reader of the saved sort order
// takes as no setting.
int columnOfKey(const QString& key)
{
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
        if (key == QLatin1String(kColumns[i].key))
            return static_cast<int>(i);
    }
    return -1;
}

// Gives the raw value, with dates still as dates: data() formats them for display, and textKeys()
// turns text columns into strings.
QVariant valueOf(const ZNCloudProjectItem& item, int column)
{
    switch (column) {
    case 0:
        return item.projectName;
    case 1:
        return item.teamName;
    case 2:
        return item.localizedLastModifiedByName();
    case 3:
        return item.cloudProjectVersion;
    case 4:
        return item.lastModifiedAt;
    case 5:
        return item.createdAt;
    default:
        return {};
    }
}

} // namespace

// The flat source model. It keeps the items in the order given to setItems(); arranging them is
// left to the proxy.
class ZNCloudProjectTableModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setItems(std::vector<ZNCloudProjectItem> items)
    {
        beginResetModel();
        m_items = std::move(items);
        // The keys belong to the old rows and must go before endResetModel(), on which the proxy
        // may sort again. With 3 old keys and 5 new items, looking up the key of row 4 would fail.
        for (std::vector<QCollatorSortKey>& keys : m_textKeys)
            keys.clear();
        endResetModel();
    }
    // Takes a source row, so a row from the view must go through mapToSource() first; a row out of
    // range throws.
    const ZNCloudProjectItem& item(int row) const { return m_items.at(static_cast<std::size_t>(row)); }

    // The collation keys of a text column, made once per list: a sort then compares bytes, not
    // texts through the collator at every step.
    const std::vector<QCollatorSortKey>& textKeys(int column, const QCollator& collator) const
    {
        std::vector<QCollatorSortKey>& keys = m_textKeys.at(static_cast<std::size_t>(column));
        // Empty means not built yet. The keys stay as made with the collator of the first call, so
        // its settings must not change while a list is held. The returned reference is good until
        // the next setItems().
        if (keys.empty()) {
            keys.reserve(m_items.size());
            for (const ZNCloudProjectItem& each : m_items)
                keys.push_back(collator.sortKey(valueOf(each, column).toString()));
        }
        return keys;
    }

    int rowCount(const QModelIndex& parent) const override
    {
        // A valid parent is a cell, and cells of a flat table have no children.
        return parent.isValid() ? 0 : static_cast<int>(m_items.size());
    }
    int columnCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(kColumns.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        const QVariant value = valueOf(item(index.row()), index.column());
        // This role hands out the value unformatted, so dates remain comparable instead of
        // becoming text.
        if (role == Qt::UserRole)
            return value;
        if (role != Qt::DisplayRole)
            return {};
        // Dates are shown in local time and in the short form of the user's locale.
        if (value.typeId() == QMetaType::QDateTime)
            return QLocale().toString(value.toDateTime().toLocalTime(), QLocale::ShortFormat);
        return value;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
            section >= static_cast<int>(kColumns.size()))
            return {};
        // The context must be the very string used in kColumns, or the translated titles are not
        // found.
        return QCoreApplication::translate("ZNCloudProjectImportWindowController", kColumns[section].title);
    }

private:
    std::vector<ZNCloudProjectItem> m_items;
    // Mutable because lessThan() reaches textKeys() through a const model, and the first
    // comparison in a text column fills that column's keys.
    mutable std::array<std::vector<QCollatorSortKey>, kColumns.size()> m_textKeys;
};

// Texts in natural order (Project 2 before Project 10), dates and versions plainly.
class ZNCloudProjectSortModel : public QSortFilterProxyModel {
public:
    explicit ZNCloudProjectSortModel(QObject* parent)
        : QSortFilterProxyModel(parent)
          // The C locale's collation ignores numeric mode: natural order must hold in any locale.
          ,
          m_collator(QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale())
    {
        // Both settings must be in place before the first sort, since the keys made with this
        // collator are cached. With case ignored, "alpha" and "Alpha" rank alike.
        m_collator.setNumericMode(true);
        m_collator.setCaseSensitivity(Qt::CaseInsensitive);
        setSortRole(Qt::UserRole);
    }

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override
    {
        // The cast holds because the window gives this proxy a ZNCloudProjectTableModel as its
        // source. The indexes passed in are source indexes, so their rows fit item() and the key
        // lists without mapping.
        const auto* items = static_cast<const ZNCloudProjectTableModel*>(sourceModel());
        const ZNCloudProjectItem& a = items->item(left.row());
        const ZNCloudProjectItem& b = items->item(right.row());
        switch (left.column()) {
        case 3:
            return a.cloudProjectVersion < b.cloudProjectVersion;
        case 4:
            return a.lastModifiedAt < b.lastModifiedAt;
        case 5:
            return a.createdAt < b.createdAt;
        default: {
            // Columns 0 to 2 are the text ones. Both rows' keys come from the same list, and equal
            // keys give false, as a strict ordering needs.
            const std::vector<QCollatorSortKey>& keys = items->textKeys(left.column(), m_collator);
            return keys.at(std::size_t(left.row())).compare(keys.at(std::size_t(right.row()))) < 0;
        }
        }
    }

private:
    QCollator m_collator;
};

ZNCloudProjectImportWindowController::ZNCloudProjectImportWindowController(ZNCloudProjectListClient* client,
                                                                           UserDefaults* defaults, QWidget* sheetOwner)
    : QDialog(sheetOwner), m_client(client), m_defaults(defaults), m_sheetOwner(sheetOwner),
      m_items(new ZNCloudProjectTableModel(this)), m_arranged(new ZNCloudProjectSortModel(this)),
      m_table(new QTableView(this)), m_progress(new QProgressBar(this)),
      m_downloadButton(new QPushButton(tr("Download"), this)), m_error(new QLabel(this))
{
    setWindowTitle(tr("Open Cloud Project"));
    if (sheetOwner)
        setWindowModality(Qt::WindowModal);
    // The source has to be set before the table sorts, since lessThan() reads the items through
    // sourceModel().
    m_arranged->setSourceModel(m_items);
    m_table->setModel(m_arranged);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    m_table->setSortingEnabled(true);
    // Thousandths, matching the scale in updateProgress().
    m_progress->setRange(0, 1000);
    m_error->setWordWrap(true);
    m_error->hide();

    auto* refreshButton = new QPushButton(tr("Refresh"), this);
    auto* cancelButton = new QPushButton(tr("Cancel"), this);
    m_downloadButton->setDefault(true);
    connect(refreshButton, &QPushButton::clicked, this, &ZNCloudProjectImportWindowController::refresh);
    connect(cancelButton, &QPushButton::clicked, this, &ZNCloudProjectImportWindowController::cancelImport);
    connect(m_downloadButton, &QPushButton::clicked, this,
            &ZNCloudProjectImportWindowController::startDownloadSelectedRemoteProject);
    connect(m_table, &QTableView::doubleClicked, this, &ZNCloudProjectImportWindowController::doubleClickToDownload);
    // The selection model exists only since setModel() above and would be replaced by another
    // setModel() call, which would lose this connection.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ZNCloudProjectImportWindowController::validateDownloadButton);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(refreshButton);
    buttons->addWidget(m_progress, 1);
    buttons->addWidget(cancelButton);
    buttons->addWidget(m_downloadButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_error);
    layout->addLayout(buttons);
    resize(760, 420);

    // The saved order is applied before the indicator is connected, so that opening the window
    // does not write the setting it has just read.
    applySortDescriptor(sortDescriptorFromUserDefaults());
    connect(m_table->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            &ZNCloudProjectImportWindowController::sortIndicatorChanged);
}

ZNCloudProjectImportWindowController::~ZNCloudProjectImportWindowController() = default;

ZNCloudProjectImportWindowController::SortDescriptor
ZNCloudProjectImportWindowController::sortDescriptorFromUserDefaults() const
{
    const QString key = m_defaults->stringForKey(QLatin1String(kZNCloudRemoteProjectSortKey));
    // Without a saved key, or with one no longer in kColumns, the most recently modified project
    // comes first. The key returned is thus one that columnOfKey() finds.
    if (key.isEmpty() || columnOfKey(key) < 0)
        return {QStringLiteral("lastModifiedAt"), false};
    return {key, m_defaults->boolForKey(QLatin1String(kZNCloudRemoteProjectSortOrder))};
}

void ZNCloudProjectImportWindowController::saveSortDescriptorToUserDefaults(
    const std::optional<SortDescriptor>& descriptor)
{
    // Key and order are written or removed as a pair, so an order is not left behind without its
    // column.
    if (descriptor) {
        m_defaults->setString(QLatin1String(kZNCloudRemoteProjectSortKey), descriptor->key);
        m_defaults->setBool(QLatin1String(kZNCloudRemoteProjectSortOrder), descriptor->ascending);
    } else {
        m_defaults->removeObject(QLatin1String(kZNCloudRemoteProjectSortKey));
        m_defaults->removeObject(QLatin1String(kZNCloudRemoteProjectSortOrder));
    }
    m_defaults->sync();
}

void ZNCloudProjectImportWindowController::applySortDescriptor(const SortDescriptor& descriptor)
{
    // sortByColumn() also moves the header's indicator. With the header's signals blocked, that
    // does not reach sortIndicatorChanged() and get saved as if the user had clicked.
    const QSignalBlocker blocker(m_table->horizontalHeader());
    m_table->sortByColumn(columnOfKey(descriptor.key), descriptor.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void ZNCloudProjectImportWindowController::sortIndicatorChanged(int column, Qt::SortOrder order)
{
    // The header can report a column of -1 when no section is sorted; the saved order is then
    // dropped and the default applies next time.
    if (column < 0 || column >= static_cast<int>(kColumns.size())) {
        saveSortDescriptorToUserDefaults(std::nullopt);
        return;
    }
    saveSortDescriptorToUserDefaults(SortDescriptor{QLatin1String(kColumns[column].key), order == Qt::AscendingOrder});
}

void ZNCloudProjectImportWindowController::refresh()
{
    startLoading();
    // Each refresh takes a new number, and callbacks carrying an older one are ignored. If a
    // second refresh (2) starts while the first (1) is under way, a late answer to the first
    // cannot replace the newer list.
    const quint64 fetch = ++m_fetch;
    const QPointer<ZNCloudProjectImportWindowController> guard(this);
    m_client->fetchProjectList(
        [guard, fetch](double fraction) {
            // The checks are made inside the posted call, not before posting, because the window
            // may go or another refresh may start while it waits in the queue.
            mainQueue().post([guard, fetch, fraction] {
                if (guard && guard->m_fetch == fetch)
                    guard->updateProgress(fraction);
            });
        },
        [guard, fetch](bool success, const QVariantList& entries, const QString& error) {
            mainQueue().post([guard, fetch, success, entries, error] {
                if (!guard || guard->m_fetch != fetch)
                    return;
                if (success) {
                    guard->updateProgress(1.0);
                    guard->finishLoading(entries);
                } else {
                    qCWarning(lcCloudService).noquote() << "The cloud project list could not be read:" << error;
                    // A failed fetch puts the bar back to empty, so the progress it had reached
                    // does not stand beside the error.
                    guard->updateProgress(0.0);
                    guard->finishLoading(std::nullopt, error);
                }
            });
        });
}

void ZNCloudProjectImportWindowController::startLoading()
{
    // The old rows go at once, and the selection with them, so nothing from the previous list can
    // be picked while the new one loads.
    m_items->setItems({});
    m_error->hide();
    m_loading = true;
    // A refresh also clears the mark of a download being started, so the button is not held back
    // by it once the new list is there.
    m_downloadStarting = false;
    validateDownloadButton();
    updateProgress(0.0);
}

void ZNCloudProjectImportWindowController::finishLoading(const std::optional<QVariantList>& entries,
                                                         const QString& error)
{
    // Cleared on failure as well as on success; otherwise the Download button would stay disabled.
    m_loading = false;
    std::vector<ZNCloudProjectItem> items;
    // No value means the fetch failed, while an empty list is a good answer from an account
    // without projects and shows no error.
    if (entries) {
        for (const QVariant& entry : *entries)
            items.push_back(ZNCloudProjectItem::itemWithDictionaryRepresentation(entry.toMap()));
    } else {
        // Shown, not only logged: an empty list would read as an account without projects.
        m_error->setText(tr("The list of cloud projects could not be loaded: %1")
                             .arg(error.isEmpty() ? tr("unknown error") : error));
        m_error->show();
    }
    // Logged before the move below, which leaves this vector without its items.
    for (const ZNCloudProjectItem& item : items)
        qCDebug(lcCloudService).noquote() << item.description();
    m_items->setItems(std::move(items));
    // Asked for explicitly, because a model reset clears the selection without emitting
    // selectionChanged.
    validateDownloadButton();
}

// Counterpart to the mark set when a download starts: until this is called, or the list is
// refreshed, the button stays disabled.
void ZNCloudProjectImportWindowController::downloadDidEnd()
{
    m_downloadStarting = false;
    validateDownloadButton();
}

void ZNCloudProjectImportWindowController::validateDownloadButton()
{
    // Called after each change to either flag and on selectionChanged, as nothing else keeps the
    // button up to date.
    m_downloadButton->setEnabled(!m_loading && !m_downloadStarting && m_table->selectionModel()->hasSelection());
}

void ZNCloudProjectImportWindowController::updateProgress(double fraction)
{
    // A fraction of 0.256 gives 256 of 1000; values outside 0 to 1, such as 1.4, are held at the
    // ends.
    m_progress->setValue(static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000.0));
}

std::vector<ZNCloudProjectItem> ZNCloudProjectImportWindowController::arrangedItems() const
{
    // Walks the proxy's rows from the top, so the items come in the order the user sees, not the
    // order in which they arrived.
    std::vector<ZNCloudProjectItem> items;
    for (int row = 0; row < m_arranged->rowCount(); ++row)
        items.push_back(m_items->item(m_arranged->mapToSource(m_arranged->index(row, 0)).row()));
    return items;
}

void ZNCloudProjectImportWindowController::startDownloadSelectedRemoteProject()
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    // Without a selection nothing is marked as starting, so the button's state is left alone.
    if (rows.isEmpty())
        return;
    // Marked before the client is called, so the button is already disabled while the documents
    // are being closed.
    m_downloadStarting = true;
    validateDownloadButton();
    startDownload(m_items->item(m_arranged->mapToSource(rows.first()).row()));
}

void ZNCloudProjectImportWindowController::doubleClickToDownload(const QModelIndex& index)
{
    if (!index.isValid() || index.row() >= m_arranged->rowCount())
        return;
    m_downloadStarting = true;
    validateDownloadButton();
    // The index comes from the table and so belongs to the proxy. In a sorted table its row 0 may
    // be source row 7, hence the mapping.
    startDownload(m_items->item(m_arranged->mapToSource(index).row()));
}

void ZNCloudProjectImportWindowController::startDownload(const std::optional<ZNCloudProjectItem>& item)
{
    // The callers' item is copied into the optional, so it stays valid during the client calls
    // even if the list is replaced meanwhile.
    if (!item)
        return;
    qCInfo(lcCloudService).noquote() << "Will download" << item->cloudProjectUUID
                                     << "after closing other opened documents...";
    // The client is given the UUID before it is asked to close the open documents and download.
    m_client->setRemoteUUIDForImport(item->cloudProjectUUID);
    m_client->closeAllDocumentsThenDownload(item->cloudProjectUUID);
}

void ZNCloudProjectImportWindowController::cancelImport()
{
    reject();
}

void ZNCloudProjectImportWindowController::reject()
{
    // The Cancel button, Escape and the window's close button all arrive here, so each of them
    // stops the download before the dialog closes.
    m_client->cancelDownload();
    QDialog::reject();
}

// Ends with the same result as a cancel but without calling cancelDownload(), so closing the
// window this way leaves a download running.
void ZNCloudProjectImportWindowController::forceClose()
{
    // Not through reject(), which a window's close() would reach.
    done(QDialog::Rejected);
}

} // namespace zn
