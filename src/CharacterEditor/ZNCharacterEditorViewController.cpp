/*
 * Drives a split pane with two tables, the project's characters above and the current scene's
 * below, both showing array controllers that the script edit controller supplies. The document
 * given to setZnDocument yields that controller, and bind joins it to the widgets once both the
 * controller and the view exist, whichever comes first. From then on the search fields and header
 * clicks replace the filter or sort of an array controller and rearrange it, while notifications
 * from the same document bring in changes to counts, colours, order and filter. unbind undoes this
 * and has to run while m_controller still names the old controller. Column visibility and the
 * scene table's sort live in UserDefaults, whereas the upper table's sort is held in members.
 */
#include "CharacterEditor/ZNCharacterEditorViewController.h"

#include "CharacterEditor/ZNCharacterEditorViewControllerPrivate.h"
#include "Document/Document.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNLineNotifications.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Platform/AlertService.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "ScriptEditor/ZNObjectArrayController.h"
#include "ScriptEditor/ZNScriptEditController.h"
#include "ScriptEditor/ZNScriptEditingExtension.h"

#include <QCoreApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace zn {

using namespace charactereditor;

namespace {

// Least height in pixels of either pane while it is open. The splitter has collapsible children,
// so dragging the handle far enough can still close a pane entirely.
constexpr int kPaneMinimum = 100;

// Both tables are made here so that they behave alike. Rows are selected whole and several at a
// time, and a cell is edited on a double click or the edit key, which leaves a single click free
// for selecting.
QTableView* makeTable(const QString& name, QWidget* parent)
{
    auto* table = new QTableView(parent);
    table->setObjectName(name);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    table->setDragDropMode(QAbstractItemView::NoDragDrop);
    // With this policy Qt emits customContextMenuRequested instead of showing a menu itself;
    // viewDidLoad connects to that signal. The header below gets the same policy for its column
    // menu.
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(22);
    table->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    table->horizontalHeader()->setHighlightSections(false);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->setWordWrap(false);
    return table;
}

} // namespace

// Only the defaults and the column adapters are set up here. Widgets come later in loadView, and
// the connection to a script edit controller comes in bind.
ZNCharacterEditorViewController::ZNCharacterEditorViewController(UserDefaults& defaults, QObject* parent)
    : ZNViewController(parent), m_defaults(defaults)
{
    setObjectName(QStringLiteral("ZNCharacterEditorViewController"));
    // Registered values serve as fallbacks for keys the user has not set yet. With none set, the
    // scene table starts sorted by name in ascending order, so the first click on its name header
    // turns it to descending.
    m_defaults.registerDefaults({
        {kZNFilteringChangesShowLinesKey, true},
        {kZNCharFilterBySelectionKey, true},
        {kZNSceneCharOrderByNameKey, true},
        {kZNSceneCharOrderByNameAscendingKey, true},
        {kZNUnitLinePerScriptLineKey, false},
    });
    // Edits made in a table cell come back through these handlers to the same methods that other
    // commands use. They capture this, which holds because the column objects are owned by this
    // controller and unbind takes them away from the array controllers before they are destroyed.
    const ZNAllCharacterColumns::Handlers handlers{
        [this](ZNCharacter* c, const QString& name) { renameCharacter(c, name); },
        [this](ZNCharacter* c, bool show) { setShow({c}, show); },
        [this](ZNCharacter* c, bool pinned) { pinCharacter(c, pinned); },
    };
    m_allColumns = std::make_unique<ZNAllCharacterColumns>(handlers);
    m_sceneColumns = std::make_unique<ZNSceneCharacterColumns>(handlers);
}

ZNCharacterEditorViewController::~ZNCharacterEditorViewController()
{
    // The array controllers can outlive this object, so they must drop their pointers to
    // m_allColumns and m_sceneColumns before those members are destroyed.
    unbind();
}

void ZNCharacterEditorViewController::registerPane()
{
    // The factory runs each time a pane is wanted and uses the standard defaults; code that
    // constructs the controller directly can pass another UserDefaults instead.
    ZNPaneRegistry::registerPane(QStringLiteral("ZNCharacterEditorViewController"),
                                 [] { return new ZNCharacterEditorViewController(UserDefaults::standard()); });
}

// Null as long as no script edit controller is set, and again after close. post and sheetWindow
// rely on this check instead of testing m_controller themselves.
Document* ZNCharacterEditorViewController::document() const
{
    return m_controller ? &m_controller->document() : nullptr;
}

ZNProject* ZNCharacterEditorViewController::project() const
{
    return m_controller ? m_controller->project() : nullptr;
}

QWidget* ZNCharacterEditorViewController::sheetWindow() const
{
    return document() ? document()->windowForSheet() : nullptr;
}

