/*
 * Drives the outline that shows a script as scenes with their lines, together with the note and
 * on-screen comment fields below it. Setting a document looks up its script edit controller, and
 * binding connects that controller's tree model, selection and notifications to the widgets;
 * unbinding takes all of it apart again. Binding needs both a loaded view and a controller, so
 * whichever arrives second sets it off. Edits come in through the column handlers, the delegate
 * and the detail pane, change the script objects, and are followed by recounts, row updates or
 * posted notifications. Display settings are cached and compared with the user defaults, so that a
 * change redoes only what depends on it.
 */
#include "ScriptEditor/Outline/ZNScriptEditorViewController.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Common/ViewUtilities/NNSelectionHelpers.h"
#include "Common/ViewUtilities/ZNItemRoles.h"
#include "Common/ZNDefaultsKeys.h"
#include "Document/Document.h"
#include "MainWindow/ZNDisabledUICoverView.h"
#include "MainWindow/ZNOutlineView.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectDefault.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/AlertService.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/ObjectGraph/ZNUndoStep.h"
#include "Platform/UserDefaults.h"
#include "Playback/ZNPlaybackNotifications.h"
#include "ScriptEditor/Outline/ZNScriptOutlineColumns.h"
#include "ScriptEditor/Outline/ZNScriptOutlineDelegate.h"
#include "ScriptEditor/Outline/ZNScriptOutlineView.h"
#include "ScriptEditor/Pickers/OTColourTag.h"
#include "ScriptEditor/Pickers/OTColourTagMenuItemView.h"
#include "ScriptEditor/ScriptEditorLog.h"
#include "ScriptEditor/ZNScriptEditController.h"
#include "ScriptEditor/ZNScriptEditNotifications.h"
#include "ScriptEditor/ZNScriptEditSupport.h"
#include "ScriptEditor/ZNScriptEditingExtension.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <utility>

namespace zn {

namespace {

// Height limits of the pane below the outline, in pixels. The minimum also serves as the starting
// height in loadView.
constexpr int kDetailMinimum = 120;
constexpr int kDetailMaximum = 320;

// Gives the text form under which an object is remembered in the project's interface state; the
// restore methods turn it back with ObjectId::fromURI. Null gives an empty string.
QString uriOf(const ManagedObject* object)
{
    return object ? object->objectId().uriRepresentation() : QString();
}

} // namespace

ZNScriptEditorViewController::ZNScriptEditorViewController(UserDefaults& defaults, QObject* parent)
    : ZNViewController(parent), m_defaults(defaults)
{
    setObjectName(QStringLiteral("ZNScriptEditorViewController"));
    // Factory values; a registration made elsewhere first stays.
    const QVariantMap registered = m_defaults.registrationDomain();
    QVariantMap factory;
    // A key that is already registered is left out of the map, whatever its value: if one of the
    // two was registered as false before, only the other one is added here as true.
    for (const auto& [key, value] :
         {std::pair{kZNAllowMultilineDoneKey, true}, std::pair{kZNWarnMultipleCharChangesKey, true}})
        if (!registered.contains(key))
            factory.insert(key, value);
    m_defaults.registerDefaults(factory);
    // The column object belongs to this controller, while the tree model only receives a plain
    // pointer to it in bindToController. Ticks and edited text come back through these two
    // handlers.
    m_columns = std::make_unique<ZNScriptOutlineColumns>(ZNScriptOutlineColumns::Handlers{
        [this](ZNScriptNode* node, bool done) { doneDidChange(node, done); },
        [this](ZNScriptNode* node, const QString& markup, bool secondary) { commitText(node, markup, secondary); },
    });
}

ZNScriptEditorViewController::~ZNScriptEditorViewController()
{
    // Must run before the members are destroyed: the tree model may still point at m_columns, and
    // the script edit controller at this object.
    unbind();
}

void ZNScriptEditorViewController::registerPane()
{
    ZNPaneRegistry::registerPane(QStringLiteral("ZNScriptEditorViewController"),
                                 [] { return new ZNScriptEditorViewController(UserDefaults::standard()); });
}

Document* ZNScriptEditorViewController::document() const
{
    // Null before a controller is set and after close, so callers have to check the result.
    return m_controller ? &m_controller->document() : nullptr;
}

QWidget* ZNScriptEditorViewController::sheetWindow() const
{
    return document() ? document()->windowForSheet() : nullptr;
}

QTreeView* ZNScriptEditorViewController::scriptOutlineView() const
{
    return m_outline;
}

ZNSelectableTreeController* ZNScriptEditorViewController::scriptNodesTreeController() const
{
    return m_controller ? &m_controller->treeController() : nullptr;
}

// --- set-up

QWidget* ZNScriptEditorViewController::loadView()
{
    // Only builds the widgets. Signals, settings and the model follow in viewDidLoad and
    // bindToController, so nothing here may count on a model or on header sections being there.
    m_split = new QSplitter(Qt::Vertical);
    m_split->setObjectName(QStringLiteral("scriptSplitView"));
    m_outline = new ZNScriptOutlineView(m_split);
    m_outline->setObjectName(QStringLiteral("scriptOutlineView"));
    m_outline->setScriptEditorViewController(this);
    m_outline->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_outline->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_outline->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::SelectedClicked);
    m_outline->setAlternatingRowColors(true);
    m_outline->setContextMenuPolicy(Qt::CustomContextMenu);
    m_outline->setDragDropMode(QAbstractItemView::NoDragDrop);
    m_outline->header()->setContextMenuPolicy(Qt::CustomContextMenu);
    // With stretching on, the last column would take up the spare width whatever size was restored
    // for it.
    m_outline->header()->setStretchLastSection(false);
    m_outline->header()->setSectionsMovable(true);
    // The first column carries the tree's branches, so it stays in place while the others can be
    // dragged.
    m_outline->header()->setFirstSectionMovable(false);
    m_delegate = new ZNScriptOutlineDelegate(m_outline);
    // A character picked in a cell goes through changeCharacter, which may apply it to the whole
    // selection and not just to this line.
    m_delegate->setCharacterChosen(
        [this](ZNFilmedLine* line, ZNCharacter* character) { changeCharacter(line, character); });
    m_outline->setItemDelegate(m_delegate);

