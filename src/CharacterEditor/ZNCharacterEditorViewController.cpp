#include "CharacterEditor/ZNCharacterEditorViewController.h"

#include "Document/Document.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLineNotifications.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Platform/AlertService.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/ZNUndoStep.h"
#include "Platform/UserDefaults.h"
#include "ScriptEditor/ScriptEditorLog.h"
#include "ScriptEditor/ZNObjectArrayController.h"
#include "ScriptEditor/ZNScriptEditController.h"
#include "ScriptEditor/ZNScriptEditNotifications.h"
#include "ScriptEditor/ZNScriptEditingExtension.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QCoreApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSplitter>
#include <QCoreApplication>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace zn {

namespace {

constexpr int kPaneMinimum = 100;

ZNCharacter* characterOfRow(const ZNObjectArrayController& list, int row, bool sceneList)
{
    if (row < 0 || row >= int(list.arrangedObjects().size()))
        return nullptr;
    ManagedObject* o = list.arrangedObjects()[std::size_t(row)];
    if (sceneList) {
        auto* option = dynamic_cast<ZNSceneCharacterOption*>(o);
        return option ? option->character() : nullptr;
    }
    return dynamic_cast<ZNCharacter*>(o);
}

QString nameOf(const ZNCharacter* c)
{
    return c ? c->name().value_or(QString()) : QString();
}

QStringList namesOf(const std::vector<ZNCharacter*>& characters)
{
    QStringList names;
    for (const ZNCharacter* c : characters)
        names.append(nameOf(c));
    return names;
}

QTableView* makeTable(const QString& name, QWidget* parent)
{
    auto* table = new QTableView(parent);
    table->setObjectName(name);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    table->setDragDropMode(QAbstractItemView::NoDragDrop);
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

ZNCharacterEditorViewController::ZNCharacterEditorViewController(UserDefaults& defaults, QObject* parent)
    : ZNViewController(parent), m_defaults(defaults)
{
    setObjectName(QStringLiteral("ZNCharacterEditorViewController"));
    m_defaults.registerDefaults({
        {kZNFilteringChangesShowLinesKey, true},
        {kZNCharFilterBySelectionKey, true},
        {kZNSceneCharOrderByNameKey, true},
        {kZNSceneCharOrderByNameAscendingKey, true},
        {kZNUnitLinePerScriptLineKey, false},
    });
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
    unbind();
}

void ZNCharacterEditorViewController::registerPane()
{
    ZNPaneRegistry::registerPane(QStringLiteral("ZNCharacterEditorViewController"),
                                 [] { return new ZNCharacterEditorViewController(UserDefaults::standard()); });
}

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

void ZNCharacterEditorViewController::post(const char* name) const
{
    if (Document* doc = document())
        NotificationCenter::defaultCenter().post(QString::fromLatin1(name), doc->notificationObject());
}

void ZNCharacterEditorViewController::ask(const QString& message, const QString& informative,
                                          const QStringList& buttons, std::function<void()> onFirst)
{
    AlertRequest request;
    request.title = message;
    request.message = informative;
    request.buttons = buttons;
    QPointer<ZNCharacterEditorViewController> self(this);
    AlertService::instance().ask(request, sheetWindow(), [self, onFirst = std::move(onFirst)](AlertResponse response) {
        if (self && response.button == 0 && onFirst)
            onFirst();
    });
}

void ZNCharacterEditorViewController::removeAskingIfSpoken(const ZNCharacter* character, bool hasLines, bool inScene,
                                                           std::function<void()> remove)
{
    if (!hasLines) {
        remove();
        return;
    }
    const QString message = inScene ? tr("Character %1 has spoken lines in this scene.")
                                    : tr("Character %1 has spoken lines in this project.");
    ask(message.arg(nameOf(character)),
        tr("Removing the character will remove those lines as well, do you really want to do this?"),
        {tr("Remove"), tr("Cancel")}, std::move(remove));
}

// --- set-up

QWidget* ZNCharacterEditorViewController::loadView()
{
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
    m_split->setStretchFactor(0, 1);
    m_split->setStretchFactor(1, 0);

    connect(add, &QPushButton::clicked, this, &ZNCharacterEditorViewController::showAddCharacterPopover);
    connect(remove, &QPushButton::clicked, this, &ZNCharacterEditorViewController::removeSelectedCharacter);
    connect(addAll, &QPushButton::clicked, this, &ZNCharacterEditorViewController::addAllCharactersToCurrentScene);
    connect(removeFromScene, &QPushButton::clicked, this,
            &ZNCharacterEditorViewController::removeSelectedCharacterFromScene);
    connect(m_filterButton, &QPushButton::clicked, this, &ZNCharacterEditorViewController::showCharacterFilter);
    return m_split;
}

void ZNCharacterEditorViewController::viewDidLoad()
{
    buildPopupMenu();
    connect(m_allSearch, &QLineEdit::textChanged, this, [this](const QString& search) {
        if (!m_controller)
            return;
        m_controller->allCharacterArrayController().setFilter([search](const ManagedObject* o) {
            return znCharacterNameMatches(static_cast<const ZNCharacter*>(o)->name().value_or(QString()), search);
        });
        m_controller->allCharacterArrayController().rearrangeObjects();
    });
    connect(m_sceneSearch, &QLineEdit::textChanged, this, [this](const QString& search) {
        if (!m_controller)
            return;
        m_controller->sceneCharacterArrayController().setFilter([search](const ManagedObject* o) {
            const ZNCharacter* c = static_cast<const ZNSceneCharacterOption*>(o)->character();
            return znCharacterNameMatches(c ? c->name().value_or(QString()) : QString(), search);
        });
        m_controller->sceneCharacterArrayController().rearrangeObjects();
    });
    connect(m_quickFilter, &QComboBox::activated, this, [this](int index) {
        auto* c = dynamic_cast<ZNCharacter*>(m_quickFilter->itemData(index).value<ManagedObject*>());
        if (c)
            filterWithSelectedCharacters({c});
        else
            clearCharacterFilter();
    });
    for (QTableView* table : {m_allTable, m_sceneTable}) {
        connect(table, &QWidget::customContextMenuRequested, this, [this, table](const QPoint& p) {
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
    connect(m_sceneTable->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (column == int(ZNSceneCharacterColumn::Name))
            sceneNameHeaderClicked();
    });
    connect(m_allTable, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.column() != int(ZNAllCharacterColumn::Colour) || !m_controller)
            return;
        ZNCharacter* c = characterOfRow(m_controller->allCharacterArrayController(), index.row(), false);
        if (!c)
            return;
        const QColor colour = QColorDialog::getColor(c->color(), m_allTable, tr("Character Colour"));
        if (colour.isValid())
            colourDidChange(c, colour);
    });
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == kZNUnitLinePerScriptLineKey)
            syncUserDefaults();
    });
    if (m_controller)
        bind();
}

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
    if (controller == m_controller)
        return;
    unbind();
    m_controller = controller;
    if (m_controller && isViewLoaded())
        bind();
}