// Sends with the document's notification object as sender, the same object that bind observes. A
// notification posted here therefore also reaches this controller's own observers if bind
// registered for that name. Without a document nothing is posted.
void ZNCharacterEditorViewController::post(const char* name) const
{
    if (Document* doc = document())
        NotificationCenter::defaultCenter().post(QString::fromLatin1(name), doc->notificationObject());
}

// Shows a question and runs onFirst only when the button at index 0 is chosen, so callers must put
// the confirming button first in the list.
void ZNCharacterEditorViewController::ask(const QString& message, const QString& informative,
                                          const QStringList& buttons, std::function<void()> onFirst)
{
    AlertRequest request;
    request.title = message;
    request.message = informative;
    request.buttons = buttons;
    // The answer may arrive after this controller is gone. The guarded pointer turns null in that
    // case and onFirst, which may use the controller, is not run.
    QPointer<ZNCharacterEditorViewController> self(this);
    AlertService::instance().ask(request, sheetWindow(), [self, onFirst = std::move(onFirst)](AlertResponse response) {
        if (self && response.button == 0 && onFirst)
            onFirst();
    });
}

// The caller decides beforehand whether lines would be lost. Without lines the removal happens
// before this method returns; with lines it happens later from the answer, or not at all, so
// callers must not assume that the character is gone on return.
void ZNCharacterEditorViewController::removeAskingIfSpoken(const ZNCharacter* character, bool hasLines, bool inScene,
                                                           std::function<void()> remove)
{
    if (!hasLines) {
        remove();
        return;
    }
    const QString message = inScene ? tr("Character %1 has spoken lines in this scene.")
                                    : tr("Character %1 has spoken lines in this project.");
    // Remove stands first because ask acts on button 0 alone; swapping the two labels would make
    // Cancel delete the lines.
    ask(message.arg(nameOf(character)),
        tr("Removing the character will remove those lines as well, do you really want to do this?"),
        {tr("Remove"), tr("Cancel")}, std::move(remove));
}

// --- set-up