    m_detailPane = new QWidget(m_split);
    m_detailPane->setObjectName(QStringLiteral("scriptDetailPane"));
    auto* detail = new QVBoxLayout(m_detailPane);
    detail->setContentsMargins(4, 4, 4, 4);
    m_noteView = new QPlainTextEdit(m_detailPane);
    m_noteView->setObjectName(QStringLiteral("scriptNoteView"));
    m_noteView->setPlaceholderText(tr("Comments"));
    // Lets eventFilter see the note losing the focus, which is one of the moments when its text is
    // committed.
    m_noteView->installEventFilter(this);
    detail->addWidget(m_noteView, 1);
    m_tooLongWarning = new QLabel(tr("The comment is too long."), m_detailPane);
    m_tooLongWarning->setObjectName(QStringLiteral("tooLongCommentsWarningTextField"));
    m_tooLongWarning->setVisible(false);
    detail->addWidget(m_tooLongWarning);
    auto* form = new QFormLayout;
    m_onScreenComment = new QLineEdit(m_detailPane);
    m_onScreenComment->setObjectName(QStringLiteral("onScreenCommentsTextField"));
    form->addRow(tr("On Screen:"), m_onScreenComment);
    detail->addLayout(form);
    m_detailPane->setMinimumHeight(kDetailMinimum);
    m_detailPane->setMaximumHeight(kDetailMaximum);
    m_split->addWidget(m_outline);
    m_split->addWidget(m_detailPane);
    // Extra height goes to the outline alone; the detail pane keeps its size and can be folded
    // away, which the outline can't.
    m_split->setStretchFactor(0, 1);
    m_split->setStretchFactor(1, 0);
    m_split->setCollapsible(0, false);
    m_split->setCollapsible(1, true);
    // The splitter scales these sizes to the height it really has, so 1000 merely stands for a
    // large share beside the detail pane.
    m_split->setSizes({1000, kDetailMinimum});
    return m_split;
}

void ZNScriptEditorViewController::viewDidLoad()
{
    // These cached values are what userDefaultsDidChange compares against later. They have to be
    // read before the delegate gets its settings below.
    m_multipleLines = m_defaults.boolForKey(kZNShowMultipleLineScriptKey);
    m_showDoneLines = !m_defaults.boolForKey(kZNHideDoneLinesKey);
    m_canEdit = true;
    m_highlightColourText = m_defaults.stringForKey(kZNCurrentLineHighlightColourKey);
    m_multiplier = m_defaults.doubleForKey(kZNScriptFontSizeMultKey);
    // A multiplier of zero or less can't scale text and counts as 1.0. userDefaultsDidChange
    // applies the same rule, so such a stored value isn't taken for a change.
    if (m_multiplier <= 0.0)
        m_multiplier = 1.0;
    m_delegate->setSettings({m_multipleLines, m_multiplier, ZNMarkDownHelper::regularControlFontSize()});
    // Uniform heights let the view measure one row and use the result for all, which holds only
    // while each row shows a single line of text.
    m_outline->setUniformRowHeights(!m_multipleLines);

    connect(m_outline, &QWidget::customContextMenuRequested, this, &ZNScriptEditorViewController::showContextMenuAt);
    connect(m_outline->header(), &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // The index is -1 to the right of the last column; the menu then opens without asking.
        // Over a column, tableColumnHeaderDidSelect can stop it by returning false.
        const int column = m_outline->header()->logicalIndexAt(p);
        if (column >= 0 && !tableColumnHeaderDidSelect(column, p))
            return;
        m_columnMenu->popup(m_outline->header()->mapToGlobal(p));
    });
    connect(m_outline, &QTreeView::expanded, this, [this](const QModelIndex& i) { expansionChanged(i, true); });
    connect(m_outline, &QTreeView::collapsed, this, [this](const QModelIndex& i) { expansionChanged(i, false); });
    // In multi-line mode the width of a text column decides where its text wraps and so how tall
    // the rows are. Resizing the other columns needs no new layout.
    connect(m_outline->header(), &QHeaderView::sectionResized, this, [this](int column) {
        if (m_multipleLines && (column == int(ZNOutlineColumn::Script) || column == int(ZNOutlineColumn::Secondary)))
            refreshHeightOfAllLines();
    });
    // Both fields write through as they are typed, so that a save or a close with the focus still
    // in them finds the text in the line.
    connect(m_noteView, &QPlainTextEdit::textChanged, this, &ZNScriptEditorViewController::commitDetailPane);
    // textEdited fires for typing but not for setText, so loadDetailPane can fill this field
    // without writing back to the line. The note view's textChanged makes no such difference,
    // which is why loading blocks its signals.
    connect(m_onScreenComment, &QLineEdit::textEdited, this, [this] {
        auto* line = dynamic_cast<ZNFilmedLine*>(m_detailNode);
        if (!line || line->isDeleted())
            return;
        const QString text = m_onScreenComment->text();
        // An empty field is stored as no note at all, and a missing note compares as empty.
        // Emptying the field therefore clears the note, while an empty field over a line without
        // one writes nothing.
        if (text != line->onScreenNote().value_or(QString()))
            line->setOnScreenNote(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
    });
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this] { userDefaultsDidChange(); });
    buildContextMenu();
    // The controller may have been set before the view existed; setScriptEditController then left
    // the binding to this point.
    if (m_controller)
        bindToController();
    // Applies the stored widths once more shortly after loading. If no model is set by then, the
    // call returns without doing anything.
    m_restoreWidths.schedule(0.1, [this] { restoreColumnWidthFromUserDefaults(); });
}

void ZNScriptEditorViewController::setZnDocument(ZNControlledDocument* document)
{
    ZNViewController::setZnDocument(document);
    // A document of another kind, or one without the script editing extension, clears the
    // controller, so the pane doesn't go on showing the previous document.
    auto* shell = dynamic_cast<ZNShellDocument*>(document);
    if (!shell) {
        setScriptEditController(nullptr);
        return;
    }
    auto* editing = shell->extension<ZNScriptEditingExtension>(QString::fromLatin1(kZNScriptEditingExtension));
    setScriptEditController(editing ? &editing->controller() : nullptr);
    if (!editing)
        return;
    // The interface state goes into the project before each save and comes back once loaded.
    Document& doc = shell->document();
    Document::Hooks hooks = doc.hooks();
    QPointer<ZNScriptEditorViewController> self(this);
    // The hook already in place is captured and called first, so other users of the same hook keep
    // working. The hooks live in the document and may outlast this controller, hence the guarded
    // pointer.
    hooks.storeInterfaceState = [self, previous = hooks.storeInterfaceState] {
        if (previous)
            previous();
        if (self)
            self->updateScriptSelectionDefaults();
    };
    hooks.beginRestoreUI = [self, previous = hooks.beginRestoreUI] {
        if (previous)
            previous();
        if (self) {
            // Scenes are opened before the selection is restored, because restoreSelectionStatus
            // scrolls to the last selected row and needs the rows in their final places.
            self->restoreExpansionStatus();
            self->restoreSelectionStatus();
        }
    };
    doc.setHooks(std::move(hooks));
}

