/*
 * Runs one document's find and replace over its filmed lines. The model fetches the lines, caches
 * their texts and keeps the indices of those that match, so typing filters cached strings while
 * replacing works on the lines themselves. Notifications lead either to languageDidChange, which
 * fetches again and clears the search, or to reloadLines, which rereads the texts and keeps search
 * and selection. The case setting lives in the user defaults, mirrored by the check box.
 * setZnDocument has to come before prepare, which otherwise has no context to fetch from and lists
 * nothing.
 */
#include "ScriptEditor/Find/ZNTextSearchWindowController.h"

#include "Models/ZNFilmedLine.h"
#include "Models/ZNLineNotifications.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/AlertService.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/Ui/WindowPlacement.h"
#include "Platform/UserDefaults.h"
#include "ScriptEditor/ZNScriptEditNotifications.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QShowEvent>
#include <QTableView>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace zn {

namespace {

Q_LOGGING_CATEGORY(lcTextSearch, "zn.scripteditor", QtInfoMsg)

const QString kSearchCaseSensitive = QStringLiteral("zn_search_case_sensitive");
constexpr int kTextColumnMargin = 65;

} // namespace

// Every filmed line of the document in line order, with its text read once per fetch so that a
// keystroke filters plain strings; the listed lines are the ones whose text holds the search.
class ZNTextSearchModel : public QAbstractTableModel {
public:
    enum Column { StartColumn, TextColumn, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    // Replaces the set of lines, then rebuilds texts and list through refreshTexts, because the
    // old indices do not fit the new lines. A null context empties the list.
    void fetch(ObjectContext* context)
    {
        m_lines = context ? context->fetch<ZNFilmedLine>() : std::vector<ZNFilmedLine*>();
        std::erase_if(m_lines, [](const ZNFilmedLine* line) { return line->isDeleted(); });
        std::stable_sort(m_lines.begin(), m_lines.end(), [](const ZNFilmedLine* a, const ZNFilmedLine* b) {
            // A line without a start counts as starting at 0 and sorts among the first. Equal
            // starts are ordered by creation time, and the stable sort leaves remaining ties as
            // they were fetched.
            const double sa = a->currentSpokenLineStart().value_or(0.0);
            const double sb = b->currentSpokenLineStart().value_or(0.0);
            if (sa != sb)
                return sa < sb;
            return a->createdAt().value_or(QDateTime()) < b->createdAt().value_or(QDateTime());
        });
        refreshTexts();
    }
    // Rereads the texts of the lines already held. Lines added to the document since the last
    // fetch do not appear through this call.
    void refreshTexts()
    {
        m_texts.clear();
        m_texts.reserve(m_lines.size());
        for (const ZNFilmedLine* line : m_lines)
            m_texts.push_back(line->scriptText());
        refilter();
    }
    void setFilter(const QString& search, Qt::CaseSensitivity cs)
    {
        m_search = search;
        m_cs = cs;
        refilter();
    }
    // The row must be below rowCount; there is no check here.
    ZNFilmedLine* lineAt(int row) const { return m_lines[m_listed[std::size_t(row)]]; }
    std::vector<ZNFilmedLine*> listedLines() const
    {
        std::vector<ZNFilmedLine*> lines;
        lines.reserve(m_listed.size());
        for (std::size_t i : m_listed)
            lines.push_back(m_lines[i]);
        return lines;
    }
    // Only stores the values. The view learns of new heights at the next model reset, so callers
    // follow this with refreshTexts.
    void setMultipleLines(bool on, int textWidth)
    {
        m_multipleLines = on;
        m_textWidth = textWidth;
    }