QWidget* ZNCharacterEditorViewController::loadView()
{
    // The splitter is the root of the view and is created without a parent. The panes are its
    // children and the other widgets hang below them, so they are deleted together with it.
    m_split = new QSplitter(Qt::Vertical);
    m_split->setObjectName(QStringLiteral("characterSplitView"));
    m_split->setChildrenCollapsible(true);

    auto* projectPane = new QWidget(m_split);
    projectPane->setObjectName(QStringLiteral("projectCharacterView"));
    auto* top = new QVBoxLayout(projectPane);
    top->setContentsMargins(2, 2, 2, 2);
    top->setSpacing(2);
    auto* bar = new QHBoxLayout;
    m_filterButton = new QPushButton(tr("All"), projectPane);
    m_filterButton->setObjectName(QStringLiteral("characterFilterButton"));
    m_filterButton->setToolTip(tr("Character filter"));
    m_quickFilter = new QComboBox(projectPane);
    m_quickFilter->setObjectName(QStringLiteral("quickFilterPopUp"));
    m_quickFilter->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_allSearch = new QLineEdit(projectPane);
    m_allSearch->setObjectName(QStringLiteral("searchFieldForAllCharacter"));
    m_allSearch->setPlaceholderText(tr("Search"));
    m_allSearch->setClearButtonEnabled(true);
    auto* add = new QPushButton(QStringLiteral("+"), projectPane);
    add->setObjectName(QStringLiteral("addCharacterButton"));
    add->setToolTip(tr("Add a character"));
    add->setFixedWidth(28);
    auto* remove = new QPushButton(QStringLiteral("−"), projectPane);
    remove->setObjectName(QStringLiteral("removeCharacterButton"));
    remove->setToolTip(tr("Remove the selected character"));
    remove->setFixedWidth(28);
    bar->addWidget(new QLabel(tr("Filter:"), projectPane));
    bar->addWidget(m_filterButton, 1);
    bar->addWidget(m_quickFilter);
    bar->addWidget(m_allSearch, 1);
    bar->addWidget(add);
    bar->addWidget(remove);
    top->addLayout(bar);
    m_allTable = makeTable(QStringLiteral("allCharacterTableView"), projectPane);
    top->addWidget(m_allTable, 1);

    auto* scenePane = new QWidget(m_split);
    scenePane->setObjectName(QStringLiteral("sceneCharacterView"));
    auto* bottom = new QVBoxLayout(scenePane);
    bottom->setContentsMargins(2, 2, 2, 2);
    bottom->setSpacing(2);
    auto* sceneBar = new QHBoxLayout;
    // No controller need be set at this point, and sceneCharacterLabelTitle then gives the text
    // for no scene. bind and currentSceneChanged set the label anew later.
    m_sceneLabel = new QLabel(sceneCharacterLabelTitle(), scenePane);
    m_sceneLabel->setObjectName(QStringLiteral("sceneCharacterLabel"));
    m_sceneSearch = new QLineEdit(scenePane);
    m_sceneSearch->setObjectName(QStringLiteral("searchFieldForSceneCharacters"));
    m_sceneSearch->setPlaceholderText(tr("Search"));
    m_sceneSearch->setClearButtonEnabled(true);
    auto* addAll = new QPushButton(tr("Add All"), scenePane);
    addAll->setObjectName(QStringLiteral("addAllCharactersToSceneButton"));
    addAll->setToolTip(tr("Add every character to the scene"));
    auto* removeFromScene = new QPushButton(QStringLiteral("−"), scenePane);
    removeFromScene->setObjectName(QStringLiteral("removeSceneCharacterButton"));
    removeFromScene->setToolTip(tr("Remove the selected character from the scene"));
    removeFromScene->setFixedWidth(28);
    sceneBar->addWidget(m_sceneLabel, 1);
    sceneBar->addWidget(m_sceneSearch, 1);
    sceneBar->addWidget(addAll);
    sceneBar->addWidget(removeFromScene);
    bottom->addLayout(sceneBar);
    m_sceneTable = makeTable(QStringLiteral("sceneCharacterTableView"), scenePane);
    bottom->addWidget(m_sceneTable, 1);

    projectPane->setMinimumHeight(kPaneMinimum);
    scenePane->setMinimumHeight(kPaneMinimum);
    m_split->addWidget(projectPane);
    m_split->addWidget(scenePane);
    // Extra height goes to the project pane, since only it has a stretch factor. When the window
    // grows by 200 pixels, the upper table takes them and the scene pane keeps its height.
    m_split->setStretchFactor(0, 1);
    m_split->setStretchFactor(1, 0);

    // The buttons can be connected here because their slots belong to this object. Connections
    // that need a script edit controller are left to viewDidLoad, where each handler checks for
    // one, and to bind.
    connect(add, &QPushButton::clicked, this, &ZNCharacterEditorViewController::showAddCharacterPopover);
    connect(remove, &QPushButton::clicked, this, &ZNCharacterEditorViewController::removeSelectedCharacter);
    connect(addAll, &QPushButton::clicked, this, &ZNCharacterEditorViewController::addAllCharactersToCurrentScene);
    connect(removeFromScene, &QPushButton::clicked, this,
            &ZNCharacterEditorViewController::removeSelectedCharacterFromScene);
    connect(m_filterButton, &QPushButton::clicked, this, &ZNCharacterEditorViewController::showCharacterFilter);
    return m_split;
}

// Installed by viewDidLoad on the viewports, since those receive a table's mouse events, not the
// table widget itself.
bool ZNCharacterEditorViewController::eventFilter(QObject* watched, QEvent* event)
{
    // A right click opens the menu over its row and leaves the selection as it is: the menu acts
    // on the clicked character together with the selected ones (merging them into it, for one).
    const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    // The type is tested first, which makes the cast to QMouseEvent valid. Double clicks count
    // too, because a second quick right press arrives as one and would otherwise change the
    // selection. Returning true stops only the press; the context menu request is an event of its
    // own and still comes through.
    if (press && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton && m_allTable && m_sceneTable &&
        (watched == m_allTable->viewport() || watched == m_sceneTable->viewport()))
        return true;
    return ZNViewController::eventFilter(watched, event);
}