void ZNCharacterEditorViewController::bind()
{
    ZNScriptEditController& c = *m_controller;
    ZNObjectArrayController& all = c.allCharacterArrayController();
    ZNObjectArrayController& scene = c.sceneCharacterArrayController();
    all.setColumns(m_allColumns.get());
    scene.setColumns(m_sceneColumns.get());
    all.rearrangeObjects();
    scene.rearrangeObjects();
    m_allTable->setModel(&all);
    m_allTable->setSelectionModel(&all.selection());
    m_sceneTable->setModel(&scene);
    m_sceneTable->setSelectionModel(&scene.selection());
    m_allTable->horizontalHeader()->setSectionResizeMode(int(ZNAllCharacterColumn::Name), QHeaderView::Interactive);
    m_allTable->setColumnWidth(int(ZNAllCharacterColumn::Show), 44);
    m_allTable->setColumnWidth(int(ZNAllCharacterColumn::Colour), 28);
    m_allTable->setColumnWidth(int(ZNAllCharacterColumn::Name), 140);
    m_sceneTable->setColumnWidth(int(ZNSceneCharacterColumn::Show), 44);
    m_sceneTable->setColumnWidth(int(ZNSceneCharacterColumn::Pin), 36);
    m_sceneTable->setColumnWidth(int(ZNSceneCharacterColumn::Name), 140);
    buildColumnMenus();
    applySceneSort();
    m_lineCountPerScriptLine = m_defaults.boolForKey(kZNUnitLinePerScriptLineKey);

    m_connections.push_back(connect(&c, &ZNScriptEditController::currentSceneChanged, this,
                                    [this] { m_sceneLabel->setText(sceneCharacterLabelTitle()); }));
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const void* sender = c.document().notificationObject();
    auto observe = [&](const char* name, std::function<void(const Notification&)> fn) {
        m_observers.emplace_back(center.addObserver(QString::fromLatin1(name), sender, std::move(fn), this));
    };
    observe(kZNCharacterOrderChnageNotification, [this](const Notification&) { characterListDidChange(); });
    observe(kZNRefreshUserInterfaceNotification, [this](const Notification&) { characterListDidChange(); });
    observe(kZNCharacterFilterChangeNotification, [this](const Notification&) {
        characterFilterDidUpdate();
        post(kZNVideoOverlayShouldForceReloadNotification);
    });
    auto countsOf = [this](const Notification& n) {
        if (!m_controller)
            return;
        ManagedObject* o = nullptr;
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
    observe(kZNDefaultLanguageDidChangeNotification, [this](const Notification&) { updateLetterCountsFor(nullptr); });
    observe(kZNCharacterColourChnageNotification, [this](const Notification&) { refreshTables(); });
    if (ZNProject* p = project()) {
        p->initializeFilteredCharacters();
        m_filterOn = p->isCharacterFilteringActive();
        QStringList names;
        if (p->filteredCharacters())
            for (ZNCharacter* f : *p->filteredCharacters())
                names.append(f->refinedName());
        setFilterTitle(m_filterOn ? names : QStringList());
    }
    QTimer::singleShot(0, this, [this] { updateQuickFilterCharacterList(); });
    m_sceneLabel->setText(sceneCharacterLabelTitle());
}

void ZNCharacterEditorViewController::unbind()
{
    m_observers.clear();
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    closeFilterPopover();
    if (m_controller) {
        if (m_controller->allCharacterArrayController().columns() == m_allColumns.get())
            m_controller->allCharacterArrayController().setColumns(nullptr);
        if (m_controller->sceneCharacterArrayController().columns() == m_sceneColumns.get())
            m_controller->sceneCharacterArrayController().setColumns(nullptr);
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
    unbind();
    m_controller = nullptr;
}

bool ZNCharacterEditorViewController::canDropCharacters() const
{
    return m_controller && !m_controller->selectedObjects().empty() && m_controller->currentScene();
}

QString ZNCharacterEditorViewController::sceneCharacterLabelTitle() const
{
    return canDropCharacters() ? tr("Scene Characters") : tr("No Scene Selected");
}

std::vector<ZNCharacter*> ZNCharacterEditorViewController::arrangedCharacters() const
{
    std::vector<ZNCharacter*> out;
    if (m_controller)
        for (ManagedObject* o : m_controller->allCharacterArrayController().arrangedObjects())
            if (auto* c = dynamic_cast<ZNCharacter*>(o))
                out.push_back(c);
    return out;
}

std::vector<ZNCharacter*> ZNCharacterEditorViewController::allCharacters() const
{
    std::vector<ZNCharacter*> out;
    if (m_controller && m_controller->context())
        for (ZNCharacter* c : m_controller->context()->fetch<ZNCharacter>())
            if (!c->isDeleted())
                out.push_back(c);
    return out;
}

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
    const QVariantMap stored = m_defaults.dictionaryForKey(kZNCharacterEditorVisibleColumnsKey);
    auto build = [&](QMenu*& menu, QTableView* table, const std::vector<ZNCharacterColumnInfo>& columns, bool scene) {
        delete menu;
        menu = new QMenu(tr("Select Columns"), table);
        for (int c = 0; c < int(columns.size()); ++c) {
            const ZNCharacterColumnInfo& info = columns[std::size_t(c)];
            if (!*info.title)
                continue;
            const bool visible = znCharacterColumnVisible(stored, info);
            table->setColumnHidden(c, !visible);
            QAction* item = menu->addAction(QCoreApplication::translate("ZNCharacterEditor", info.title));
            item->setObjectName(QLatin1String(info.identifier));
            item->setCheckable(true);
            item->setChecked(visible);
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
    QVariantMap stored = m_defaults.dictionaryForKey(kZNCharacterEditorVisibleColumnsKey);
    stored.insert(identifier, visible);
    m_defaults.setObject(kZNCharacterEditorVisibleColumnsKey, stored);
    m_defaults.sync();
    table->setColumnHidden(column, !visible);
    for (QAction* a : menu->actions())
        if (a->objectName() == identifier)
            a->setChecked(visible);
}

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
        all.setSort([column, ascending, byOrder = znSortByNumber(QStringLiteral("order"))](const ManagedObject* a,
                                                                                           const ManagedObject* b) {
            const QVariant x = znAllCharacterSortValue(static_cast<const ZNCharacter*>(a), column);
            const QVariant y = znAllCharacterSortValue(static_cast<const ZNCharacter*>(b), column);
            int order = 0;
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
    post(kZNCharacterOrderChnageNotification);
}

void ZNCharacterEditorViewController::allHeaderClicked(int column)
{
    if (!znAllCharacterColumnSorts(ZNAllCharacterColumn(column)))
        return;
    if (m_allSortColumn >= 0 && !m_allSortAscending) {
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

void ZNCharacterEditorViewController::sceneNameHeaderClicked()
{
    const bool byName = m_defaults.boolForKey(kZNSceneCharOrderByNameKey);
    const bool ascending = m_defaults.boolForKey(kZNSceneCharOrderByNameAscendingKey);
    if (!byName) {
        m_defaults.setBool(kZNSceneCharOrderByNameKey, true);
        m_defaults.setBool(kZNSceneCharOrderByNameAscendingKey, true);
        m_defaults.sync();
    } else if (ascending) {
        m_defaults.setBool(kZNSceneCharOrderByNameAscendingKey, false);
        m_defaults.sync();
    } else {
        m_defaults.setBool(kZNSceneCharOrderByNameKey, false);
    }
    applySceneSort();
    if (m_controller)
        m_controller->reloadCurrentSceneCharacters();
}

void ZNCharacterEditorViewController::applySceneSort()
{
    if (!m_controller)
        return;
    ZNObjectArrayController& scene = m_controller->sceneCharacterArrayController();
    QHeaderView* header = m_sceneTable->horizontalHeader();
    if (m_defaults.boolForKey(kZNSceneCharOrderByNameKey)) {
        const bool ascending = m_defaults.boolForKey(kZNSceneCharOrderByNameAscendingKey);
        scene.setSort([ascending](const ManagedObject* a, const ManagedObject* b) {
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

// --- adding, renaming, deleting

void ZNCharacterEditorViewController::showAddCharacterPopover()
{
    if (!m_controller)
        return;
    if (!m_addPopover) {
        m_addPopover = new QWidget(m_allTable, Qt::Popup);
        m_addPopover->setObjectName(QStringLiteral("addNewCharacterPopover"));
        auto* form = new QFormLayout(m_addPopover);
        m_addName = new QLineEdit(m_addPopover);
        m_addName->setObjectName(QStringLiteral("addCharacterNameField"));
        m_addActor = new QLineEdit(m_addPopover);
        m_addTalent = new QLineEdit(m_addPopover);
        m_addDesc = new QLineEdit(m_addPopover);
        m_addMisc = new QLineEdit(m_addPopover);
        m_addToScene = new QCheckBox(tr("Add to the current scene"), m_addPopover);
        m_addToScene->setObjectName(QStringLiteral("addToSceneCheckbox"));
        form->addRow(tr("Name:"), m_addName);
        form->addRow(tr("Actor:"), m_addActor);
        form->addRow(tr("Talent:"), m_addTalent);
        form->addRow(tr("Description:"), m_addDesc);
        form->addRow(tr("Misc.:"), m_addMisc);
        form->addRow(QString(), m_addToScene);
        auto* buttons = new QHBoxLayout;
        auto* cancel = new QPushButton(tr("Cancel"), m_addPopover);
        m_addButton = new QPushButton(tr("Add"), m_addPopover);
        m_addButton->setObjectName(QStringLiteral("addCharacterConfirmButton"));
        m_addButton->setDefault(true);
        buttons->addStretch(1);
        buttons->addWidget(cancel);
        buttons->addWidget(m_addButton);
        form->addRow(buttons);
        connect(m_addName, &QLineEdit::textChanged, this,
                [this](const QString& name) { m_addButton->setEnabled(!name.trimmed().isEmpty()); });
        connect(m_addName, &QLineEdit::returnPressed, this, [this] {
            if (m_addButton->isEnabled())
                addCharacterFromPopover();
        });
        connect(cancel, &QPushButton::clicked, m_addPopover, &QWidget::hide);
        connect(m_addButton, &QPushButton::clicked, this, &ZNCharacterEditorViewController::addCharacterFromPopover);
    }
    m_addName->setText(ZNCharacter::findValidNameWithPrefix(QStringLiteral("No Name"), m_controller->context()));
    QRandomGenerator* random = QRandomGenerator::global();
    const double r = double(random->bounded(1000)) / 2000.0;
    const double g = double(random->bounded(1000)) / 2000.0;
    const double b = double(random->bounded(1000)) / 2000.0;
    m_addingColour = QColor::fromRgbF(float(r), float(g), float(b), 1.0f);
    for (QLineEdit* field : {m_addActor, m_addTalent, m_addDesc, m_addMisc})
        field->clear();
    m_addPopover->adjustSize();
    m_addPopover->move(m_allTable->mapToGlobal(QPoint(m_allTable->width() - m_addPopover->width(), 0)));
    m_addPopover->show();
    m_addName->setFocus();
    m_addName->selectAll();
}

void ZNCharacterEditorViewController::addCharacterFromPopover()
{
    if (!m_controller || !m_addPopover)
        return;
    const QString name = m_addName->text().trimmed();
    qCDebug(lcScriptEditor) << "name =" << name << ",colour =" << m_addingColour;
    m_addPopover->hide();
    ZNCharacter* c = m_controller->addNewCharacterWithName(name);
    if (!c)
        return;
    auto optional = [](const QLineEdit* field) {
        return field->text().isEmpty() ? std::nullopt : std::optional<QString>(field->text());
    };
    c->setColor(m_addingColour);
    c->setActorName(optional(m_addActor));
    c->setCharacterDesc(optional(m_addDesc));
    c->setTalent(optional(m_addTalent));
    c->setMiscInfo(optional(m_addMisc));
    if (m_addToScene->isChecked() && canDropCharacters())
        m_controller->addCharactersToCurrentScene({c}, m_controller->sceneCharacterArrayController().rowCount());
    refreshTables();
    updateQuickFilterCharacterList();
}

void ZNCharacterEditorViewController::renameCharacter(ZNCharacter* character, const QString& name)
{
    if (!character || character->isDeleted())
        return;
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed == character->name().value_or(QString()))
        return;
    character->setName(trimmed);
    character->refreshNumberOfScriptLinesInfo();
    // Both tables show the name: the scene's through its entries, which did not change.
    refreshTables();
    notifyCharacterNameChanges();
}

void ZNCharacterEditorViewController::notifyCharacterNameChanges()
{
    updateQuickFilterCharacterList();
    if (ZNProject* p = project(); p && p->isCharacterFilteringActive()) {
        std::vector<ZNCharacter*> filtered;
        for (ZNCharacter* c : p->sortedCharacters())
            if (c->isFiltered().value_or(false))
                filtered.push_back(c);
        filterWithSelectedCharacters(filtered, true);
    }
}

void ZNCharacterEditorViewController::colourDidChange(ZNCharacter* character, const QColor& colour)
{
    if (!character || !m_controller)
        return;
    character->setColor(colour);
    m_controller->characterColourDidChange(character);
    character->colorPropertyDidChange();
    refreshTables();
}

void ZNCharacterEditorViewController::removeSelectedCharacter()
{
    if (!m_controller)
        return;
    auto* c = dynamic_cast<ZNCharacter*>(m_controller->allCharacterArrayController().selectedObject());
    if (!c)
        return;
    QPointer<ZNScriptEditController> controller(m_controller);
    auto remove = [controller] {
        if (controller)
            controller->removeSelectedCharacter();
    };
    removeAskingIfSpoken(c, project() && project()->containsLinesOfCharacter(c), false, remove);
}

void ZNCharacterEditorViewController::removeSelectedCharacterFromScene()
{
    if (!m_controller)
        return;
    auto* option =
        dynamic_cast<ZNSceneCharacterOption*>(m_controller->sceneCharacterArrayController().selectedObject());
    if (!option)
        return;
    QPointer<ZNScriptEditController> controller(m_controller);
    auto remove = [controller] {
        if (controller)
            controller->removeSelectedSceneCharacter();
    };
    ZNScene* scene = option->scene();
    removeAskingIfSpoken(option->character(), scene && scene->containsLinesOfCharacter(option->character()), true,
                         remove);
}

void ZNCharacterEditorViewController::deleteCharacter(ZNCharacter* character)
{
    if (!character || !m_controller)
        return;
    QPointer<ZNCharacterEditorViewController> self(this);
    auto remove = [self, character] {
        if (!self || !self->m_controller || character->isDeleted())
            return;
        self->m_controller->removeCharacter(character);
        self->post(kZNCharacterOrderChnageNotification);
    };
    removeAskingIfSpoken(character, project() && project()->containsLinesOfCharacter(character), false, remove);
}

void ZNCharacterEditorViewController::deleteCharacters(const std::vector<ZNCharacter*>& characters)
{
    if (characters.empty() || !m_controller)
        return;
    if (characters.size() == 1) {
        deleteCharacter(characters.front());
        return;
    }
    QPointer<ZNCharacterEditorViewController> self(this);
    auto remove = [self, characters] {
        if (!self || !self->m_controller)
            return;
        self->m_controller->removeCharacters(characters);
        self->post(kZNCharacterOrderChnageNotification);
    };
    const bool anyLines = std::any_of(characters.begin(), characters.end(), [this](const ZNCharacter* c) {
        return project() && project()->containsLinesOfCharacter(c);
    });
    if (anyLines)
        ask(tr("Removing character(s)"),
            tr("Removing '%1' will remove some lines as well, do you really want to do this?")
                .arg(namesOf(characters).join(QStringLiteral(", "))),
            {tr("Remove"), tr("Cancel")}, remove);
    else
        remove();
}

void ZNCharacterEditorViewController::deleteSceneCharacterOption(ZNSceneCharacterOption* option)
{
    if (!option || !m_controller)
        return;
    QPointer<ZNScriptEditController> controller(m_controller);
    auto remove = [controller, option] {
        if (controller && !option->isDeleted())
            controller->removeSceneCharacterOption(option);
    };
    ZNScene* scene = option->scene();
    removeAskingIfSpoken(option->character(), scene && scene->containsLinesOfCharacter(option->character()), true,
                         remove);
}

void ZNCharacterEditorViewController::addAllCharactersToCurrentScene()
{
    if (!m_controller || !m_controller->currentScene())
        return;
    ZNScene* scene = m_controller->currentScene();
    m_controller->addCharactersToScene(arrangedCharacters(), scene, int(scene->characterOption().size()) + 1);
    m_controller->reloadCurrentSceneCharacters();
}

void ZNCharacterEditorViewController::removeUnusedSceneCharacters()
{
    if (m_controller && m_controller->currentScene())
        m_controller->removeUnusedSceneCharactersFromScene(m_controller->currentScene());
}

// --- split and merge

bool ZNCharacterEditorViewController::combinedCharactersExist() const
{
    for (ZNCharacter* c : allCharacters())
        if (znIsCombinedCharacterName(nameOf(c)))
            return true;
    return false;
}

void ZNCharacterEditorViewController::splitCombinedCharacter(ZNCharacter* combined, const QStringList& names)
{
    if (!m_controller || !m_controller->splitCombinedCharacter(combined, names))
        return;
    post(kZNRefreshUserInterfaceNotification);
    notifyCharacterNameChanges();
}

void ZNCharacterEditorViewController::splitClickedCharacter()
{
    ZNCharacter* c = clickedCharacter();
    const QStringList parts = c ? znSplitCharacterNames(nameOf(c)) : QStringList();
    if (parts.size() < 2) {
        AlertRequest request;
        request.title = tr("Cannot split characters");
        request.message = tr("Selected character doesn't seem to be a combined character.");
        request.buttons = {tr("Close")};
        AlertService::instance().ask(request, sheetWindow(), [](AlertResponse) {});
        return;
    }
    qCDebug(lcScriptEditor) << nameOf(c) << "->" << parts;
    QPointer<ZNCharacterEditorViewController> self(this);
    ask(tr("Split characters"),
        tr("Do you really want to split combined character '%1' into %2 characters '%3'?")
            .arg(nameOf(c))
            .arg(parts.size())
            .arg(parts.join(QStringLiteral(", "))),
        {tr("Split"), tr("Cancel")}, [self, c, parts] {
            if (self && !c->isDeleted())
                self->splitCombinedCharacter(c, parts);
        });
}

void ZNCharacterEditorViewController::splitAllCombinedCharacters()
{
    QPointer<ZNCharacterEditorViewController> self(this);
    ask(tr("Split characters"),
        tr("Do you really want to split all possible combined character into multiple characters?"),
        {tr("Split all"), tr("Cancel")}, [self] {
            if (!self)
                return;
            for (ZNCharacter* c : self->allCharacters()) {
                const QStringList parts = znSplitCharacterNames(nameOf(c));
                if (parts.size() >= 2 && !c->isDeleted())
                    self->splitCombinedCharacter(c, parts);
            }
        });
}

void ZNCharacterEditorViewController::mergeCharactersIntoClicked()
{
    if (!m_controller || m_menuTable != m_allTable)
        return;
    ZNCharacter* target = characterOfRow(m_controller->allCharacterArrayController(), m_menuRow, false);
    if (!target)
        return;
    std::vector<ZNCharacter*> sources;
    for (const QModelIndex& index : m_controller->allCharacterArrayController().selection().selectedRows())
        if (ZNCharacter* c = characterOfRow(m_controller->allCharacterArrayController(), index.row(), false);
            c && c != target)
            sources.push_back(c);
    if (sources.empty())
        return;
    QPointer<ZNCharacterEditorViewController> self(this);
    ask(tr("Merging Characters"),
        tr("Do you really want to merge '%1' into '%2'?")
            .arg(namesOf(sources).join(QStringLiteral(", ")), nameOf(target)),
        {tr("Merge"), tr("Cancel")}, [self, sources, target] {
            if (!self || !self->m_controller)
                return;
            bool all = true;
            for (ZNCharacter* source : sources)
                all = self->m_controller->mergeCharacterInto(source, target) && all;
            if (!all)
                return;
            self->m_controller->allCharacterArrayController().rearrangeObjects();
            self->m_controller->allCharacterArrayController().selectRowContainingObject(target);
            self->post(kZNCharacterOrderChnageNotification);
        });
}

// --- filter

void ZNCharacterEditorViewController::setFilterTitle(const QStringList& names)
{
    if (m_filterButton)
        m_filterButton->setText(names.isEmpty() ? tr("All") : names.join(QStringLiteral(", ")));
}

void ZNCharacterEditorViewController::filterWithSelectedCharacters(const std::vector<ZNCharacter*>& characters,
                                                                   bool forNameChange)
{
    ZNProject* p = project();
    if (!p)
        return;
    const bool flags = m_defaults.boolForKey(kZNFilteringChangesShowLinesKey) && !forNameChange;
    const std::vector<ZNCharacter*> sorted = p->sortedCharacters();
    if (characters.empty()) {
        p->setIndexesOfFilteredCharacters(std::nullopt);
        setFilterTitle({});
        if (flags)
            setShow(sorted, true);
        return;
    }
    std::set<qsizetype> positions;
    QStringList names;
    std::vector<ZNCharacter*> shown;
    std::vector<ZNCharacter*> hidden;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const bool chosen = std::find(characters.begin(), characters.end(), sorted[i]) != characters.end();
        if (chosen) {
            positions.insert(qsizetype(i));
            names.append(sorted[i]->refinedName());
        }
        (chosen ? shown : hidden).push_back(sorted[i]);
    }
    if (flags) {
        setShow(shown, true);
        setShow(hidden, false);
    }
    p->setIndexesOfFilteredCharacters(positions);
    setFilterTitle(names);
}

void ZNCharacterEditorViewController::clearCharacterFilter()
{
    ZNProject* p = project();
    if (!p)
        return;
    p->setIndexesOfFilteredCharacters(std::nullopt);
    setFilterTitle({});
    if (m_defaults.boolForKey(kZNFilteringChangesShowLinesKey))
        setShow(arrangedCharacters(), true);
    closeFilterPopover();
    if (m_quickFilter)
        m_quickFilter->setCurrentIndex(0);
}

void ZNCharacterEditorViewController::showCharacterFilter()
{
    if (!m_controller)
        return;
    // The whole list, whatever the search field holds.
    if (m_allSearch)
        m_allSearch->clear();
    if (!m_filterPopover) {
        m_filterPopover = new QWidget(m_filterButton, Qt::Popup);
        m_filterPopover->setObjectName(QStringLiteral("characterFilterPopover"));
        m_filterPopover->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(m_filterPopover);
        m_filterList = new ZNCharacterSelectionTableViewController(m_filterPopover);
        m_filterList->setDelegate(this);
        layout->addWidget(m_filterList, 1);
        auto* buttons = new QHBoxLayout;
        m_filterPopoverShowAll = new QPushButton(tr("Show All"), m_filterPopover);
        m_filterPopoverFilter = new QPushButton(tr("Filter"), m_filterPopover);
        m_filterPopoverFilter->setDefault(true);
        buttons->addWidget(m_filterPopoverShowAll);
        buttons->addStretch(1);
        buttons->addWidget(m_filterPopoverFilter);
        layout->addLayout(buttons);
        connect(m_filterPopoverShowAll, &QPushButton::clicked, this,
                &ZNCharacterEditorViewController::removeCharacterFilterButtonClicked);
        connect(m_filterPopoverFilter, &QPushButton::clicked, this,
                &ZNCharacterEditorViewController::filterButtonClicked);
        connect(m_filterPopover, &QObject::destroyed, this, [this] {
            m_filterPopover = nullptr;
            m_filterList = nullptr;
        });
        m_filterPopover->resize(280, 360);
    }
    const std::vector<ZNCharacter*> characters = arrangedCharacters();
    const bool active = project() && project()->isCharacterFilteringActive();
    std::vector<bool> ticks;
    for (ZNCharacter* c : characters)
        ticks.push_back(!active || c->isFiltered().value_or(false));
    m_filterList->setSelectByTableRowSelection(m_defaults.boolForKey(kZNCharFilterBySelectionKey));
    m_filterList->setCharactersWithSelectionList(characters, ticks);
    m_filterPopover->move(m_filterButton->mapToGlobal(QPoint(0, m_filterButton->height())));
    m_filterPopover->show();
}

void ZNCharacterEditorViewController::closeFilterPopover()
{
    if (m_filterPopover) {
        m_filterPopover->close();
        m_filterPopover = nullptr;
        m_filterList = nullptr;
    }
}

void ZNCharacterEditorViewController::filterButtonClicked()
{
    if (!m_filterList)
        return;
    const std::vector<ZNCharacter*> ticked = m_filterList->selectedCharacters();
    const std::size_t listed = arrangedCharacters().size();
    if (!ticked.empty() && ticked.size() < listed) {
        // In the order of the list, as the title names them.
        std::vector<ZNCharacter*> chosen;
        for (ZNCharacter* c : arrangedCharacters())
            if (std::find(ticked.begin(), ticked.end(), c) != ticked.end())
                chosen.push_back(c);
        filterWithSelectedCharacters(chosen);
        QStringList names;
        for (ZNCharacter* c : chosen)
            names.append(c->refinedName());
        setFilterTitle(names);
    } else {
        filterWithSelectedCharacters({});
    }
    closeFilterPopover();
}

void ZNCharacterEditorViewController::removeCharacterFilterButtonClicked()
{
    filterWithSelectedCharacters({});
    closeFilterPopover();
}

void ZNCharacterEditorViewController::characterSelectionTableViewControllerSelectionDidChange(
    ZNCharacterSelectionTableViewController* list)
{
    if (list == m_filterList && m_filterPopoverFilter)
        m_filterPopoverFilter->setEnabled(true);
}

void ZNCharacterEditorViewController::characterFilterDidUpdate()
{
    if (!m_controller || !m_controller->context())
        return;
    // The lines work their filteredIn out again when next asked: nothing to write here.
    if (ZNProject* p = project())
        p->setNeedsToReloadFilmedLines(true);
    m_filterOn = project() && project()->isCharacterFilteringActive();
    m_controller->treeModel().rearrangeLines();
    updateQuickFilterCharacterSelection();
    refreshTables();
}

void ZNCharacterEditorViewController::characterListDidChange()
{
    if (!m_controller)
        return;
    if (ObjectContext* context = m_controller->context())
        context->processPendingChanges();
    m_controller->allCharacterArrayController().rearrangeObjects();
    if (ZNProject* p = project())
        p->updateIndexesOfFilteredCharacters();
    updateQuickFilterCharacterList();
}

void ZNCharacterEditorViewController::updateQuickFilterCharacterList()
{
    if (!m_quickFilter)
        return;
    m_updatingQuickFilter = true;
    m_quickFilter->clear();
    m_quickFilter->addItem(QStringLiteral("-"));
    for (ZNCharacter* c : arrangedCharacters())
        m_quickFilter->addItem(c->refinedName(), QVariant::fromValue<ManagedObject*>(c));
    m_updatingQuickFilter = false;
    updateQuickFilterCharacterSelection();
}

void ZNCharacterEditorViewController::updateQuickFilterCharacterSelection()
{
    if (!m_quickFilter)
        return;
    if (!project() || !project()->isCharacterFilteringActive()) {
        m_quickFilter->setCurrentIndex(0);
        return;
    }
    std::vector<ZNCharacter*> filtered;
    for (ZNCharacter* c : arrangedCharacters())
        if (c->isFiltered().value_or(false))
            filtered.push_back(c);
    qCDebug(lcScriptEditor) << "Filtered Character Count ==" << filtered.size();
    if (filtered.size() >= 2)
        m_quickFilter->setCurrentIndex(0);
    else if (filtered.size() == 1)
        m_quickFilter->setCurrentIndex(m_quickFilter->findData(QVariant::fromValue<ManagedObject*>(filtered.front())));
}

// --- show/hide and pinning

void ZNCharacterEditorViewController::setShow(const std::vector<ZNCharacter*>& characters, bool show)
{
    for (ZNCharacter* c : characters) {
        if (c->isDeleted() || c->show().value_or(true) == show)
            continue;
        c->setShow(show);
        c->showPropertyDidChange();
    }
    refreshTables();
}

void ZNCharacterEditorViewController::showAll(bool show)
{
    if (!m_controller || !m_controller->context())
        return;
    {
        ZNUndoStep step(m_controller->context(), show ? tr("Show All") : tr("Hide All"));
        setShow(allCharacters(), show);
    }
}

void ZNCharacterEditorViewController::showOnlyClickedCharacters()
{
    const std::vector<ZNCharacter*> chosen = clickedCharacters();
    if (chosen.empty() || !m_controller || !m_controller->context())
        return;
    {
        ZNUndoStep step(m_controller->context(), tr("Show Only"));
        std::vector<ZNCharacter*> others;
        for (ZNCharacter* c : allCharacters())
            if (std::find(chosen.begin(), chosen.end(), c) == chosen.end())
                others.push_back(c);
        setShow(others, false);
        setShow(chosen, true);
    }
}

void ZNCharacterEditorViewController::pinCharacter(ZNCharacter* character, bool pinned)
{
    if (!character)
        return;
    character->setIsPinned(pinned);
    refreshTables();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNPinnedCharacterDidChangeNotification), this);
}

// --- context menu

void ZNCharacterEditorViewController::buildPopupMenu()
{
    m_popupMenu = new QMenu(m_allTable);
    m_popupMenu->setObjectName(QStringLiteral("characterPopupMenu"));
    auto add = [this](int tag, const QString& title, std::function<void()> fn) {
        QAction* a = m_popupMenu->addAction(title);
        a->setData(tag);
        a->setObjectName(QStringLiteral("characterMenuItem%1").arg(tag));
        connect(a, &QAction::triggered, this, std::move(fn));
        return a;
    };
    add(1, tr("Rename"), [this] {
        if (!m_menuTable || m_menuRow < 0)
            return;
        m_menuTable->selectRow(m_menuRow);
        const int column =
            m_menuTable == m_allTable ? int(ZNAllCharacterColumn::Name) : int(ZNSceneCharacterColumn::Name);
        m_menuTable->edit(m_menuTable->model()->index(m_menuRow, column));
    });
    add(2, tr("Delete"), [this] {
        if (!m_controller || m_menuRow < 0)
            return;
        if (m_menuTable == m_sceneTable) {
            const auto& arranged = m_controller->sceneCharacterArrayController().arrangedObjects();
            if (m_menuRow < int(arranged.size()))
                deleteSceneCharacterOption(dynamic_cast<ZNSceneCharacterOption*>(arranged[std::size_t(m_menuRow)]));
            return;
        }
        deleteCharacters(clickedCharacters());
    });
    m_popupMenu->addSeparator();
    add(3, tr("Show All"), [this] { showAll(true); });
    add(4, tr("Hide All"), [this] { showAll(false); });
    add(5, tr("Show Only This Character"), [this] { showOnlyClickedCharacters(); });
    add(10, tr("Advanced Show/Hide…"), [this] {
        // The check list of the filter, ticked by the show flags.
        showCharacterFilter();
        if (m_filterList) {
            std::vector<bool> ticks;
            const std::vector<ZNCharacter*> characters = arrangedCharacters();
            for (ZNCharacter* c : characters)
                ticks.push_back(c->show().value_or(true));
            m_filterList->setCharactersWithSelectionList(characters, ticks);
            disconnect(m_filterPopoverFilter, nullptr, this, nullptr);
            m_filterPopoverFilter->setText(tr("Show"));
            connect(m_filterPopoverFilter, &QPushButton::clicked, this, [this] {
                const std::vector<ZNCharacter*> ticked = m_filterList->selectedCharacters();
                std::vector<ZNCharacter*> hidden;
                for (ZNCharacter* c : arrangedCharacters())
                    if (std::find(ticked.begin(), ticked.end(), c) == ticked.end())
                        hidden.push_back(c);
                setShow(ticked, true);
                setShow(hidden, false);
                closeFilterPopover();
            });
        }
    });
    m_popupMenu->addSeparator();
    add(6, tr("Filter This Character"), [this] {
        const std::vector<ZNCharacter*> chosen = clickedCharacters();
        if (!chosen.empty())
            filterWithSelectedCharacters(chosen);
    });
    add(11, tr("Go to First Undone Line"), [this] { goToFirstUndoneLine(); });
    add(16, tr("Assign Lines without Character"), [this] { allocateCharacterToAllMissingCharacterLines(); });
    m_popupMenu->addSeparator();
    add(13, tr("Split Combined Character"), [this] { splitClickedCharacter(); });
    add(14, tr("Split All Combined Characters"), [this] { splitAllCombinedCharacters(); });
    add(15, tr("Merge Selected Characters into This"), [this] { mergeCharactersIntoClicked(); });
    add(12, tr("Remove Characters without Lines from Scene"), [this] { removeUnusedSceneCharacters(); });
    QAction* addAll = m_popupMenu->addAction(tr("Add All Characters to Scene"));
    addAll->setObjectName(QStringLiteral("addAllCharactersToCurrentSceneMenuItem"));
    connect(addAll, &QAction::triggered, this, &ZNCharacterEditorViewController::addAllCharactersToCurrentScene);
    connect(m_popupMenu, &QMenu::aboutToShow, this, &ZNCharacterEditorViewController::validatePopupMenu);
}

void ZNCharacterEditorViewController::openMenuAt(QTableView* table, int row)
{
    m_menuTable = table;
    m_menuRow = row;
    validatePopupMenu();
}

ZNCharacter* ZNCharacterEditorViewController::clickedCharacter() const
{
    if (!m_controller || !m_menuTable)
        return nullptr;
    if (m_menuTable == m_allTable)
        return characterOfRow(m_controller->allCharacterArrayController(), m_menuRow, false);
    return characterOfRow(m_controller->sceneCharacterArrayController(), m_menuRow, true);
}

std::vector<ZNCharacter*> ZNCharacterEditorViewController::clickedCharacters() const
{
    ZNCharacter* clicked = clickedCharacter();
    if (!clicked)
        return {};
    if (m_menuTable != m_allTable)
        return {clicked};
    std::vector<ZNCharacter*> selected;
    for (const QModelIndex& index : m_controller->allCharacterArrayController().selection().selectedRows())
        if (ZNCharacter* c = characterOfRow(m_controller->allCharacterArrayController(), index.row(), false))
            selected.push_back(c);
    std::sort(selected.begin(), selected.end(), [this](ZNCharacter* a, ZNCharacter* b) {
        const auto& arranged = m_controller->allCharacterArrayController().arrangedObjects();
        return std::find(arranged.begin(), arranged.end(), a) < std::find(arranged.begin(), arranged.end(), b);
    });
    if (std::find(selected.begin(), selected.end(), clicked) != selected.end())
        return selected;
    return {clicked};
}

ZNCharacterMenuState ZNCharacterEditorViewController::menuState() const
{
    ZNCharacterMenuState s;
    if (!m_controller || !m_menuTable)
        return s;
    const bool all = m_menuTable == m_allTable;
    s.context = all ? ZNCharacterMenuContext::AllCharacters : ZNCharacterMenuContext::SceneCharacters;
    ZNObjectArrayController& list =
        all ? m_controller->allCharacterArrayController() : m_controller->sceneCharacterArrayController();
    s.rowClicked = m_menuRow >= 0 && m_menuRow < list.rowCount();
    s.listHasRows = list.rowCount() > 0;
    ZNCharacter* clicked = clickedCharacter();
    const std::vector<ZNCharacter*> everyone = allCharacters();
    s.canShowAll =
        std::any_of(everyone.begin(), everyone.end(), [](ZNCharacter* c) { return !c->show().value_or(true); });
    s.canHideAll =
        std::any_of(everyone.begin(), everyone.end(), [](ZNCharacter* c) { return c->show().value_or(true); });
    s.canShowOnlyThis = clicked && (!clicked->show().value_or(true) ||
                                    std::any_of(everyone.begin(), everyone.end(), [clicked](ZNCharacter* c) {
                                        return c != clicked && c->show().value_or(true);
                                    }));
    s.canSelectFirstUndoneLine = clicked && m_controller->canSelectFirstUndoneLineOfCharacter(clicked);
    s.clickedIsCombined = clicked && znIsCombinedCharacterName(nameOf(clicked));
    s.combinedCharactersExist = combinedCharactersExist();
    if (all) {
        const std::vector<ZNCharacter*> clickedOnes = clickedCharacters();
        s.singleCharacterSelected = clicked && clickedOnes.size() < 2;
        std::set<ZNCharacter*> merging(clickedOnes.begin(), clickedOnes.end());
        if (clicked) {
            merging.insert(clicked);
            for (const QModelIndex& index : list.selection().selectedRows())
                if (ZNCharacter* c = characterOfRow(list, index.row(), false))
                    merging.insert(c);
        }
        s.severalToMerge = clicked && merging.size() > 1;
        s.linesWithoutCharacter = project() && !project()->filmedLinesWithoutCharacter().empty();
    }
    return s;
}

void ZNCharacterEditorViewController::validatePopupMenu()
{
    if (!m_popupMenu)
        return;
    const ZNCharacterMenuState s = menuState();
    for (QAction* a : m_popupMenu->actions()) {
        if (a->isSeparator())
            continue;
        if (a->objectName() == QLatin1String("addAllCharactersToCurrentSceneMenuItem")) {
            const int all = m_controller ? m_controller->allCharacterArrayController().rowCount() : 0;
            const int scene = m_controller ? m_controller->sceneCharacterArrayController().rowCount() : 0;
            a->setEnabled(all > 0 && scene < all && m_controller->currentScene());
            continue;
        }
        const int tag = a->data().toInt();
        a->setEnabled(znCharacterMenuItemEnabled(tag, s));
        if (tag == 12)
            a->setVisible(s.context == ZNCharacterMenuContext::SceneCharacters);
    }
}

void ZNCharacterEditorViewController::allocateCharacterToAllMissingCharacterLines()
{
    if (!m_controller || m_menuTable != m_allTable)
        return;
    ZNCharacter* c = characterOfRow(m_controller->allCharacterArrayController(), m_menuRow, false);
    if (!c || !project())
        return;
    const std::vector<ZNFilmedLine*> lines = project()->filmedLinesWithoutCharacter();
    QPointer<ZNScriptEditController> controller(m_controller);
    ask(tr("Character change for multiple lines)"),
        tr("Are you sure you want to assign character \"%1\" to %2 selected lines?").arg(nameOf(c)).arg(lines.size()),
        {tr("Assign"), tr("Cancel")}, [controller, c, lines] {
            if (controller && !c->isDeleted())
                controller->assignCharacterToFilmedLines(c, lines);
        });
}

void ZNCharacterEditorViewController::goToFirstUndoneLine()
{
    const std::vector<ZNCharacter*> characters = clickedCharacters();
    if (m_controller && !characters.empty())
        m_controller->selectFirstUndoneLineOfCharacters(characters);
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
    const bool perLine = m_defaults.boolForKey(kZNUnitLinePerScriptLineKey);
    if (perLine == m_lineCountPerScriptLine)
        return;
    updateLetterCountsFor(nullptr);
    m_lineCountPerScriptLine = perLine;
}

} // namespace zn