    // A valid parent has no rows, as a flat table requires.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_listed.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : ColumnCount; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const std::size_t i = m_listed[std::size_t(index.row())];
        const ZNFilmedLine* line = m_lines[i];
        if (role == Qt::DisplayRole)
            return index.column() == StartColumn ? line->startTimeCode() : m_texts[i];
        if (role == Qt::BackgroundRole && index.column() == TextColumn) {
            // The tag is read from the line at each paint, unlike the cached text. Without a tag
            // the empty value leaves the view's usual background.
            const ZNSpokenLine* spoken = line->currentlyDefaultSpokenLine();
            const std::optional<QColor> tag = spoken ? spoken->colourTag() : std::nullopt;
            return tag ? QVariant(*tag) : QVariant();
        }
        if (role == Qt::SizeHintRole && index.column() == TextColumn) {
            const int height = m_multipleLines
                                   ? ZNTextSearchWindowController::recommendedHeightOf(m_texts[i], m_textWidth, nullptr)
                                   : ZNTextSearchWindowController::kMinimumRowHeight;
            return QSize(m_textWidth, height);
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return section == StartColumn ? QObject::tr("Start") : QObject::tr("Script Text");
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    // Rebuilds the list inside a model reset, which makes the view drop its selection. Whoever
    // wants to keep the selection must save it beforehand, as reloadLines does.
    void refilter()
    {
        beginResetModel();
        m_listed.clear();
        // An empty search lists every line: there is nothing to narrow by.
        for (std::size_t i = 0; i < m_texts.size(); ++i) {
            if (m_search.isEmpty() || m_texts[i].contains(m_search, m_cs))
                m_listed.push_back(i);
        }
        endResetModel();
    }

    std::vector<ZNFilmedLine*> m_lines;
    // Parallel to m_lines: the text at an index belongs to the line at the same index.
    std::vector<QString> m_texts;
    // Indices into m_lines and m_texts in ascending order, so the list keeps the sort order of
    // fetch.
    std::vector<std::size_t> m_listed;
    QString m_search;
    Qt::CaseSensitivity m_cs = Qt::CaseInsensitive;
    bool m_multipleLines = false;
    int m_textWidth = 0;
};

ZNTextSearchWindowController::ZNTextSearchWindowController(QWidget* parent)
    : QWidget(parent, Qt::Window), m_model(new ZNTextSearchModel(this)), m_table(new QTableView(this)),
      m_searchField(new QLineEdit(this)), m_replaceField(new QLineEdit(this)),
      m_caseBox(new QCheckBox(tr("Match case"), this)), m_replaceButton(new QPushButton(tr("Replace"), this)),
      m_replaceAllButton(new QPushButton(tr("Replace All"), this))
{
    setWindowTitle(tr("Find"));
    m_searchField->setPlaceholderText(tr("Find"));
    m_searchField->setClearButtonEnabled(true);
    m_replaceField->setPlaceholderText(tr("Replace with"));
    m_table->setModel(m_model);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(kMinimumRowHeight);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setWordWrap(true);

    auto* fields = new QHBoxLayout;
    fields->addWidget(m_searchField, 1);
    fields->addWidget(m_caseBox);
    auto* replaceRow = new QHBoxLayout;
    replaceRow->addWidget(m_replaceField, 1);
    replaceRow->addWidget(m_replaceButton);
    replaceRow->addWidget(m_replaceAllButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(replaceRow);
    layout->addWidget(m_table, 1);
    resize(560, 420);

    connect(m_searchField, &QLineEdit::textChanged, this, &ZNTextSearchWindowController::updateSearchField);
    connect(m_caseBox, &QCheckBox::toggled, this, [this](bool on) {
        // Stored before the update, because updateSearchField sets the box from the stored value
        // and would otherwise turn it back.
        UserDefaults::standard().setBool(kSearchCaseSensitive, on);
        updateSearchField();
    });
    connect(m_replaceButton, &QPushButton::clicked, this, &ZNTextSearchWindowController::replace);
    connect(m_replaceAllButton, &QPushButton::clicked, this, &ZNTextSearchWindowController::replaceAll);
    // Connected after setModel, which creates the selection model. An empty selection is not
    // passed on, so clearing the list leaves the editors' selection alone.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const std::vector<ZNFilmedLine*> lines = selectedLines();
        if (!lines.empty() && m_host)
            m_host->selectFilmedLines(lines);
    });
    // Wrapped text needs other row heights when a column changes width, and reloadLines works them
    // out anew.
    connect(m_table->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { reloadLines(); });
    updateButtons();
    m_placement = new WindowPlacement(*this);
}

ZNTextSearchWindowController::~ZNTextSearchWindowController() = default;

void ZNTextSearchWindowController::setZnDocument(const void* document, ObjectContext* context, ZNTextSearchHost* host)
{
    m_context = context;
    m_host = host;
    // Dropped first, so that a second call does not leave the observers of the previous document
    // in place.
    m_observers.clear();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // These notifications go to languageDidChange, which fetches the lines again and empties the
    // fields; the ones below keep what the user has typed.
    for (const char* name : {kZNDefaultLanguageDidChangeNotification, kZNNumberOfLettersChangedForCharacterNotification,
                             kZNNumberOfWordsChangedForCharacterNotification}) {
        m_observers.emplace_back(center.addObserver(
            QString::fromLatin1(name), document, [this](const Notification&) { languageDidChange(); }, this));
    }
    m_observers.emplace_back(center.addObserver(
        QString::fromLatin1(kZNSearchWindowShouldReloadLinesNotification), document,
        [this](const Notification&) { reloadLines(); }, this));
    // An undo or redo of a replacement changes the texts the list shows and filters by.
    if (UndoManager* undo = context ? context->undoManager() : nullptr) {
        for (const char* name : {kUndoManagerDidUndoChangeNotification, kUndoManagerDidRedoChangeNotification})
            m_observers.emplace_back(center.addObserver(
                QString::fromLatin1(name), undo, [this](const Notification&) { reloadLines(); }, this));
    }
}

void ZNTextSearchWindowController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Left to the window manager, it may open with its bottom past the screen's; afterwards it
    // stays where the user puts it.
    if (!event->spontaneous() && !std::exchange(m_placed, true))
        m_placement->place(m_placedOver ? m_placedOver->window() : nullptr);
}