void ZNScriptEditorViewController::setScriptEditController(ZNScriptEditController* controller)
{
    if (controller == m_controller)
        return;
    // Has to come before m_controller is replaced: unbind detaches the outline and the columns
    // from the controller stored there, which must still be the old one.
    unbind();
    m_controller = controller;
    if (m_controller && isViewLoaded())
        bindToController();
}

// Connects the loaded view to the current controller. Both must exist, and an earlier binding must
// have been undone, or its connections and observers would stay beside the new ones.
void ZNScriptEditorViewController::bindToController()
{
    ZNScriptEditController& c = *m_controller;
    // The order matters. The model needs its columns before the outline builds a header from it;
    // setModel installs a selection model of its own, so the shared one can only follow; and
    // buildColumnMenu hides columns, which requires the header sections to exist.
    c.treeModel().setColumns(m_columns.get());
    m_outline->setModel(&c.treeModel());
    m_outline->setSelectionModel(&c.treeController());
    c.setOutline(this);
    buildColumnMenu();
    // Numbers arrive from the background numbering after the edit that asked for them.
    m_connections.push_back(
        connect(&c, &ZNScriptEditController::lineNumbersChanged, m_outline->viewport(), qOverload<>(&QWidget::update)));
    // Connections to the controller's objects are kept in m_connections so that unbind can end
    // them when the controller changes. Those made in viewDidLoad concern this object's own
    // widgets and settings, and stay.
    m_connections.push_back(connect(&c.treeController(), &QItemSelectionModel::selectionChanged, this, [this] {
        updateDetailPane();
        if (!m_controller)
            return;
        ZNScene* scene = m_controller->currentScene();
        // Moving between lines of one scene does nothing here. When the scene changes, both the
        // one left and the one entered are checked against the current playback time, and the
        // former is skipped if it has been deleted meanwhile.
        if (scene != m_lastSelectedScene) {
            const double time = m_controller->transport().currentTime();
            if (auto* previous = dynamic_cast<ZNScene*>(m_lastSelectedScene); previous && !previous->isDeleted())
                previous->checkContainsTime(time);
            if (scene)
                scene->checkContainsTime(time);
            m_lastSelectedScene = scene;
            m_outline->viewport()->update();
        }
    }));

    NotificationCenter& center = NotificationCenter::defaultCenter();
    const void* sender = c.document().notificationObject();
    // Keeps each observer in m_observers, which unbind empties. Project notifications are tied to
    // this document's sender and object changes to its context, while the two playback ones name
    // no sender.
    auto observe = [&](const char* name, const void* from, std::function<void()> fn) {
        m_observers.emplace_back(center.addObserver(
            QString::fromLatin1(name), from, [fn = std::move(fn)](const Notification&) { fn(); }, this));
    };
    observe(kZNProjectLanguageDidChangeNotificationName, sender, [this] {
        projectSettingsLoadingComplete();
        if (m_controller && m_controller->project())
            m_controller->project()->refreshIsDone();
        if (m_multipleLines)
            refreshHeightOfAllLines();
    });
    observe(kZNIndexOfDefaultLanguageMayChangeNotification, sender, [this] { projectSettingsLoadingComplete(); });
    observe(kZNTimelinePlayerDidStartPlaybackNotification, nullptr, [this] { updateUIForPlay(); });
    observe(kZNTimelinePlayerDidStopPlaybackNotification, nullptr, [this] { updateUIForStop(); });
    observe(kZNCharacterColourChnageNotification, sender, [this] { m_outline->viewport()->update(); });
    if (ObjectContext* context = c.context()) {
        observe(kObjectsDidChangeNotification, context, [this] {
            if (m_outline)
                m_outline->viewport()->update();
        });
        // An undo or redo may change the note and comment shown below the outline.
        if (UndoManager* undo = context->undoManager()) {
            // loadDetailPane only reads from the node, so the note as it stands after the undo or
            // redo replaces both the field's text and m_noteShown.
            observe(kUndoManagerDidUndoChangeNotification, undo, [this] { loadDetailPane(); });
            observe(kUndoManagerDidRedoChangeNotification, undo, [this] { loadDetailPane(); });
        }
    }
    restoreColumnWidthFromUserDefaults();
    // Comes after buildColumnMenu because it has the last word on the secondary column: with a
    // single language that column is hidden even if the stored choice shows it.
    projectSettingsLoadingComplete();
    updateDetailPane();
}

// Takes back what bindToController set up. It copes with a missing controller or view, since it
// also runs before the first binding and again in the destructor after close.
void ZNScriptEditorViewController::unbind()
{
    // The observers go first, so that no notification reaches a half-detached view.
    m_observers.clear();
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    if (m_controller) {
        m_controller->setOutline(nullptr);
        // Only this object's own columns are withdrawn; if the model has been given others in the
        // meantime, they stay.
        if (m_controller->treeModel().columns() == m_columns.get())
            m_controller->treeModel().setColumns(nullptr);
    }
    if (m_outline) {
        m_outline->setModel(nullptr);
    }
    // Both refer to objects of the document being left and must not be used with the next one.
    // Typed text needs no commit here, as the fields write through while typing.
    m_detailNode = nullptr;
    m_lastSelectedScene = nullptr;
}

void ZNScriptEditorViewController::close()
{
    qCDebug(lcScriptEditor) << "Notification Observer removed from Script Editor View Controller";
    unbind();
    // With the controller forgotten, the unbind in the destructor no longer reaches for it, and
    // methods that check for a controller do nothing from here on.
    m_controller = nullptr;
}

void ZNScriptEditorViewController::post(const char* name) const
{
    // The document's notification object is the sender, which lets observers filter by document,
    // as bindToController does itself. Without a document nothing is posted.
    if (Document* doc = document())
        NotificationCenter::defaultCenter().post(QString::fromLatin1(name), doc->notificationObject());
}

void ZNScriptEditorViewController::postReloadTimeline() const
{
    post(kZNReloadTimelineNotification);
}

// --- columns