// Makes the connections that last as long as the view. They read m_controller at the moment they
// fire, so they stay valid when the document changes and need no place in m_connections.
void ZNCharacterEditorViewController::viewDidLoad()
{
    buildPopupMenu();
    // Each change of the text installs a new filter that holds its own copy of the search string,
    // then rearranges the rows to apply it. A character without a name is matched as if its name
    // were empty.
    connect(m_allSearch, &QLineEdit::textChanged, this, [this](const QString& search) {
        if (!m_controller)
            return;
        m_controller->allCharacterArrayController().setFilter([search](const ManagedObject* o) {
            return znCharacterNameMatches(static_cast<const ZNCharacter*>(o)->name().value_or(QString()), search);
        });
        m_controller->allCharacterArrayController().rearrangeObjects();
    });
    // Rows of the scene table are ZNSceneCharacterOption objects rather than characters, so the
    // name is reached through character(). An option without a character is matched as an empty
    // name.
    connect(m_sceneSearch, &QLineEdit::textChanged, this, [this](const QString& search) {
        if (!m_controller)
            return;
        m_controller->sceneCharacterArrayController().setFilter([search](const ManagedObject* o) {
            const ZNCharacter* c = static_cast<const ZNSceneCharacterOption*>(o)->character();
            return znCharacterNameMatches(c ? c->name().value_or(QString()) : QString(), search);
        });
        m_controller->sceneCharacterArrayController().rearrangeObjects();
    });
    // The activated signal comes only from a choice by the user, so filling the list or selecting
    // an entry in code does not alter the filter. An entry whose data holds no character clears
    // the filter.
    connect(m_quickFilter, &QComboBox::activated, this, [this](int index) {
        auto* c = dynamic_cast<ZNCharacter*>(m_quickFilter->itemData(index).value<ManagedObject*>());
        if (c)
            filterWithSelectedCharacters({c});
        else
            clearCharacterFilter();
    });
    for (QTableView* table : {m_allTable, m_sceneTable}) {
        table->viewport()->installEventFilter(this);
        connect(table, &QWidget::customContextMenuRequested, this, [this, table](const QPoint& p) {
            // The clicked row is handed over before the menu appears, so that the menu's commands
            // know what they act on. Below the last row rowAt gives -1, which openMenuAt takes as
            // no row.
            openMenuAt(table, table->rowAt(p.y()));
            m_popupMenu->popup(table->viewport()->mapToGlobal(p));
        });
    }
    connect(m_allTable->horizontalHeader(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { m_allColumnMenu->popup(m_allTable->horizontalHeader()->mapToGlobal(p)); });
    connect(m_sceneTable->horizontalHeader(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { m_sceneColumnMenu->popup(m_sceneTable->horizontalHeader()->mapToGlobal(p)); });
    connect(m_allTable->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { allHeaderClicked(column); });
    // The name column is the only one of the scene table that reacts to a click; the upper table
    // instead lets allHeaderClicked decide which columns sort.
    connect(m_sceneTable->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (column == int(ZNSceneCharacterColumn::Name))
            sceneNameHeaderClicked();
    });
    connect(m_allTable, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // The colour column opens a dialog on a double click. The other columns are left to the
        // table's own editing, which the same double click starts.
        if (index.column() != int(ZNAllCharacterColumn::Colour) || !m_controller)
            return;
        ZNCharacter* c = characterOfRow(m_controller->allCharacterArrayController(), index.row(), false);
        if (!c)
            return;
        const QColor colour = QColorDialog::getColor(c->color(), m_allTable, tr("Character Colour"));
        // A cancelled dialog returns an invalid colour, and the character then keeps the one it
        // has.
        if (colour.isValid())
            colourDidChange(c, colour);
    });
    // The setting may be changed from elsewhere in the program. Only the key that alters how lines
    // are counted matters here; the column and sort keys are applied by the methods that write
    // them.
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == kZNUnitLinePerScriptLineKey)
            syncUserDefaults();
    });
    // Covers a controller that was set before the view was loaded, when setScriptEditController
    // stored it but could not bind it.
    if (m_controller)
        bind();
}

// Looks up the script editing extension of a shell document and takes its controller. A null
// document, another kind of document or a missing extension all give a null controller, which
// detaches the pane.
void ZNCharacterEditorViewController::setZnDocument(ZNControlledDocument* document)
{
    ZNViewController::setZnDocument(document);
    auto* shell = dynamic_cast<ZNShellDocument*>(document);
    auto* editing =
        shell ? shell->extension<ZNScriptEditingExtension>(QString::fromLatin1(kZNScriptEditingExtension)) : nullptr;
    setScriptEditController(editing ? &editing->controller() : nullptr);
}

void ZNCharacterEditorViewController::setScriptEditController(ZNScriptEditController* controller)
{
    // Setting the same controller again is ignored, which keeps the search filters and connections
    // in place and avoids observing twice.
    if (controller == m_controller)
        return;
    // Has to come before the assignment: unbind clears columns and filters on whatever
    // m_controller names, and after the change the old controller would keep pointers to this
    // object's columns.
    unbind();
    m_controller = controller;
    if (m_controller && isViewLoaded())
        bind();
}