void ZNTextSearchWindowController::keyPressEvent(QKeyEvent* event)
{
    // Escape hides the window and keeps the object; the next prepare clears what was left in it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ZNTextSearchWindowController::prepare()
{
    // Fetched while the old search still filters the model; resetUI then lifts that filter, and
    // updateSearchField brings the check box in line with the stored setting.
    m_model->fetch(m_context);
    resetUI();
    updateSearchField();
    // What is typed after Find goes into the search, not into the list (made first, so first in
    // the focus chain).
    m_searchField->setFocus(Qt::OtherFocusReason);
}

void ZNTextSearchWindowController::resetUI()
{
    // Clearing the field would emit textChanged and filter through updateSearchField; with the
    // signal blocked, the list is filtered once, by the explicit call below.
    const QSignalBlocker blocker(m_searchField);
    m_searchField->clear();
    m_replaceField->setText(QString());
    m_model->setFilter(QString(), caseSensitive() ? Qt::CaseSensitive : Qt::CaseInsensitive);
    m_table->clearSelection();
    updateButtons();
}

void ZNTextSearchWindowController::updateSearchField()
{
    const bool sensitive = caseSensitive();
    {
        // Without the blocker, a changed box would emit toggled, whose handler stores the setting
        // and calls this method again.
        const QSignalBlocker blocker(m_caseBox);
        m_caseBox->setChecked(sensitive);
    }
    m_model->setFilter(searchText(), sensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    m_table->clearSelection();
    updateButtons();
}

// Refreshes texts, filter and row heights while keeping the selection. It does not fetch, so the
// set of lines stays as the last fetch left it.
void ZNTextSearchWindowController::reloadLines()
{
    const bool multiple = m_host && m_host->showMultipleLinesInScriptView();
    // The width is set before the texts are refreshed, so the heights asked for after the reset
    // use it. A text column 460 wide wraps at 395; one of 65 or less gives no positive width, and
    // rows fall back to the minimum height.
    m_model->setMultipleLines(multiple, m_table->columnWidth(ZNTextSearchModel::TextColumn) - kTextColumnMargin);
    m_table->verticalHeader()->setSectionResizeMode(multiple ? QHeaderView::ResizeToContents : QHeaderView::Fixed);
    // Saved before refreshTexts, whose reset clears the selection. Lines are remembered rather
    // than rows, since a line may move to another row when the filter runs again.
    const std::vector<ZNFilmedLine*> selectedList = selectedLines();
    const QSet<ZNFilmedLine*> selected(selectedList.begin(), selectedList.end());
    m_model->refreshTexts();
    QItemSelection rows;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        // A selected line whose new text no longer matches is not in the list and so loses its
        // selection.
        if (selected.contains(m_model->lineAt(row)))
            rows.select(m_model->index(row, 0), m_model->index(row, ZNTextSearchModel::ColumnCount - 1));
    }
    if (!rows.isEmpty())
        m_table->selectionModel()->select(rows, QItemSelectionModel::Select);
    updateButtons();
}

void ZNTextSearchWindowController::languageDidChange()
{
    // The lines are fetched again, not just reread, so their order follows the current start
    // times. The search is cleared along with the selection.
    m_model->fetch(m_context);
    resetUI();
}

void ZNTextSearchWindowController::replace()
{
    const std::vector<ZNFilmedLine*> lines = selectedLines();
    if (lines.empty()) {
        AlertService::instance().ask(AlertRequest{tr("Can't replace"),
                                                  tr("At least one line should be selected to perform replace."),
                                                  {tr("Close")}},
                                     window(), [](AlertResponse) {});
        return;
    }
    confirmAndReplace(lines, tr("Replace"));
}

void ZNTextSearchWindowController::replaceAll()
{
    // With nothing listed, confirmAndReplace returns without a message, whereas replace tells the
    // user to select a line.
    confirmAndReplace(listedLines(), tr("Replace All"));
}

QString ZNTextSearchWindowController::searchText() const
{
    return m_searchField->text();
}

void ZNTextSearchWindowController::setSearchText(const QString& text)
{
    m_searchField->setText(text);
}

std::vector<ZNFilmedLine*> ZNTextSearchWindowController::listedLines() const
{
    return m_model->listedLines();
}

std::vector<ZNFilmedLine*> ZNTextSearchWindowController::selectedLines() const
{
    // The selection model gives the rows in no promised order; sorting returns the lines as they
    // stand in the list.
    QModelIndexList rows = m_table->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<ZNFilmedLine*> lines;
    for (const QModelIndex& index : rows)
        lines.push_back(m_model->lineAt(index.row()));
    return lines;
}

bool ZNTextSearchWindowController::wordCountChangesAfterReplacing(const QString& search, const QString& replacement,
                                                                  const std::vector<ZNFilmedLine*>& lines)
{
    // Stops at the first line that reports a change, and answers false for an empty set.
    return std::any_of(lines.begin(), lines.end(), [&](const ZNFilmedLine* line) {
        return line->numberOfWordChangesAfterReplacingOccurrencesOfString(search, replacement);
    });
}

void ZNTextSearchWindowController::replaceText(const QString& search, const QString& replacement,
                                               const std::vector<ZNFilmedLine*>& lines)
{
    // An empty search would insert the replacement around every character.
    if (search.isEmpty() || lines.empty())
        return;
    const bool sensitive = caseSensitive();
    UndoManager* undo = m_context ? m_context->undoManager() : nullptr;
    // The group gathers the changes to all the lines into one undo step. Beginning and end must
    // stay paired, so an early return between them would leave the group open.
    if (undo)
        undo->beginUndoGrouping();
    for (ZNFilmedLine* line : lines) {
        qCInfo(lcTextSearch, "Replacing: %s", qPrintable(line->scriptText()));
        line->replaceOccurrencesOfString(search, replacement, sensitive);
        // Follows the replacement, so that the visible text is rebuilt from the new script text.
        line->invalidateVisibleText();
        line->requestUpdateVisibleText();
        qCInfo(lcTextSearch, "-> Replaced: %s", qPrintable(line->scriptText()));
    }
    if (undo)
        undo->endUndoGrouping();
    // Filters by the new texts: after replacing cat with dog a line drops out unless it still
    // holds cat, while replacing cat with cats keeps it listed.
    reloadLines();
}

// Lays the text out line by line and adds up the heights. A null font means the application's
// font.
int ZNTextSearchWindowController::recommendedHeightOf(const QString& text, int maxWidth, const QFont* font)
{
    if (maxWidth <= 0 || text.isEmpty())
        return kMinimumRowHeight;
    const QFont used = font ? *font : QApplication::font();
    const QFontMetricsF metrics(used);
    QTextLayout layout(text, used);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(maxWidth);
        line.setPosition(QPointF(0, height));
        // With a line height of 15 and no leading, each line takes 17: one line gives 17, raised
        // to the minimum of 21, and three give 51. Fractions round up so the last line is not cut.
        height += line.height() + metrics.leading() + 2.0; // the 2-point line spacing
    }
    layout.endLayout();
    return std::max(kMinimumRowHeight, int(std::ceil(height)));
}