void ZNScriptEditorViewController::buildColumnMenu()
{
    // Each binding builds a new menu, so the one from the previous controller is removed first.
    delete m_columnMenu;
    m_columnMenu = new QMenu(tr("Select Columns"), m_outline);
    m_columnMenu->setObjectName(QStringLiteral("columnMenu"));
    const QVariantMap stored = m_defaults.dictionaryForKey(kZNScriptEditorVisibleColumnsKey);
    std::vector<int> order;
    for (int c = 0; c < kZNOutlineColumnCount; ++c)
        order.push_back(c);
    // The menu is sorted by the displayed titles, ignoring case. Only the order changes: c stays
    // the column's own number and remains valid for the outline and for ZNOutlineColumn.
    std::sort(order.begin(), order.end(), [this](int a, int b) {
        return m_columns->headerData(a, Qt::DisplayRole)
                   .toString()
                   .compare(m_columns->headerData(b, Qt::DisplayRole).toString(), Qt::CaseInsensitive) < 0;
    });
    for (int c : order) {
        const auto column = ZNOutlineColumn(c);
        const bool hidden = znOutlineColumnHidden(stored, column);
        // Fixed columns get no menu item, and a stored hidden state has no effect on them.
        if (znOutlineColumnInfo(column).fixed)
            continue;
        m_outline->setColumnHidden(c, hidden);
        QAction* item = m_columnMenu->addAction(m_columns->headerData(c, Qt::DisplayRole).toString());
        // The identifier is the key by which setColumnHidden and projectSettingsLoadingComplete
        // find this item again, so it must match the column info and not the translated title.
        item->setObjectName(QLatin1String(znOutlineColumnInfo(column).identifier));
        item->setCheckable(true);
        item->setChecked(!hidden);
        // triggered is sent for the user's choice but not for setChecked. Ticks set from code
        // therefore don't come back here and don't save anything.
        connect(item, &QAction::triggered, this, [this, column](bool shown) { setColumnHidden(column, !shown); });
    }
}

bool ZNScriptEditorViewController::isColumnHidden(ZNOutlineColumn column) const
{
    return m_outline && m_outline->isColumnHidden(int(column));
}

// The way to change a column on the user's behalf: it keeps the menu tick in step, stores the
// choice and lays out the rows again. Code that hides a column for the moment calls the outline
// directly and leaves the stored choice alone.
void ZNScriptEditorViewController::setColumnHidden(ZNOutlineColumn column, bool hidden)
{
    if (!m_outline || znOutlineColumnInfo(column).fixed)
        return;
    m_outline->setColumnHidden(int(column), hidden);
    if (m_columnMenu)
        for (QAction* item : m_columnMenu->actions())
            if (item->objectName() == QLatin1String(znOutlineColumnInfo(column).identifier))
                item->setChecked(!hidden);
    saveColumnSelection();
    refreshHeightOfAllLines();
}

void ZNScriptEditorViewController::saveColumnSelection()
{
    std::vector<bool> hidden;
    for (int c = 0; c < kZNOutlineColumnCount; ++c)
        hidden.push_back(m_outline->isColumnHidden(c));
    m_defaults.setObject(kZNScriptEditorVisibleColumnsKey, znOutlineHiddenColumnsDictionary(hidden));
}

void ZNScriptEditorViewController::saveColumnWidthToUserDefaults()
{
    if (!m_outline)
        return;
    QVariantMap widths;
    // A hidden column reports a width of 0 and is stored like that; restoring recognises it by
    // being below the minimum.
    for (int c = 0; c < kZNOutlineColumnCount; ++c)
        widths.insert(QLatin1String(znOutlineColumnInfo(ZNOutlineColumn(c)).identifier),
                      m_outline->header()->sectionSize(c));
    m_defaults.setObject(kZNScriptEditorColumnWidthsKey, widths);
}

void ZNScriptEditorViewController::restoreColumnWidthFromUserDefaults()
{
    // Without a model the header has no sections to resize.
    if (!m_outline || !m_outline->model())
        return;
    const QVariantMap widths = m_defaults.dictionaryForKey(kZNScriptEditorColumnWidthsKey);
    const int minimum = m_outline->header()->minimumSectionSize();
    for (int c = 0; c < kZNOutlineColumnCount; ++c) {
        const QVariant stored = widths.value(QLatin1String(znOutlineColumnInfo(ZNOutlineColumn(c)).identifier));
        const double width = stored.toDouble();
        // Three cases: a stored 250 is applied; a stored 0 from a hidden column is below the
        // minimum and leaves the section as it is; a column with no entry gets its default, 320
        // for the two text columns and 90 for the rest.
        if (stored.isValid() && width >= minimum)
            m_outline->header()->resizeSection(c, int(width));
        else if (!stored.isValid())
            m_outline->header()->resizeSection(
                c, c == int(ZNOutlineColumn::Script) || c == int(ZNOutlineColumn::Secondary) ? 320 : 90);
    }
}

void ZNScriptEditorViewController::projectSettingsLoadingComplete()
{
    if (!m_controller || !m_outline)
        return;
    // The list is rearranged first, so that the count below reflects the project's languages as
    // they are now.
    m_controller->projectLanguageArrayController().rearrangeObjects();
    std::vector<ZNLanguage*> languages;
    for (ManagedObject* o : m_controller->projectLanguageArrayController().arrangedObjects())
        if (auto* language = dynamic_cast<ZNLanguage*>(o))
            languages.push_back(language);
    const bool several = languages.size() >= 2;
    // With fewer than two languages there is nothing to put in the secondary column. It is hidden
    // on the outline directly, so the user's stored choice survives and applies again once a
    // second language exists.
    if (!several) {
        m_outline->setColumnHidden(int(ZNOutlineColumn::Secondary), true);
    } else {
        const QVariantMap stored = m_defaults.dictionaryForKey(kZNScriptEditorVisibleColumnsKey);
        m_outline->setColumnHidden(int(ZNOutlineColumn::Secondary),
                                   znOutlineColumnHidden(stored, ZNOutlineColumn::Secondary));
        if (ZNLanguage* secondary = znLanguageToMakeSecondary(languages))
            secondary->setIsSecondary(true);
    }
    if (m_columnMenu)
        for (QAction* item : m_columnMenu->actions())
            if (item->objectName() == QLatin1String(znOutlineColumnInfo(ZNOutlineColumn::Secondary).identifier)) {
                // The menu item disappears along with the reason for it, and its tick follows the
                // outline. Setting the tick here doesn't trigger the action, so nothing is saved.
                item->setVisible(several);
                item->setChecked(!m_outline->isColumnHidden(int(ZNOutlineColumn::Secondary)));
            }
    reloadScriptView();
}

void ZNScriptEditorViewController::refreshHeightOfAllLines()
{
    if (!m_outline)
        return;
    // The flag has to fit the mode before the layout runs: left on in multi-line mode, it would
    // give each row the height of one.
    m_outline->setUniformRowHeights(!m_multipleLines);
    m_outline->doItemsLayout();
    post(kZNSearchWindowShouldReloadLinesNotification);
}

void ZNScriptEditorViewController::reloadScriptView()
{
    // Only repaints. The model isn't reset, so the selection, the expanded scenes and an open
    // editor stay as they are.
    if (m_outline)
        m_outline->viewport()->update();
}

// --- editing