// Needs a non-null m_controller and a loaded view; both callers check this. It must be paired with
// unbind before another bind, or the observers would be registered twice.
void ZNCharacterEditorViewController::bind()
{
    ZNScriptEditController& c = *m_controller;
    ZNObjectArrayController& all = c.allCharacterArrayController();
    ZNObjectArrayController& scene = c.sceneCharacterArrayController();
    all.setColumns(m_allColumns.get());
    scene.setColumns(m_sceneColumns.get());
    all.rearrangeObjects();
    scene.rearrangeObjects();
    // setModel gives the view a fresh selection model, so the shared one has to be set afterwards.
    // Sharing the array controller's selection lets code that asks the controller see the rows
    // selected in the table.
    m_allTable->setModel(&all);
    m_allTable->setSelectionModel(&all.selection());
    m_sceneTable->setModel(&scene);
    m_sceneTable->setSelectionModel(&scene.selection());
    m_allTable->horizontalHeader()->setSectionResizeMode(int(ZNAllCharacterColumn::Name), QHeaderView::Interactive);
    // A header takes its sections from the model, so widths set before setModel would have no
    // effect. Hiding columns in buildColumnMenus depends on the same order.
    m_allTable->setColumnWidth(int(ZNAllCharacterColumn::Show), 44);
    m_allTable->setColumnWidth(int(ZNAllCharacterColumn::Colour), 28);
    m_allTable->setColumnWidth(int(ZNAllCharacterColumn::Name), 140);
    m_sceneTable->setColumnWidth(int(ZNSceneCharacterColumn::Show), 44);
    m_sceneTable->setColumnWidth(int(ZNSceneCharacterColumn::Pin), 36);
    m_sceneTable->setColumnWidth(int(ZNSceneCharacterColumn::Name), 140);
    buildColumnMenus();
    applySceneSort();
    // Records the counting mode in force now, so that syncUserDefaults can tell a real change from
    // a repeated signal.
    m_lineCountPerScriptLine = m_defaults.boolForKey(kZNUnitLinePerScriptLineKey);

    // This connection belongs to one controller and is kept in m_connections so that unbind can
    // remove it.
    m_connections.push_back(connect(&c, &ZNScriptEditController::currentSceneChanged, this,
                                    [this] { m_sceneLabel->setText(sceneCharacterLabelTitle()); }));
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Limits the observers to notifications of this document; those of other open documents are
    // not delivered here.
    const void* sender = c.document().notificationObject();
    auto observe = [&](const char* name, std::function<void(const Notification&)> fn) {
        m_observers.emplace_back(center.addObserver(QString::fromLatin1(name), sender, std::move(fn), this));
    };
    // applyAllSort posts this notification as well, so a sort made in this pane also runs
    // characterListDidChange.
    observe(kZNCharacterOrderChnageNotification, [this](const Notification&) { characterListDidChange(); });
    observe(kZNRefreshUserInterfaceNotification, [this](const Notification&) { characterListDidChange(); });
    // The pane takes over the new filter first and only then asks for the video overlay to be
    // reloaded.
    observe(kZNCharacterFilterChangeNotification, [this](const Notification&) {
        characterFilterDidUpdate();
        post(kZNVideoOverlayShouldForceReloadNotification);
    });
    auto countsOf = [this](const Notification& n) {
        if (!m_controller)
            return;
        ManagedObject* o = nullptr;
        // The notification carries the character as an object URI under char_id. If the text
        // yields no id, or the context finds no object for it, the tables are left as they are.
        const std::optional<ObjectId> id = ObjectId::fromURI(n.userInfo.value(QStringLiteral("char_id")).toString());
        if (id && m_controller->context())
            o = m_controller->context()->objectWithId(*id);
        if (!o)
            return;
        // Only that character's row is re-read.
        m_controller->allCharacterArrayController().objectDidChange(o);
    };
    observe(kZNNumberOfLettersChangedForCharacterNotification, countsOf);
    observe(kZNNumberOfWordsChangedForCharacterNotification, countsOf);
    // A new default language can affect the counts of every character, so no single one is named
    // and the arranged characters are refreshed together.
    observe(kZNDefaultLanguageDidChangeNotification, [this](const Notification&) { updateLetterCountsFor(nullptr); });
    observe(kZNCharacterColourChnageNotification, [this](const Notification&) { refreshTables(); });
    // The project keeps the character filter, so a newly bound pane has to read it back. The names
    // go to the title only while the filter is active; otherwise the title gets an empty list.
    if (ZNProject* p = project()) {
        p->initializeFilteredCharacters();
        m_filterOn = p->isCharacterFilteringActive();
        QStringList names;
        if (p->filteredCharacters())
            for (ZNCharacter* f : *p->filteredCharacters())
                names.append(f->refinedName());
        setFilterTitle(m_filterOn ? names : QStringList());
    }
    // Runs once control is back in the event loop, after the rest of the binding is done. With
    // this as context object the call is dropped if the controller is destroyed first.
    QTimer::singleShot(0, this, [this] { updateQuickFilterCharacterList(); });
    m_sceneLabel->setText(sceneCharacterLabelTitle());
}

