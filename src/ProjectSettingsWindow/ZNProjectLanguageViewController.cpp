/*
 * Runs the language list of the project settings. Edits to languages are made on the ObjectContext
 * inside a ZNUndoStep and then followed by reload(), which refreshes the model, puts the selection
 * back and emits languagesChanged. Rows handed between the methods are listed rows, counted after
 * the search filter, and listedLanguageAt turns them into languages; rows arriving from the
 * model's signals are source rows. Copying a script and turning one language into another go
 * through confirm first, which calls the working method only once the user has agreed.
 * additionalSetUp takes the delimiter snapshot that changedLanguages compares with, so it has to
 * run before the edits it should detect.
 */
#include "ProjectSettingsWindow/ZNProjectLanguageViewController.h"

#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNUndoManager.h"
#include "Models/ZNWaveFormData.h"
#include "Platform/AlertService.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/ObjectGraph/ZNUndoStep.h"
#include "PreferencesWindow/SettingsWindowsLog.h"
#include "PreferencesWindow/ZNLanguagePickerPopup.h"
#include "ProjectSettingsWindow/ZNProjectLanguageTableModel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace zn {

namespace {

// An unset name reads as an empty string, so messages and menu entries need no check of their own.
// The language itself must not be null.
QString nameOf(const ZNLanguage* language)
{
    return language->name().value_or(QString());
}

QString codeOf(const ZNLanguage* language)
{
    return language->code().value_or(QString());
}

// Counts, flags and the choice of a new default rest on this list, so languages already marked
// deleted are taken out: removeSelectedProjectLanguage calls it again in the middle of its step,
// right after deleting some.
std::vector<ZNLanguage*> liveLanguages(ObjectContext* context)
{
    std::vector<ZNLanguage*> all = ZNLanguage::allProjectLanguagesInContext(context);
    std::erase_if(all, [](const ZNLanguage* language) { return language->isDeleted(); });
    return all;
}

// Clears the default flag on the other live languages, hidden ones included, and takes the
// secondary flag from chosen so that it does not hold both. No successor is named here: a caller
// that wants one has to read isSecondary before this call and set the new flag after it.
void makeOnlyDefault(ObjectContext* context, ZNLanguage* chosen)
{
    for (ZNLanguage* language : liveLanguages(context))
        language->setIsDefault(language == chosen);
    chosen->setIsSecondary(false);
}

} // namespace