void ZNScriptEditorViewController::startEditScriptTextFor(ZNScriptNode* node)
{
    // m_canEdit is false during playback, from updateUIForPlay to updateUIForStop.
    if (!m_controller || !m_outline || !m_canEdit)
        return;
    const QModelIndex index = m_controller->treeModel().indexOfObject(node, int(ZNOutlineColumn::Script));
    if (!index.isValid()) {
        qCDebug(lcScriptEditor) << "not found for" << node;
        return;
    }
    // A line can be edited only when its row is visible, so its scene is opened first; a scene
    // itself has no valid parent. Making the index current also moves the selection, and the
    // detail pane follows with it.
    if (index.parent().isValid())
        m_outline->expand(index.parent());
    m_outline->scrollTo(index);
    m_outline->setCurrentIndex(index);
    m_outline->edit(index);
}

void ZNScriptEditorViewController::commitText(ZNScriptNode* node, const QString& markup, bool secondary)
{
    if (!node || node->isDeleted() || !m_controller)
        return;
    {
        // The step ends with this block, so it spans the text change alone and not the recount and
        // layout that follow.
        ZNUndoStep step(m_controller->context(), tr("Typing"));
        if (secondary)
            node->setSecondaryScriptText(markup);
        else
            node->setVisibleText(markup);
    }
    // The line totals belong to a character, so scenes and lines without one have nothing to
    // recount.
    if (auto* line = dynamic_cast<ZNFilmedLine*>(node); line && line->character())
        line->character()->refreshNumberOfScriptLinesInfo();
    if (m_multipleLines)
        refreshHeightOfAllLines();
    post(kZNSearchWindowShouldReloadLinesNotification);
}