// Undoes bind and may be called in any state: before the view is loaded the table pointers are
// null, and a second call finds the lists empty. The destructor, close and setScriptEditController
// depend on that.
void ZNCharacterEditorViewController::unbind()
{
    // Observers go first, so that no notification reaches the pane while the parts below are taken
    // down.
    m_observers.clear();
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    closeFilterPopover();
    if (m_controller) {
        // The columns are cleared only if they are still this pane's own. If something else has
        // set its columns on the same array controller in the meantime, those stay.
        if (m_controller->allCharacterArrayController().columns() == m_allColumns.get())
            m_controller->allCharacterArrayController().setColumns(nullptr);
        if (m_controller->sceneCharacterArrayController().columns() == m_sceneColumns.get())
            m_controller->sceneCharacterArrayController().setColumns(nullptr);
        // The search filters came from this pane's fields. Left in place, they would keep hiding
        // rows from other users of the array controllers.
        m_controller->allCharacterArrayController().setFilter({});
        m_controller->sceneCharacterArrayController().setFilter({});
    }
    if (m_allTable)
        m_allTable->setModel(nullptr);
    if (m_sceneTable)
        m_sceneTable->setModel(nullptr);
}

void ZNCharacterEditorViewController::close()
{
    // unbind needs the controller, so the pointer is cleared after it. From here on the handlers
    // made in viewDidLoad find no controller and return early.
    unbind();
    m_controller = nullptr;
}

// True only with a controller, at least one selected object and a current scene.
// sceneCharacterLabelTitle uses the same test to choose its text.
bool ZNCharacterEditorViewController::canDropCharacters() const
{
    return m_controller && !m_controller->selectedObjects().empty() && m_controller->currentScene();
}

QString ZNCharacterEditorViewController::sceneCharacterLabelTitle() const
{
    return canDropCharacters() ? tr("Scene Characters") : tr("No Scene Selected");
}

// Gives the characters in the table's present order, as arranged by the current filter and sort. A
// character hidden by the search text is missing here; allCharacters is the one to use when that
// matters.
std::vector<ZNCharacter*> ZNCharacterEditorViewController::arrangedCharacters() const
{
    std::vector<ZNCharacter*> out;
    if (m_controller)
        for (ManagedObject* o : m_controller->allCharacterArrayController().arrangedObjects())
            if (auto* c = dynamic_cast<ZNCharacter*>(o))
                out.push_back(c);
    return out;
}

// Asks the object context instead of the table, so search text and sorting have no influence.
// Objects already marked as deleted are left out.
std::vector<ZNCharacter*> ZNCharacterEditorViewController::allCharacters() const
{
    std::vector<ZNCharacter*> out;
    if (m_controller && m_controller->context())
        for (ZNCharacter* c : m_controller->context()->fetch<ZNCharacter>())
            if (!c->isDeleted())
                out.push_back(c);
    return out;
}

// Reports a change without naming an object, unlike the count notifications in bind, which name
// the one character concerned.
void ZNCharacterEditorViewController::refreshTables()
{
    if (!m_controller)
        return;
    m_controller->allCharacterArrayController().objectDidChange(nullptr);
    m_controller->sceneCharacterArrayController().objectDidChange(nullptr);
}

// --- columns and sorting

void ZNCharacterEditorViewController::buildColumnMenus()
{
    // Read once for both tables, since their columns share a single stored dictionary.
    const QVariantMap stored = m_defaults.dictionaryForKey(kZNCharacterEditorVisibleColumnsKey);
    auto build = [&](QMenu*& menu, QTableView* table, const std::vector<ZNCharacterColumnInfo>& columns, bool scene) {
        // bind runs again for every new controller, so the menu of the previous round is deleted
        // first; on the first round the pointer is null and delete does nothing.
        delete menu;
        menu = new QMenu(tr("Select Columns"), table);
        for (int c = 0; c < int(columns.size()); ++c) {
            const ZNCharacterColumnInfo& info = columns[std::size_t(c)];
            // A column without a title gets no menu entry, and its visibility is not touched.
            // setColumnVisible refuses such columns too.
            if (!*info.title)
                continue;
            const bool visible = znCharacterColumnVisible(stored, info);
            table->setColumnHidden(c, !visible);
            QAction* item = menu->addAction(QCoreApplication::translate("ZNCharacterEditor", info.title));
            // The identifier serves as object name so that setColumnVisible can find the action
            // that belongs to a column.
            item->setObjectName(QLatin1String(info.identifier));
            item->setCheckable(true);
            item->setChecked(visible);
            // The triggered signal comes from the user's choice and not from setChecked, so the
            // setChecked call in setColumnVisible does not lead back here. The column index and
            // table flag are captured by value because they are gone when the menu is used.
            connect(item, &QAction::triggered, this, [this, c, scene](bool on) {
                if (scene)
                    setSceneCharacterColumnVisible(c, on);
                else
                    setAllCharacterColumnVisible(c, on);
            });
        }
    };
    build(m_allColumnMenu, m_allTable, znAllCharacterColumns(), false);
    build(m_sceneColumnMenu, m_sceneTable, znSceneCharacterColumns(), true);
}