ZNProjectLanguageViewController::ZNProjectLanguageViewController(ObjectContext* context, QWidget* parent)
    : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("ZNProjectLanguageViewController"));
    m_model = new ZNProjectLanguageTableModel(context, this);
    m_filter = new ZNProjectLanguageFilter(this);
    // The table shows the filter, not the model, so a row on screen and a row in m_model stop
    // matching as soon as the search hides a language above it. Convert with mapToSource or
    // mapFromSource before crossing over.
    m_filter->setSourceModel(m_model);

    auto* layout = new QVBoxLayout(this);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("projectLanguageSearchField"));
    m_search->setPlaceholderText(tr("Search"));
    m_search->setClearButtonEnabled(true);
    layout->addWidget(m_search);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("projectLanguageTableView"));
    m_table->setModel(m_filter);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setDragDropMode(QAbstractItemView::DragDrop);
    m_table->setDragEnabled(true);
    m_table->setAcceptDrops(true);
    m_table->setDropIndicatorShown(true);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(ZNProjectLanguageTableModel::NameColumn, QHeaderView::Stretch);
    layout->addWidget(m_table, 1);

    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(tr("Add…"), this);
    add->setObjectName(QStringLiteral("addLanguageButton"));
    auto* blank = new QPushButton(tr("Add New Language"), this);
    m_remove = new QPushButton(tr("Remove"), this);
    m_remove->setObjectName(QStringLiteral("removeLanguageButton"));
    m_duplicate = new QPushButton(tr("Copy Script From…"), this);
    m_duplicate->setObjectName(QStringLiteral("duplicateLanguageButton"));
    for (QPushButton* b : {add, blank, m_remove, m_duplicate})
        buttons->addWidget(b);
    buttons->addStretch();
    layout->addLayout(buttons);

    connect(m_search, &QLineEdit::textChanged, this, &ZNProjectLanguageViewController::setSearchText);
    connect(add, &QPushButton::clicked, this, &ZNProjectLanguageViewController::addNewProjectLanguage);
    // Goes past the picker: without a template but with needsToCreateOne set,
    // languageTemplateSelected inserts a blank language.
    connect(blank, &QPushButton::clicked, this, [this] { languageTemplateSelected(std::nullopt, true); });
    connect(m_remove, &QPushButton::clicked, this, &ZNProjectLanguageViewController::removeSelectedProjectLanguage);
    connect(m_duplicate, &QPushButton::clicked, this, &ZNProjectLanguageViewController::showDuplicateMenu);
    // The model reports its own row, while changeDefaultProjectLanguage takes a listed one. A row
    // hidden by the search maps to -1, which is then turned away as no language.
    connect(m_model, &ZNProjectLanguageTableModel::defaultLanguageRequested, this, [this](int sourceRow) {
        changeDefaultProjectLanguage(m_filter->mapFromSource(m_model->index(sourceRow, 0)).row());
    });
    connect(m_model, &ZNProjectLanguageTableModel::tracksDropped, this,
            [this](const QStringList& uris, int row) { assignTracks(uris, m_model->languageAt(row)); });
    // Only the first dropped URI counts. If it belongs to some other kind of object the cast gives
    // null, and askToChangeLanguage returns without asking.
    connect(m_model, &ZNProjectLanguageTableModel::languagesDropped, this, [this](const QStringList& uris, int row) {
        auto* source = m_context ? dynamic_cast<ZNLanguage*>(m_context->objectForURI(uris.value(0))) : nullptr;
        askToChangeLanguage(m_model->languageAt(row), source);
    });

    // Undo and redo change languages behind the list.
    if (m_context && m_context->undoManager()) {
        m_observers.emplace_back(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(kZNRefreshUIByUndoRedoNotification), nullptr, [this](const Notification&) { reload(); },
            this));
    }
    // Has to come last: it calls reload(), which uses the table, its selection model and the
    // filter built above.
    additionalSetUp();
}

ZNProjectLanguageViewController::~ZNProjectLanguageViewController() = default;

// Carries the selection over by language instead of by row, because rows shift when languages come
// and go. With the language in row 3 selected and the one in row 1 gone, row 2 is selected
// afterwards. The languages are therefore collected before the model reloads.
void ZNProjectLanguageViewController::reload()
{
    const std::vector<ZNLanguage*> selected = [this] {
        std::vector<ZNLanguage*> languages;
        for (int row : selectedListedRows())
            languages.push_back(listedLanguageAt(row));
        return languages;
    }();
    m_model->reload();
    QList<int> rows;
    for (ZNLanguage* language : selected) {
        // A language the search hides maps to an invalid index, whose row is -1, so it drops out
        // of the selection.
        const int row = m_filter->mapFromSource(m_model->index(m_model->rowOf(language), 0)).row();
        if (row >= 0)
            rows << row;
    }
    selectListedRows(rows);
    emit languagesChanged();
}

// --- the delimiter snapshot

QHash<QString, QString> ZNProjectLanguageViewController::delimiterSnapshot(ObjectContext* context)
{
    // Keyed by code, so languages that share a code leave a single entry, that of the last one
    // visited.
    QHash<QString, QString> snapshot;
    for (const ZNLanguage* language : liveLanguages(context)) {
        // A language that does not delimit words is stored with an empty text even if it still has
        // a delimiter set. Editing the delimiter of such a language is thus no change, while
        // switching delimiting on with a non-empty one is.
        const bool delimited = language->useDelimeterBetweenWords().value_or(false);
        snapshot.insert(codeOf(language), delimited ? language->delimiter().value_or(QString()) : QString());
    }
    return snapshot;
}