void ZNScriptEditorViewController::commitEditing()
{
    if (!m_outline)
        return;
    // The open editor is a child of the outline's viewport, standing over its cell; the focus may
    // be anywhere meanwhile (the window manager decides that on a real display). The outline
    // has no widgets of its own in cells: one found there is an editor.
    QWidget* editor = m_outline->indexWidget(m_outline->currentIndex());
    // The editor need not belong to the current cell. Each direct child of the viewport is
    // therefore tested: the cell under its centre is looked up, and the child counts as an editor
    // only if the outline names it as that cell's widget.
    if (!editor)
        for (QWidget* child : m_outline->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (m_outline->indexWidget(m_outline->indexAt(child->geometry().center())) == child) {
                editor = child;
                break;
            }
    if (!editor)
        return;
    // Commits and then closes, just as the delegate itself would after a key press. The order
    // can't be swapped, because closing gives up the widget the text is read from. NoHint keeps a
    // neighbouring cell from opening for editing.
    emit m_delegate->commitData(editor);
    emit m_delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

// --- done state

// The tick alone, as a step named like the menu's.
void ZNScriptEditorViewController::markDone(ZNFilmedLine* line, bool done)
{
    ZNUndoStep step(m_controller->context(), done ? tr("Done") : tr("Undone"));
    line->setIsDone(done);
    line->donePropertyDidChange();
}

// Handles a tick in the done column in one of three ways: a scene asks before anything changes, a
// line within a multiple selection is marked and then asks about the others, and any other line is
// just marked.
void ZNScriptEditorViewController::doneDidChange(ZNScriptNode* node, bool done)
{
    if (!m_controller || !node)
        return;
    auto* line = dynamic_cast<ZNFilmedLine*>(node);
    if (auto* scene = dynamic_cast<ZNScene*>(node)) {
        sceneDoneDidChange(scene, done);
        return;
    }
    if (!line)
        return;
    // The line ticked must itself be part of the selection. With five lines selected, ticking one
    // of them leads to the question, while ticking a sixth line marks only that one.
    if (m_defaults.boolForKey(kZNAllowMultilineDoneKey) && m_controller->isSelectedFilmedLine(line) &&
        m_controller->numberOfSelectedFilmedLines() > 1) {
        qCDebug(lcScriptEditor) << "Multi line done required!";
        // Every selected line, also those scrolled out of view.
        markDone(line, done);
        multiLineDone(m_controller->currentlySelectedFilmedLines(), line);
        return;
    }
    markDone(line, done);
    // Moves on only when a line becomes done and is the one selected; removing a tick, or ticking
    // some other line, leaves the selection where it is.
    if (done && m_defaults.boolForKey(kZNAutoSelectNextWhenDoneKey) &&
        m_controller->currentlySelectedFilmedLine() == line) {
        if (m_showDoneLines) {
            if (m_controller->canSelectNextLine())
                m_controller->selectNextLine();
        } else if (ZNScene* scene = line->scene()) {
            // The position comes from the full list, since the line just ticked may already be
            // gone from the displayed ones. With lines A, B, C and D, B just ticked and C hidden,
            // the walk passes B, skips C and stops at D.
            const std::vector<ZNFilmedLine*> all = scene->sortedFilmedLine();
            const std::vector<ZNScriptNode*> shown = scene->displayChild();
            ZNFilmedLine* next = nullptr;
            bool after = false;
            for (ZNFilmedLine* l : all) {
                if (after && l != line && std::find(shown.begin(), shown.end(), l) != shown.end()) {
                    next = l;
                    break;
                }
                after = after || l == line;
            }
            QPointer<ZNScriptEditController> controller(m_controller);
            // Scheduled instead of done at once, so that the rows can be rearranged below before
            // the new one is selected. The controller may be gone by then, hence the guarded
            // pointer.
            m_selectLater.schedule(0.0, [controller, next] {
                if (controller)
                    controller->selectScriptNode(next);
            });
        }
    }
    // With done lines hidden, this tick changes which rows belong in the tree, so it is rearranged
    // and the timeline is told to follow.
    if (!m_showDoneLines) {
        refreshDoneLineVisiblityForScene(line->scene());
        postReloadTimeline();
    }
    if (ZNCharacter* character = line->character())
        character->refreshNumberOfScriptLinesInfo();
}

void ZNScriptEditorViewController::multiLineDone(const std::vector<ZNFilmedLine*>& lines, ZNFilmedLine* ticked)
{
    if (!ticked)
        return;
    // The direction is read from the ticked line, so markDone must have run on it before this
    // call.
    const bool done = ticked->isDone();
    AlertRequest request;
    request.title = done ? tr("Are you sure you want to confirm these as 'Done'?")
                         : tr("Are you sure you want to confirm these as 'Undone'?");
    request.buttons = done ? QStringList{tr("Only this 'Done'"), tr("All 'Done'")}
                           : QStringList{tr("Only this 'Undone'"), tr("All 'Undone'")};
    QPointer<ZNScriptEditorViewController> self(this);
    // Button 0 needs no action because the ticked line has been marked already. Button 1 passes on
    // the whole list, in which makeLinesDone skips the ticked line as unchanged and leaves out
    // lines deleted while the question was open.
    AlertService::instance().ask(request, sheetWindow(), [self, lines, done](AlertResponse response) {
        if (!self || response.button != 1)
            return;
        qCDebug(lcScriptEditor) << "Confirmed!";
        self->makeLinesDone(lines, done);
    });
}

// Unlike a tick on a line, one on a scene changes nothing until the question is answered, because
// it affects all of its lines or all the filtered ones.
void ZNScriptEditorViewController::sceneDoneDidChange(ZNScene* scene, bool done)
{
    if (!scene || !m_controller)
        return;
    ZNProject* project = m_controller->project();
    const bool filtering = project && project->isCharacterFilteringActive();
    AlertRequest request;
    request.title = done ? tr("Are you sure you want to confirm these as 'Done'?")
                         : tr("Are you sure you want to confirm these as 'Undone'?");
    request.buttons = {tr("No"), done ? tr("All 'Done'") : tr("All 'Undone'")};
    // The third button exists only while a character filter is active, so an answer of 2 in the
    // reply below means the filtered lines.
    if (filtering)
        request.buttons.append(done ? tr("Only filtered 'Done'") : tr("Only filtered 'Undone'"));
    QPointer<ZNScriptEditorViewController> self(this);
    QPointer<ZNScriptEditController> controller(m_controller);
    AlertService::instance().ask(request, sheetWindow(), [self, controller, scene, done](AlertResponse response) {
        if (!self || !controller || scene->isDeleted())
            return;
        if (response.button == 0) {
            // The cell may still show the tick that was refused; reporting the scene as changed
            // makes the row read its real state again.
            self->m_controller->treeModel().objectDidChange(scene);
            return;
        }
        qCDebug(lcScriptEditor) << "Confirmed!";
        self->makeLinesDone(
            response.button == 1 ? scene->sortedFilmedLine() : scene->characterFilterEnabledSortedFilmedLines(), done);
        if (!self->m_showDoneLines) {
            self->refreshDoneLineVisiblityForScene(scene);
            // The index is looked up after the rearrangement, since one taken earlier might no
            // longer point at the scene.
            self->m_outline->expand(controller->treeModel().indexOfObject(scene));
        }
        self->recountAllCharacters();
    });
}

// Brings the given lines to one done state as a single undo step. Null and deleted lines are
// passed over, so a list captured before a question can be handed in as it is.
void ZNScriptEditorViewController::makeLinesDone(const std::vector<ZNFilmedLine*>& lines, bool done)
{
    if (!m_controller)
        return;
    std::vector<ZNScene*> scenes;
    std::vector<ZNCharacter*> characters;
    {
        ZNUndoStep step(m_controller->context(), done ? tr("Done") : tr("Undone"));
        for (ZNFilmedLine* line : lines) {
            if (!line || line->isDeleted())
                continue;
            if (ZNCharacter* c = line->character();
                c && std::find(characters.begin(), characters.end(), c) == characters.end())
                characters.push_back(c);
            // Lines already in the wanted state aren't touched. With three lines of one scene, one
            // of them done, marking all as done changes two and lists the scene once; the
            // characters of all three are still recounted.
            if (line->isDone() != done) {
                line->setIsDone(done);
                if (ZNScene* s = line->scene(); s && std::find(scenes.begin(), scenes.end(), s) == scenes.end())
                    scenes.push_back(s);
                line->donePropertyDidChange();
            }
        }
    }
    // Rows and totals are refreshed after the step has ended, once per scene and character and not
    // once per line.
    for (ZNScene* scene : scenes) {
        m_controller->treeModel().objectDidChange(scene);
        if (!m_showDoneLines)
            refreshDoneLineVisiblityForScene(scene);
    }
    for (ZNCharacter* character : characters)
        character->refreshNumberOfScriptLinesInfo();
    postReloadTimeline();
    if (done && m_defaults.boolForKey(kZNAutoSelectNextWhenDoneKey))
        selectNextLineOf(lines);
    if (m_outline)
        m_outline->viewport()->update();
}

void ZNScriptEditorViewController::selectNextLineOf(const std::vector<ZNFilmedLine*>& lines)
{
    std::vector<ZNFilmedLine*> sorted = lines;
    scriptedit::sortByStartThenCreation(sorted);
    if (sorted.empty() || !m_controller)
        return;
    ZNFilmedLine* last = sorted.back();
    ZNScene* scene = last->scene();
    if (!scene)
        return;
    // The search uses the lines that pass the character filter, so a filtered-out line is never
    // selected. If the filter hides the latest line itself, there is no position to go on from.
    const std::vector<ZNFilmedLine*> shown = scene->characterFilterEnabledSortedFilmedLines();
    const auto it = std::find(shown.begin(), shown.end(), last);
    if (it == shown.end()) {
        qCDebug(lcScriptEditor) << "Can't find the line" << last->scriptText() << "in the scene!";
        return;
    }
    if (it + 1 != shown.end())
        m_controller->selectScriptNode(*(it + 1));
}

void ZNScriptEditorViewController::refreshDoneLineVisiblityForScene(ZNScene*)
{
    if (m_controller)
        m_controller->treeModel().rearrangeObjects();
}

// Used when the setting for hiding done lines changes. It reloads the timeline as well, which
// callers of the per-scene variant do themselves.
void ZNScriptEditorViewController::refreshDoneLineVisiblityForAll()
{
    if (!m_controller)
        return;
    m_controller->treeModel().rearrangeObjects();
    postReloadTimeline();
}

void ZNScriptEditorViewController::recountAllCharacters()
{
    if (m_controller && m_controller->context())
        ZNCharacter::refreshNumberOfScriptLinesInfoForAllCharactersInContext(m_controller->context());
}

// --- characters

void ZNScriptEditorViewController::changeCharacter(ZNFilmedLine* line, ZNCharacter* character)
{
    if (!m_controller || !line || !character)
        return;
    // Follows the same rule as the done tick: picking a character on a line within a multiple
    // selection applies to the whole selection, and on a line outside it to that line alone.
    if (m_controller->isSelectedFilmedLine(line) && m_controller->numberOfSelectedFilmedLines() > 1) {
        multipleLineCharacterChangesTo(character);
        return;
    }
    {
        // The assignment and the most recently used character are set within the same step.
        ZNUndoStep step(m_controller->context(), tr("Change Character"));
        m_controller->assignCharacterToFilmedLine(character, line);
        if (ZNProject* project = m_controller->project())
            project->setMostRecentlyUsedCharacter(character);
    }
    postReloadTimeline();
    if (ZNScene* scene = line->scene())
        scene->updateSceneCharacterOptions();
    m_controller->reloadCurrentSceneCharacters();
    m_controller->treeModel().objectDidChange(line);
}

void ZNScriptEditorViewController::multipleLineCharacterChangesTo(ZNCharacter* character)
{
    if (!m_controller || !character)
        return;
    QPointer<ZNScriptEditorViewController> self(this);
    // Runs either at once or after the question has been answered, so it checks again that this
    // object, its controller and the character still exist. It works on the selection at the time
    // it runs, not on the one at the time of the question.
    auto assign = [self, character] {
        if (self && self->m_controller && !character->isDeleted() &&
            self->m_controller->assignCharacterToSelectedFilmedLines(character))
            self->postReloadTimeline();
        if (self && self->m_outline)
            self->m_outline->viewport()->update();
    };
    if (!m_defaults.boolForKey(kZNWarnMultipleCharChangesKey)) {
        assign();
        return;
    }
    AlertRequest request;
    request.title = tr("Character Change for Multiple Lines");
    request.message = tr("Do you really want to assign character \"%1\" to %2 selected lines?")
                          .arg(character->name().value_or(QString()))
                          .arg(m_controller->numberOfSelectedFilmedLines());
    // Here button 0 is the one that acts, whereas the done questions act on button 1. The check in
    // the reply depends on this order.
    request.buttons = {tr("Change"), tr("Cancel")};
    request.showsSuppressionButton = true;
    AlertService::instance().ask(request, sheetWindow(), [self, assign](AlertResponse response) {
        if (!self)
            return;
        // The suppression tick is stored with either button, so after ticking it later changes are
        // made without asking.
        if (response.suppressed)
            self->m_defaults.setBool(kZNWarnMultipleCharChangesKey, false);
        if (response.button == 0)
            assign();
    });
}

// --- detail pane

void ZNScriptEditorViewController::updateDetailPane()
{
    if (!m_noteView)
        return;
    // Must come first: m_detailNode still names the node whose text is in the field, and after the
    // next statement that text would be written to the wrong one.
    commitDetailPane();
    const std::vector<ManagedObject*> selected =
        m_controller ? m_controller->selectedObjects() : std::vector<ManagedObject*>{};
    // The pane describes exactly one node. With no selection or several rows it has none, and
    // loadDetailPane then empties and locks the fields.
    m_detailNode = selected.size() == 1 ? dynamic_cast<ZNScriptNode*>(selected.front()) : nullptr;
    loadDetailPane();
}

void ZNScriptEditorViewController::loadDetailPane()
{
    if (!m_noteView)
        return;
    if (m_detailNode && m_detailNode->isDeleted())
        m_detailNode = nullptr;
    auto* line = dynamic_cast<ZNFilmedLine*>(m_detailNode);
    // Without the blocker, setPlainText would fire textChanged and run commitDetailPane before
    // m_noteShown has been brought up to date.
    const QSignalBlocker noteBlock(m_noteView);
    m_noteView->setPlainText(m_detailNode ? m_detailNode->noteString() : QString());
    // The text is read back from the view and not taken from the node, so commitDetailPane later
    // compares two texts produced in the same way.
    m_noteShown = znTypedText(m_noteView);
    m_noteView->setReadOnly(!m_detailNode);
    m_tooLongWarning->setVisible(m_detailNode && !m_detailNode->commentsLengthWithinLimit());
    m_onScreenComment->setText(line ? line->onScreenNote().value_or(QString()) : QString());
    // Only filmed lines have an on-screen comment; for a scene the field is empty and disabled.
    m_onScreenComment->setEnabled(line != nullptr);
}

// Writes the note back if it was really changed. It runs on each edit, on loss of focus and before
// the selection moves on, so most calls have to end early at little cost.
void ZNScriptEditorViewController::commitDetailPane()
{
    if (!m_detailNode || m_detailNode->isDeleted() || !m_noteView || m_noteView->isReadOnly())
        return;
    const QString text = znTypedText(m_noteView);
    // Writing replaces the note with one made from the plain text, so text that is unchanged since
    // loading, or equal to the node's own, must not be written.
    if (text == m_noteShown || text == m_detailNode->noteString())
        return;
    m_noteShown = text;
    // An emptied field removes the note instead of storing an empty one.
    m_detailNode->setNoteForTextField(text.isEmpty() ? std::nullopt : std::optional<ZNStyledText>(ZNStyledText(text)));
    m_tooLongWarning->setVisible(!m_detailNode->commentsLengthWithinLimit());
    if (m_controller)
        m_controller->treeModel().objectDidChange(m_detailNode);
}

bool ZNScriptEditorViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_noteView && event->type() == QEvent::FocusOut)
        commitDetailPane();
    // The event is only observed here; the base class decides what happens to it, so the note view
    // still handles its own loss of focus.
    return ZNViewController::eventFilter(watched, event);
}