// Calls for a column that exists and has a title need bind to have run, because the column menus
// are built there and setColumnVisible goes through their actions.
void ZNCharacterEditorViewController::setAllCharacterColumnVisible(int column, bool visible)
{
    setColumnVisible(znAllCharacterColumns(), m_allTable, m_allColumnMenu, column, visible);
}

void ZNCharacterEditorViewController::setSceneCharacterColumnVisible(int column, bool visible)
{
    setColumnVisible(znSceneCharacterColumns(), m_sceneTable, m_sceneColumnMenu, column, visible);
}

// Both tables keep their shown columns under one key, by column identifier.
void ZNCharacterEditorViewController::setColumnVisible(const std::vector<ZNCharacterColumnInfo>& columns,
                                                       QTableView* table, QMenu* menu, int column, bool visible)
{
    if (column < 0 || column >= int(columns.size()) || !*columns[std::size_t(column)].title)
        return;
    const QLatin1String identifier(columns[std::size_t(column)].identifier);
    // The whole dictionary is read, one entry changed and the whole written back, which preserves
    // the entries of the other columns and of the other table.
    QVariantMap stored = m_defaults.dictionaryForKey(kZNCharacterEditorVisibleColumnsKey);
    stored.insert(identifier, visible);
    m_defaults.setObject(kZNCharacterEditorVisibleColumnsKey, stored);
    m_defaults.sync();
    table->setColumnHidden(column, !visible);
    // Keeps the tick in the menu right when the change did not come from the menu itself.
    for (QAction* a : menu->actions())
        if (a->objectName() == identifier)
            a->setChecked(visible);
}