void ZNProjectLanguageViewController::additionalSetUp()
{
    // Without a context there is nothing to compare with, so an older snapshot is dropped instead
    // of being kept for the next comparison.
    if (!m_context) {
        qCWarning(lcSettingsWindows, "No ManagedObjectContext loaded?");
        m_initialCodeDelimiterSetUp.reset();
        return;
    }
    m_initialCodeDelimiterSetUp = delimiterSnapshot(m_context);
    reload();
}

// Walks the current languages and looks each code up in the snapshot. A code that was stored with
// "-" and now has "+" is reported, and so is one the snapshot lacks, such as a language added
// since. Removed languages are not visited at all.
QStringList ZNProjectLanguageViewController::changedLanguages() const
{
    if (m_context)
        m_context->processPendingChanges();
    const QHash<QString, QString> current = delimiterSnapshot(m_context);
    QStringList codes;
    for (auto it = current.constBegin(); it != current.constEnd(); ++it) {
        if (!m_initialCodeDelimiterSetUp || !m_initialCodeDelimiterSetUp->contains(it.key()) ||
            m_initialCodeDelimiterSetUp->value(it.key()) != it.value())
            codes << it.key();
    }
    // QHash has no dependable order; sorting gives callers the same list for the same changes.
    codes.sort();
    return codes;
}

// Picks the first row that is not the primary one: index 0 of 3 gives 1, index 2 of 3 gives 0.
// With fewer than two languages there is no candidate and the result is -1, which callers must
// check before indexing.
int ZNProjectLanguageViewController::secondaryLanguageIndexFromPrimaryLanguageIndex(int index, int languageCount)
{
    if (languageCount < 2)
        return -1;
    return index == 0 ? 1 : 0;
}

// --- the list

std::vector<ZNLanguage*> ZNProjectLanguageViewController::listedLanguages() const
{
    std::vector<ZNLanguage*> languages;
    for (int row = 0; row < m_filter->rowCount(); ++row)
        languages.push_back(listedLanguageAt(row));
    return languages;
}

// Returns null for a row outside the list, including the -1 that a failed mapping yields, so
// callers test the result and not the row.
ZNLanguage* ZNProjectLanguageViewController::listedLanguageAt(int listedRow) const
{
    if (listedRow < 0 || listedRow >= m_filter->rowCount())
        return nullptr;
    return m_model->languageAt(m_filter->mapToSource(m_filter->index(listedRow, 0)).row());
}

// Keeps the field and the filter in step from either side. Typing arrives here with the text
// already in the field and goes straight to the filter; a call from code with new text sets the
// field first, and the filter is reached through the signal that follows.
void ZNProjectLanguageViewController::setSearchText(const QString& text)
{
    if (m_search->text() != text)
        m_search->setText(text); // comes back here through textChanged
    else
        m_filter->setSearchText(text);
}

void ZNProjectLanguageViewController::selectListedRows(const QList<int>& rows)
{
    QItemSelection selection;
    for (int row : rows) {
        // Rows outside the list are left out. The range runs to the last column because
        // selectedRows(), which selectedListedRows reads, reports only rows selected in all their
        // columns.
        if (row >= 0 && row < m_filter->rowCount())
            selection.select(m_filter->index(row, 0),
                             m_filter->index(row, ZNProjectLanguageTableModel::ColumnCount - 1));
    }
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // Moves the keyboard position to the first row; NoUpdate leaves the selection made above as it
    // is.
    if (!rows.isEmpty())
        m_table->selectionModel()->setCurrentIndex(m_filter->index(rows.front(), 0), QItemSelectionModel::NoUpdate);
}

QList<int> ZNProjectLanguageViewController::selectedListedRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        rows << index.row();
    // The selection model gives no order to rely on, and callers take front() as the topmost
    // selected row.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Returns before the answer is dealt with: the action runs from the callback, with first and