void ZNTextSearchWindowController::confirmAndReplace(const std::vector<ZNFilmedLine*>& lines,
                                                     const QString& confirmTitle)
{
    // Both texts are read once, before the question, and captured by value; typing while the alert
    // is open does not change what was agreed to.
    const QString search = searchText();
    const QString replacement = m_replaceField->text();
    if (search.isEmpty() || lines.empty())
        return;
    // When no line reports a change in its words, the replacement runs at once without asking.
    if (!wordCountChangesAfterReplacing(search, replacement, lines)) {
        replaceText(search, replacement, lines);
        return;
    }
    AlertService::instance().ask(
        AlertRequest{tr("Replace String"),
                     tr("Some of word timings might be changed after replacement. Do you really want to proceed?"),
                     {confirmTitle, tr("Cancel")}},
        window(), [self = QPointer(this), search, replacement, lines](AlertResponse response) {
            // Button 0 is the confirming one, first in the list above. The guarded pointer covers
            // a window destroyed before the answer comes.
            if (self && response.button == 0)
                self->replaceText(search, replacement, lines);
        });
}

void ZNTextSearchWindowController::updateButtons()
{
    // Goes by the search text alone; an empty replacement is allowed and deletes the matches.
    // Replace stays enabled without a selection, and replace itself answers that case.
    const bool searching = !searchText().isEmpty();
    m_replaceButton->setEnabled(searching);
    m_replaceAllButton->setEnabled(searching);
}

bool ZNTextSearchWindowController::caseSensitive() const
{
    // Read from the defaults at each call, so filtering and replacing follow the same stored
    // setting.
    return UserDefaults::standard().boolForKey(kSearchCaseSensitive);
}

} // namespace zn