// Applies the sort in m_allSortColumn and m_allSortAscending in three places: the rows of the
// table, the indicator in its header, and the descriptors the project uses for its character
// filter.
void ZNCharacterEditorViewController::applyAllSort()
{
    if (!m_controller)
        return;
    ZNObjectArrayController& all = m_controller->allCharacterArrayController();
    std::vector<SortDescriptor> sorts;
    QHeaderView* header = m_allTable->horizontalHeader();
    if (m_allSortColumn < 0) {
        all.setSort(znSortByNumber(QStringLiteral("order")));
        sorts.push_back({QStringLiteral("order"), true, {}});
        header->setSortIndicatorShown(false);
    } else {
        const auto column = ZNAllCharacterColumn(m_allSortColumn);
        const bool ascending = m_allSortAscending;
        // Column, direction and fallback are copied into the comparison, so later clicks do not
        // alter a sort already installed; applyAllSort must run again. Take counts 5, 12, 5 for
        // characters stored as 1, 2, 3: ascending gives 1, 3, 2 and descending gives 2, 1, 3, with
        // the two equal ones in stored order both times.
        all.setSort([column, ascending, byOrder = znSortByNumber(QStringLiteral("order"))](const ManagedObject* a,
                                                                                           const ManagedObject* b) {
            const QVariant x = znAllCharacterSortValue(static_cast<const ZNCharacter*>(a), column);
            const QVariant y = znAllCharacterSortValue(static_cast<const ZNCharacter*>(b), column);
            int order = 0;
            // The type of the first value decides for both, as they come from the same column.
            // Numbers must not be compared as text, where 12 would come before 5.
            if (x.typeId() == QMetaType::Double)
                order = x.toDouble() < y.toDouble() ? -1 : (y.toDouble() < x.toDouble() ? 1 : 0);
            else
                order = QString::localeAwareCompare(x.toString(), y.toString());
            if (order == 0) // equal values keep the stored order, whichever way the column sorts
                return byOrder(a, b);
            return ascending ? order < 0 : order > 0;
        });
        // The model sorts only by what it stores; counts leave the filter lists in the stored order.
        const QString key = znAllCharacterSortKey(column);
        // An empty key means the column has no stored attribute to sort by, as with counts.
        if (key.isEmpty())
            sorts.push_back({QStringLiteral("order"), true, {}});
        else
            sorts.push_back({key, ascending, [](const QVariant& x, const QVariant& y) {
                                 return QString::localeAwareCompare(x.toString().toLower(), y.toString().toLower());
                             }});
        header->setSortIndicatorShown(true);
        header->setSortIndicator(m_allSortColumn, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
    all.rearrangeObjects();
    if (ZNProject* p = project())
        p->setCharacterFilterSortDescriptors(sorts);
    // Comes last, so that observers find the rows and the project's descriptors already in the new
    // order.
    post(kZNCharacterOrderChnageNotification);
}

// Steps through the sort states of the upper table. Three clicks on one header give ascending,
// descending, then column -1. With one column descending, a click on another also gives -1, and
// only the next click sorts by that other column.
void ZNCharacterEditorViewController::allHeaderClicked(int column)
{
    if (!znAllCharacterColumnSorts(ZNAllCharacterColumn(column)))
        return;
    // Tested before the comparison of columns, because leaving a descending sort does not depend
    // on which header was clicked.
    if (m_allSortColumn >= 0 && !m_allSortAscending) {
        // m_allSortAscending stays false here. That has no effect while the column is -1, and the
        // next sorting click sets it to true again.
        m_allSortColumn = -1;
    } else if (m_allSortColumn == column) {
        m_allSortAscending = false;
    } else {
        m_allSortColumn = column;
        m_allSortAscending = true;
    }
    applyAllSort();
}

void ZNCharacterEditorViewController::nameHeaderClicked()
{
    allHeaderClicked(int(ZNAllCharacterColumn::Name));
}

// Steps through ascending, descending and stored order, but keeps its state in UserDefaults, so
// the choice outlasts this pane. The direction key counts only while sorting by name is on.
void ZNCharacterEditorViewController::sceneNameHeaderClicked()
{
    const bool byName = m_defaults.boolForKey(kZNSceneCharOrderByNameKey);
    const bool ascending = m_defaults.boolForKey(kZNSceneCharOrderByNameAscendingKey);
    if (!byName) {
        m_defaults.setBool(kZNSceneCharOrderByNameKey, true);
        // The direction is still false after a full round, so it has to be reset for the round to
        // start with ascending.
        m_defaults.setBool(kZNSceneCharOrderByNameAscendingKey, true);
        m_defaults.sync();
    } else if (ascending) {
        m_defaults.setBool(kZNSceneCharOrderByNameAscendingKey, false);
        m_defaults.sync();
    } else {
        m_defaults.setBool(kZNSceneCharOrderByNameKey, false);
    }
    // Reads back the keys just written, so it has to follow them. The controller then reloads the
    // scene's characters.
    applySceneSort();
    if (m_controller)
        m_controller->reloadCurrentSceneCharacters();
}

// Installs the order described by the two defaults keys and sets the header arrow to match. It
// does not notice later changes of the keys; whoever writes them has to call it again.
void ZNCharacterEditorViewController::applySceneSort()
{
    if (!m_controller)
        return;
    ZNObjectArrayController& scene = m_controller->sceneCharacterArrayController();
    QHeaderView* header = m_sceneTable->horizontalHeader();
    if (m_defaults.boolForKey(kZNSceneCharOrderByNameKey)) {
        const bool ascending = m_defaults.boolForKey(kZNSceneCharOrderByNameAscendingKey);
        scene.setSort([ascending](const ManagedObject* a, const ManagedObject* b) {
            // Names are lowered before comparing, so case does not separate them. An option
            // without a character, or a character without a name, sorts as an empty name.
            auto name = [](const ManagedObject* o) {
                const ZNCharacter* c = static_cast<const ZNSceneCharacterOption*>(o)->character();
                return c ? c->name().value_or(QString()).toLower() : QString();
            };
            const int order = QString::localeAwareCompare(name(a), name(b));
            return ascending ? order < 0 : order > 0;
        });
        header->setSortIndicatorShown(true);
        header->setSortIndicator(int(ZNSceneCharacterColumn::Name),
                                 ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    } else {
        scene.setSort(znSortByNumber(QStringLiteral("order")));
        header->setSortIndicatorShown(false);
    }
    scene.rearrangeObjects();
}

// --- counts

void ZNCharacterEditorViewController::updateLetterCountsFor(ZNCharacter* character)
{
    if (character) {
        character->refreshNumberOfScriptLinesInfo();
        if (m_controller)
            m_controller->allCharacterArrayController().objectDidChange(character);
        return;
    }
    for (ZNCharacter* c : arrangedCharacters())
        c->refreshNumberOfScriptLinesInfo();
    refreshTables();
}

void ZNCharacterEditorViewController::syncUserDefaults()
{
    // Compares the setting with the mode last used and returns if they agree. If the member is
    // false and the user switches the setting on, the counts are refreshed and the member becomes
    // true, so a second signal with the same value costs nothing.
    const bool perLine = m_defaults.boolForKey(kZNUnitLinePerScriptLineKey);
    if (perLine == m_lineCountPerScriptLine)
        return;
    updateLetterCountsFor(nullptr);
    m_lineCountPerScriptLine = perLine;
}

} // namespace zn