// second in the order given here. They mean source and target for duplicating, but target and
// source for changing a language.
void ZNProjectLanguageViewController::confirm(const AlertRequest& request, ZNLanguage* first, ZNLanguage* second,
                                              void (ZNProjectLanguageViewController::*action)(ZNLanguage*, ZNLanguage*))
{
    // The languages may be gone (an undo) by the time the user answers.
    QPointer<ZNProjectLanguageViewController> guard(this);
    // Button 0 is the first entry of request.buttons, so the agreeing button has to be listed
    // first. The guard is tested before anything else since the view may have been destroyed while
    // the question was open.
    AlertService::instance().ask(request, window(), [guard, first, second, action](AlertResponse response) {
        if (guard && response.button == 0 && !first->isDeleted() && !second->isDeleted())
            (guard->*action)(first, second);
    });
}

void ZNProjectLanguageViewController::alert(const QString& title, const QString& message)
{
    AlertRequest request;
    request.title = title;
    request.message = message;
    AlertService::instance().ask(request, window(), [](AlertResponse) {});
}

// --- adding and removing

void ZNProjectLanguageViewController::addNewProjectLanguage()
{
    // The popup is made on first use and kept for later. m_picker is a QPointer, so it turns null
    // if the popup is destroyed, and the next call builds another.
    if (!m_picker) {
        m_picker = new ZNLanguagePickerPopup(this);
        m_picker->setCompletion(
            [this](const QString& code) { languageTemplateSelected(ZNLanguageTemplate(code), false); });
    }
    // Reached through the button's signal, sender() is that button and the popup is placed by it;
    // in a direct call there is no sender and this view serves as the anchor.
    m_picker->showRelativeTo(sender() ? qobject_cast<QWidget*>(sender()) : this);
}

void ZNProjectLanguageViewController::languageTemplateSelected(const std::optional<ZNLanguageTemplate>& language,
                                                               bool needsToCreateOne)
{
    if (!m_context || (!language && !needsToCreateOne))
        return;
    // Blank languages share this one code, so a second blank is refused by the check below until
    // the first has been given a code of its own.
    const QString code = language ? language->code() : QStringLiteral("N/A");
    if (ZNLanguage::exitingLanguageWithCode(code, m_context)) {
        alert(tr("Cannot add language"), tr("A language with code %1 already exists.").arg(code));
        return;
    }
    // The flags count every language, not only those the search lets through.
    const size_t before = liveLanguages(m_context).size();
    {
        ZNUndoStep step(m_context, tr("Add Language"));
        auto* added = m_context->insert<ZNLanguage>();
        added->setCode(code);
        added->setName(language ? language->name() : tr("New Language"));
        added->configureUsingDefaultDelimiter();
        // Counted before the insert: the first language of a project becomes the default, the
        // second the secondary one, and from the third on neither flag is set.
        added->setIsDefault(before == 0);
        added->setIsSecondary(before == 1);
    }
    if (m_picker)
        m_picker->close();
    reload();
}