// --- interface state

void ZNScriptEditorViewController::expansionChanged(const QModelIndex& index, bool expanded)
{
    if (!m_controller || !m_controller->project())
        return;
    auto* scene = dynamic_cast<ZNScene*>(ZNScriptNodeTreeModel::nodeAt(index));
    if (!scene)
        return;
    // A reference, so the changes below go straight into the project's list. Only scenes are
    // recorded, each at most once.
    QStringList& keys = m_controller->project()->projectDefault()->scriptEditorExpandedItemKeys();
    const QString uri = uriOf(scene);
    if (expanded && !keys.contains(uri))
        keys.append(uri);
    else if (!expanded && !m_restoringExpansion)
        keys.removeAll(uri);
}

// Writes selection, expanded scenes and scroll position into the project, called through the
// document's hook before a save. The lists are rebuilt from what the outline shows and replace the
// stored ones, so keys of scenes no longer arranged drop out.
void ZNScriptEditorViewController::updateScriptSelectionDefaults()
{
    if (!m_controller || !m_controller->project() || !m_outline)
        return;
    ZNProjectDefault* state = m_controller->project()->projectDefault();
    QStringList selected;
    for (ManagedObject* o : m_controller->selectedObjects())
        selected.append(uriOf(o));
    state->setScriptEditorSelectedItemKeys(selected);
    QStringList expanded;
    ZNScriptNodeTreeModel& model = m_controller->treeModel();
    for (ZNScene* scene : model.arrangedScenes())
        if (m_outline->isExpanded(model.indexOfObject(scene)))
            expanded.append(uriOf(scene));
    state->setScriptEditorExpandedItemKeys(expanded);
    const QPoint offset(m_outline->horizontalScrollBar()->value(), m_outline->verticalScrollBar()->value());
    // Stored as text in the form {x, y}: a view scrolled down by 240 and not sideways gives "{0,
    // 240}".
    state->setScriptEditorScrollOffsetValue(QStringLiteral("{%1, %2}").arg(offset.x()).arg(offset.y()));
}