void ZNProjectLanguageViewController::removeSelectedProjectLanguage()
{
    // Taken before anything is deleted, because the selected rows and the heir further down are
    // positions in this list.
    const std::vector<ZNLanguage*> listed = listedLanguages();
    const QList<int> rows = selectedListedRows();
    if (rows.isEmpty() || !m_context)
        return;
    std::vector<ZNLanguage*> doomed;
    for (int row : rows)
        doomed.push_back(listed[size_t(row)]);
    const std::vector<ZNLanguage*> all = liveLanguages(m_context);
    // Compares with all live languages, not just the listed ones, so everything the search shows
    // may be removed as long as a hidden language remains.
    if (doomed.size() >= all.size()) {
        alert(tr("Failed to delete"), tr("Can't remove all languages.\nThere must be at least one language."));
        return;
    }
    const int first = rows.front();
    bool removedDefault = false;
    {
        ZNUndoStep step(m_context, tr("Remove Language"));
        for (ZNLanguage* language : doomed) {
            // Read before the deletion, while the language still carries its flags.
            removedDefault = removedDefault || language->isDefault().value_or(false);
            ZNError error;
            if (!m_context->deleteObject(language, &error))
                qCWarning(lcSettingsWindows).noquote() << "A language could not be removed:" << error.message;
        }
        if (removedDefault) {
            // The language before the first removed one (or the one after it) takes over; when
            // that one went too, the first language left does.
            const size_t heir = first > 0 ? size_t(first - 1) : 1;
            ZNLanguage* next = heir < listed.size() && !listed[heir]->isDeleted() ? listed[heir] : nullptr;
            if (!next) {
                const std::vector<ZNLanguage*> left = liveLanguages(m_context);
                next = left.empty() ? nullptr : left.front();
            }
            if (next)
                makeOnlyDefault(m_context, next);
        }
    }
    reload();
    const int selection = std::max(0, first - 1);
    // Selects the row above the first removed one, held within the list as it is now: removing
    // rows 2 and 3 selects row 1, removing row 0 selects row 0. With nothing left listed the
    // result is -1, which selectListedRows leaves out.
    selectListedRows({std::min(selection, int(m_filter->rowCount()) - 1)});
}

void ZNProjectLanguageViewController::changeDefaultProjectLanguage(int listedRow)
{
    const std::vector<ZNLanguage*> listed = listedLanguages();
    ZNLanguage* chosen = listedLanguageAt(listedRow);
    if (!chosen) {
        qCInfo(lcSettingsWindows, "No language selected at %d", listedRow);
        return;
    }
    {
        ZNUndoStep step(m_context, tr("Change Default Language"));
        // Has to be read first, since makeOnlyDefault clears this flag on chosen.
        const bool wasSecondary = chosen->isSecondary().value_or(false);
        makeOnlyDefault(m_context, chosen);
        if (wasSecondary) {
            // Only a promoted secondary language leaves its place vacant. If row 1 of three was
            // secondary and becomes the default, row 0 takes over as secondary.
            const int secondary = secondaryLanguageIndexFromPrimaryLanguageIndex(listedRow, int(listed.size()));
            if (secondary >= 0)
                listed[size_t(secondary)]->setIsSecondary(true);
        }
    }
    reload();
}

// --- copying and changing languages

void ZNProjectLanguageViewController::showDuplicateMenu()
{
    const QList<int> rows = selectedListedRows();
    // With several rows selected, the topmost one receives the script.
    ZNLanguage* target = rows.isEmpty() ? nullptr : listedLanguageAt(rows.front());
    if (!target)
        return;
    QMenu menu(this);
    for (ZNLanguage* source : listedLanguages()) {
        if (source == target)
            continue;
        menu.addAction(QStringLiteral("%1 (%2)").arg(nameOf(source), codeOf(source)), this,
                       [this, source, target] { duplicateSourceLanguage(source, target); });
    }
    // exec() returns only after the menu has closed, so the menu can live on the stack; the chosen
    // action has run by then and its question has been put.
    menu.exec(m_duplicate->mapToGlobal(QPoint(0, m_duplicate->height())));
}

void ZNProjectLanguageViewController::duplicateSourceLanguage(ZNLanguage* source, ZNLanguage* target)
{
    if (!source || !target || source == target)
        return;
    qCInfo(lcSettingsWindows).noquote() << "--------- Duplicate" << nameOf(target) << "->" << nameOf(source);
    AlertRequest request;
    request.title = tr("Duplicate language");
    request.message = tr("The chosen language '%1 (%2)' will overwrite all existing script lines in '%3 (%4)'.\n"
                         "Are you sure you want to continue?")
                          .arg(nameOf(source), codeOf(source), nameOf(target), codeOf(target));
    request.buttons = {tr("Duplicate"), tr("Cancel")};
    confirm(request, source, target, &ZNProjectLanguageViewController::startDuplicateScriptFromLanguage);
}

void ZNProjectLanguageViewController::startDuplicateScriptFromLanguage(ZNLanguage* source, ZNLanguage* target)
{
    ZNProject* project = ZNProject::projectInManagedObjectContext(m_context);
    if (!project)
        return;
    // Collected once for the whole loop, as the check for missing spoken lines below needs the
    // same languages for each filmed line.
    const std::vector<ZNLanguage*> listed = listedLanguages();
    {
        ZNUndoStep step(m_context, tr("Duplicate Language"));
        for (ZNFilmedLine* line : project->sortedFilmedLinesWithoutFiltering()) {
            // Making the missing lines settles the context each time: only lines that lack one.
            const bool complete = std::all_of(listed.begin(), listed.end(),
                                              [line](const ZNLanguage* l) { return line->spokenLineInLanguage(l); });
            if (!complete)
                line->updateSpokenLinesWithLanguageList(listed);
            line->duplicateScriptFrom(source, target);
            line->refreshNumberOfWordsLetters();
        }
    }
    reload();
}

void ZNProjectLanguageViewController::askToChangeLanguage(ZNLanguage* target, ZNLanguage* source)
{
    // A language dropped on its own row would lose its script and itself.
    if (!target || !source || target == source)
        return;
    AlertRequest request;
    request.title = tr("Language Change");
    request.message =
        tr("The language %1 will be changed to %2.\nAll script in %2 will be lost. Do you really want to proceed?")
            .arg(nameOf(target), nameOf(source));
    request.buttons = {tr("Proceed"), tr("Cancel")};
    confirm(request, target, source, &ZNProjectLanguageViewController::changeLanguage);
}

void ZNProjectLanguageViewController::changeLanguage(ZNLanguage* target, ZNLanguage* source)
{
    if (!target || !source || target == source || !m_context)
        return;
    qCInfo(lcSettingsWindows).noquote() << nameOf(target) << "->" << nameOf(source);
    // The list as it will look once target is gone, used below to find the language that follows
    // source.
    std::vector<ZNLanguage*> others = listedLanguages();
    std::erase(others, target);
    const bool targetWasSecondary = target->isSecondary().value_or(false);
    {
        ZNUndoStep step(m_context, tr("Language Change"));
        ZNError error;
        // The old script of source has to go before the lines of target move over. In the other
        // order this loop would meet the moved lines as well and delete the script that is meant
        // to survive.
        for (ZNSpokenLine* line : source->spokenLine()) {
            if (!m_context->deleteObject(line, &error))
                qCWarning(lcSettingsWindows).noquote() << "A line could not be removed:" << error.message;
        }
        for (ZNSpokenLine* line : target->spokenLine())
            line->setLanguage(source);
        makeOnlyDefault(m_context, source);
        const auto at = std::find(others.begin(), others.end(), source);
        const size_t k = size_t(at - others.begin());
        // Passes the secondary flag to the language listed after source. With A, target, source, D
        // listed, others is A, source, D; source is at 1, so D gets the flag. If the search hides
        // source, find returns the end and the bounds check stops the access.
        if (targetWasSecondary && others.size() > 1 && k + 1 < others.size())
            others[k + 1]->setIsSecondary(true);
        // Comes after its lines have been given to source, so target no longer holds any script
        // when it is deleted.
        if (!m_context->deleteObject(target, &error))
            qCWarning(lcSettingsWindows).noquote() << "A language could not be removed:" << error.message;
        // Settles the changes while the undo step is still open and before reload() reads the
        // languages again.
        m_context->processPendingChanges();
    }
    reload();
}

void ZNProjectLanguageViewController::assignTracks(const QStringList& uris, ZNLanguage* language)
{
    if (!language || !m_context)
        return;
    {
        ZNUndoStep step(m_context, tr("Track Language"));
        for (const QString& uri : uris) {
            // URIs that do not lead to an audio track are passed over, and the remaining ones are
            // still assigned.
            if (auto* track = dynamic_cast<ZNWaveFormData*>(m_context->objectForURI(uri)))
                track->setLanguage(language);
        }
    }
    emit tracksAssigned();
}

} // namespace zn