void ZNScriptEditorViewController::restoreExpansionStatus()
{
    if (!m_controller || !m_controller->project() || !m_outline)
        return;
    ObjectContext* context = m_controller->context();
    const QStringList keys = m_controller->project()->projectDefault()->scriptEditorExpandedItemKeys();
    // Keys that can't be read, or whose object is missing or deleted, are passed over. Scenes are
    // then matched as objects, and the restore only opens: a scene that isn't in the list is not
    // closed.
    std::set<ManagedObject*> wanted;
    for (const QString& key : keys)
        if (const std::optional<ObjectId> id = ObjectId::fromURI(key))
            if (ManagedObject* o = context->objectWithId(*id); o && !o->isDeleted())
                wanted.insert(o);
    ZNScriptNodeTreeModel& model = m_controller->treeModel();
    for (ZNScene* scene : model.arrangedScenes())
        if (wanted.count(scene))
            m_outline->expand(model.indexOfObject(scene));
}

void ZNScriptEditorViewController::restoreSelectionStatus()
{
    if (!m_controller || !m_controller->project())
        return;
    const QStringList keys = m_controller->project()->projectDefault()->scriptEditorSelectedItemKeys();
    if (keys.isEmpty()) {
        qCDebug(lcScriptEditor) << "No selection found!";
        return;
    }
    ObjectContext* context = m_controller->context();
    std::vector<ManagedObject*> objects;
    for (const QString& key : keys)
        if (const std::optional<ObjectId> id = ObjectId::fromURI(key))
            if (ManagedObject* o = context->objectWithId(*id); o && !o->isDeleted())
                objects.push_back(o);
    // Whatever is left of the stored selection is selected. If none of its objects exists any
    // more, the current selection stays untouched.
    if (!objects.empty())
        m_controller->selectScriptNodes(objects);
    if (!objects.empty() && m_outline)
        m_outline->scrollTo(m_controller->treeModel().indexOfObject(objects.back()));
}

void ZNScriptEditorViewController::scrollToShowItems(const std::vector<ZNScriptNode*>& nodes)
{
    if (!m_controller || !m_outline || nodes.empty())
        return;
    // Only the last node is scrolled to, and nothing happens if it has no row in the tree at the
    // moment.
    const QModelIndex index = m_controller->treeModel().indexOfObject(nodes.back());
    if (index.isValid())
        m_outline->scrollTo(index);
}

// --- playback

void ZNScriptEditorViewController::updateUIForPlay()
{
    if (!m_outline)
        return;
    // Text in an open editor is committed before the outline is locked, so that starting playback
    // doesn't lose it.
    commitEditing();
    m_canEdit = false;
    // Disabled with the focus, the outline would hand it on to the note beside it, where the next
    // Space would be typed instead of stopping; the window holds it until the outline is back.
    QWidget* focus = QApplication::focusWidget();
    // The focus may sit in a child such as the viewport or an editor, so the whole outline is
    // considered and not only the widget itself.
    m_focusHeldForPlay = focus && (focus == m_outline || m_outline->isAncestorOf(focus));
    if (m_focusHeldForPlay)
        m_outline->window()->setFocus(Qt::OtherFocusReason);
    m_outline->setEnabled(false);
}

void ZNScriptEditorViewController::updateUIForStop()
{
    // Set before the check for the outline, so that editing is allowed again even if there is no
    // view.
    m_canEdit = true;
    if (!m_outline)
        return;
    m_outline->setEnabled(true);
    // The flag is cleared in any case, but the focus returns only if the window still holds it. If
    // the user has put it elsewhere during playback, it stays there.
    if (std::exchange(m_focusHeldForPlay, false) && QApplication::focusWidget() == m_outline->window())
        m_outline->setFocus(Qt::OtherFocusReason);
}

void ZNScriptEditorViewController::syncHighPerformancePlaybackUI(bool on)
{
    if (!m_outline)
        return;
    if (on) {
        // The cover is made on first use and then hidden and shown again, so repeated playback
        // doesn't add further ones.
        if (!m_cover) {
            m_cover = new ZNDisabledUICoverView(m_outline);
            m_cover->setObjectName(QStringLiteral("highPerformanceModeCoverView"));
            m_cover->setMessage(tr("Playing..."));
        }
        m_cover->coverWidget(m_outline);
        m_cover->show();
        m_cover->raise();
        if (m_controller && m_controller->project())
            for (ZNScene* scene : m_controller->project()->allScenes())
                scene->checkContainsTime(std::numeric_limits<double>::min());
    } else {
        if (m_cover)
            m_cover->hide();
        if (m_controller && m_controller->project()) {
            // Brings the scenes back in line with the position playback has reached in the
            // meantime.
            const double time = m_controller->transport().currentTime();
            for (ZNScene* scene : m_controller->project()->allScenes())
                scene->checkContainsTime(time);
        }
        m_outline->viewport()->update();
    }
}

// Runs on each change of the user defaults, including the column settings saved by this class, so
// each value is compared with its cached copy before anything is redone.
void ZNScriptEditorViewController::userDefaultsDidChange()
{
    if (!m_outline)
        return;
    const bool multiple = m_defaults.boolForKey(kZNShowMultipleLineScriptKey);
    double multiplier = m_defaults.doubleForKey(kZNScriptFontSizeMultKey);
    if (multiplier <= 0.0)
        multiplier = 1.0;
    const bool showDone = !m_defaults.boolForKey(kZNHideDoneLinesKey);
    const QString highlight = m_defaults.stringForKey(kZNCurrentLineHighlightColourKey);
    // Collects the reasons for a new layout, so that it happens once even if line mode and font
    // size have changed together.
    bool relayout = false;
    if (multiple != m_multipleLines) {
        m_multipleLines = multiple;
        relayout = true;
    }
    if (showDone != m_showDoneLines) {
        m_showDoneLines = showDone;
        refreshDoneLineVisiblityForAll();
    }
    if (highlight != m_highlightColourText) {
        m_highlightColourText = highlight;
        m_outline->viewport()->update();
    }
    if (multiplier != m_multiplier) {
        m_multiplier = multiplier;
        relayout = true;
        if (m_controller && m_controller->project())
            for (ZNScene* scene : m_controller->project()->allScenes()) {
                // The texts of scenes and lines depend on the font size, so they are invalidated
                // before the rows are measured again below.
                scene->invalidateVisibleText();
                for (ZNFilmedLine* line : scene->sortedFilmedLine())
                    line->invalidateVisibleText();
            }
        if (m_controller)
            m_controller->timeline().forceReloadTimelines();
    }
    if (relayout) {
        // The delegate needs the new settings first, because the layout that follows relies on
        // them for the row heights.
        m_delegate->setSettings({m_multipleLines, m_multiplier, ZNMarkDownHelper::regularControlFontSize()});
        refreshHeightOfAllLines();
    }
}

} // namespace zn
