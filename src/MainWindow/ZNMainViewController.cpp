/*
 * Builds the two nested splits of the main window and reacts when they are resized. Each
 * controller makes bare host widgets in loadView and fills them in viewDidLoad, with the panes
 * keyed by the names defined below, which the accessors use to look them up again. Resize events
 * on the watched widgets lead to the splitView methods: the outer controller moves the stretch
 * between its panes and posts a timeline reload when the timeline comes back from zero size, the
 * inner one lays out the script outline again. Flags carry the state from one resize to the next,
 * so the order of tests and assignments matters.
 */
#include "MainWindow/ZNMainViewController.h"

#include "Common/ViewUtilities/ZNSelectableTreeController.h"
#include "MainWindow/ZNControlledDocument.h"
#include "MainWindow/ZNShellNotifications.h"
#include "Platform/NotificationCenter.h"

#include <QEvent>
#include <QHeaderView>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

namespace zn {

namespace {

// Used by both splits: as the minimum height of the outer panes, the minimum width of the inner
// ones and the threshold in updateStretch.
constexpr int kPaneMinimum = 200;

// Both the key the root registers the editors' controller under and that controller's object name.
// It is not among the paneNames because viewDidLoad creates this controller directly.
const QString kEditorsSplitName = QStringLiteral("ZNScriptEditorCharacterEditorContainerSplitViewController");
const QString kTimelineName = QStringLiteral("ZNTimelineEditorViewController");
const QString kToolbarName = QStringLiteral("ZNMainToolbarController");
const QString kScriptEditorName = QStringLiteral("ZNScriptEditorViewController");
const QString kCharacterEditorName = QStringLiteral("ZNCharacterEditorViewController");

QWidget* makeHost(const QString& name, QWidget* parent)
{
    auto* host = new QWidget(parent);
    host->setObjectName(name);
    return host;
}

} // namespace

QStringList ZNMainViewController::paneNames()
{
    return {kToolbarName, kTimelineName, kScriptEditorName, kCharacterEditorName};
}

ZNMainViewController::ZNMainViewController(QObject* parent) : ZNViewController(parent)
{
    setObjectName(QStringLiteral("ZNMainViewController"));
}

ZNMainViewController::~ZNMainViewController() = default;

void ZNMainViewController::setZnDocument(ZNControlledDocument* document)
{
    if (document != znDocument())
        storeDocument(document);
}

ZNScriptEditorCharacterEditorContainerSplitViewController*
ZNMainViewController::scriptEditorCharacterEditorContainerSplitViewController() const
{
    // The cast gives null for a null child or one of another class, so callers have to check the
    // result.
    return qobject_cast<ZNScriptEditorCharacterEditorContainerSplitViewController*>(
        childZNViewContollerWithKey(kEditorsSplitName));
}

ZNViewController* ZNMainViewController::mainToolbarController() const
{
    return childZNViewContollerWithKey(kToolbarName);
}

QWidget* ZNMainViewController::loadView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("ZNMainView"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolbarHost = makeHost(QStringLiteral("toolbarContainerView"), view);
    m_toolbarHost->setMinimumHeight(36);
    layout->addWidget(m_toolbarHost);
    m_split = new QSplitter(Qt::Vertical, view);
    m_split->setObjectName(QStringLiteral("scriptTimelineSplitView"));
    m_split->setChildrenCollapsible(true);
    m_editorsHost = makeHost(QStringLiteral("scriptCharacterContainerView"), m_split);
    m_timelineHost = makeHost(QStringLiteral("timelineEditorContainerView"), m_split);
    m_editorsHost->setMinimumHeight(kPaneMinimum);
    m_timelineHost->setMinimumHeight(kPaneMinimum);
    // The order of adding fixes the indexes: 0 is the editors, 1 the timeline. The calls below,
    // updateStretch and the collapse test on sizes() rely on it.
    m_split->addWidget(m_editorsHost);
    m_split->addWidget(m_timelineHost);
    // A collapsible pane can be dragged straight to 0 despite its minimum height; it cannot rest
    // between 0 and 200.
    m_split->setCollapsible(0, true);
    m_split->setCollapsible(1, true);
    m_split->setStretchFactor(0, 1);
    m_split->setStretchFactor(1, 0);
    // These act as a proportion: the splitter scales them to the height it really gets.
    m_split->setSizes({460, 300});
    layout->addWidget(m_split, 1);
    // A window resize moves no divider and emits no splitterMoved. The filters on the two hosts
    // catch that case, the connection below catches drags.
    m_editorsHost->installEventFilter(this);
    m_timelineHost->installEventFilter(this);
    connect(m_split, &QSplitter::splitterMoved, this, [this] { splitViewDidResizeSubviews(); });
    return view;
}

void ZNMainViewController::viewDidLoad()
{
    // The hosts made in loadView must exist by now, since the panes are put into them.
    auto* editors = new ZNScriptEditorCharacterEditorContainerSplitViewController;
    editors->embedViewIn(m_editorsHost);
    setChildZNViewController(editors, kEditorsSplitName);

    addPane(kTimelineName, m_timelineHost);
    // The toolbar finds the timeline editor as its sibling under this controller.
    addPane(kToolbarName, m_toolbarHost);
}

bool ZNMainViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && (watched == m_timelineHost || watched == m_editorsHost))
        splitViewDidResizeSubviews();
    return ZNViewController::eventFilter(watched, event);
}

void ZNMainViewController::updateStretch()
{
    // The editors take a window resize while they are higher than their minimum, else the
    // timeline does.
    const bool editorsTake = m_editorsHost->isVisible() && m_editorsHost->height() > kPaneMinimum;
    // At a height of 200 the factors become 0 and 1 and the timeline grows; at 201 they are 1 and
    // 0. A hidden editors' pane leaves the growth to the timeline too.
    m_split->setStretchFactor(0, editorsTake ? 1 : 0);
    m_split->setStretchFactor(1, editorsTake ? 0 : 1);
}

void ZNMainViewController::splitViewDidResizeSubviews()
{
    // This method is public and may be called before loadView has made the split.
    if (!m_split)
        return;
    updateStretch();
    ZNControlledDocument* document = znDocument();
    // Without a document the collapsed flag keeps its last value, so a pane that reappears
    // meanwhile is still noticed at the first resize after a document is set.
    if (!document)
        return;
    const QList<int> sizes = m_split->sizes();
    // A missing second size reads as 0 and counts as collapsed. Sizes of {760, 0} set the flag; a
    // later {460, 300} finds it set and posts one reload, and further resizes post nothing until
    // the pane collapses again.
    const bool collapsed = sizes.value(1) <= 0 || m_timelineHost->width() <= 0;
    if (m_timelineCollapsed && !collapsed) {
        QVariantMap info;
        // The key is left out when there is no valid selection, so receivers must cope without it.
        const QVariant selection = document->selectedFilmedLine();
        if (selection.isValid())
            info.insert(QStringLiteral("selection"), selection);
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNReloadTimelineNotification),
                                                 document->notificationSender(), info);
    }
    m_timelineCollapsed = collapsed;
}

ZNScriptEditorCharacterEditorContainerSplitViewController::ZNScriptEditorCharacterEditorContainerSplitViewController(
    QObject* parent)
    : ZNViewController(parent)
{
    setObjectName(kEditorsSplitName);
}

ZNScriptEditorCharacterEditorContainerSplitViewController::
    ~ZNScriptEditorCharacterEditorContainerSplitViewController() = default;

ZNViewController* ZNScriptEditorCharacterEditorContainerSplitViewController::scriptEditorViewController() const
{
    return childZNViewContollerWithKey(kScriptEditorName);
}

ZNViewController* ZNScriptEditorCharacterEditorContainerSplitViewController::characterEditorViewController() const
{
    return childZNViewContollerWithKey(kCharacterEditorName);
}

QWidget* ZNScriptEditorCharacterEditorContainerSplitViewController::loadView()
{
    m_split = new QSplitter(Qt::Horizontal);
    m_split->setObjectName(QStringLiteral("containerSplitView"));
    m_scriptHost = makeHost(QStringLiteral("scriptEditorContainerView"), m_split);
    m_characterHost = makeHost(QStringLiteral("characterEditorContainerView"), m_split);
    m_scriptHost->setMinimumWidth(kPaneMinimum);
    m_characterHost->setMinimumWidth(kPaneMinimum);
    m_split->addWidget(m_scriptHost);
    m_split->addWidget(m_characterHost);
    m_split->setCollapsible(0, false);
    m_split->setCollapsible(1, true);
    m_split->setStretchFactor(0, 3);
    m_split->setStretchFactor(1, 1);
    // A filter sees a resize before the widget handles it. The split's filter thus runs while the
    // hosts still have their old widths, and the script host's resize follows once the splitter
    // lays them out, which gives the will/did pair.
    m_split->installEventFilter(this);
    m_scriptHost->installEventFilter(this);
    return m_split;
}

void ZNScriptEditorCharacterEditorContainerSplitViewController::viewDidLoad()
{
    addPane(kScriptEditorName, m_scriptHost);
    addPane(kCharacterEditorName, m_characterHost);
}

bool ZNScriptEditorCharacterEditorContainerSplitViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == m_split)
            splitViewWillResizeSubviews();
        else if (watched == m_scriptHost)
            splitViewDidResizeSubviews();
    }
    return ZNViewController::eventFilter(watched, event);
}

void ZNScriptEditorCharacterEditorContainerSplitViewController::splitViewWillResizeSubviews()
{
    // Until the flag is reset, the decision made earlier stands.
    if (m_resizingSubViews)
        return;
    ZNViewController* script = scriptEditorViewController();
    QTreeView* outline = script ? script->scriptOutlineView() : nullptr;
    if (!outline) {
        m_shouldReloadScriptOutlineView = false;
        return;
    }
    // Room for the columns plus two indentation steps. With an indentation of 20 and columns of
    // 100 and 250 this is 390: an outline 400 wide asks for a new layout, one 390 wide does not.
    int needed = 2 * outline->indentation();
    for (int column = 0; column < outline->header()->count(); ++column)
        needed += outline->columnWidth(column);
    m_shouldReloadScriptOutlineView = outline->width() > needed;
}

void ZNScriptEditorCharacterEditorContainerSplitViewController::splitViewDidResizeSubviews()
{
    if (m_shouldReloadScriptOutlineView && !m_resizingSubViews) {
        // Raised before the layout, so that a resize caused by it cannot start another.
        m_resizingSubViews = true;
        reloadScriptOutline();
    }
    m_resetResizing.schedule(0.75, [this] { resetResizingFlag(); });
}

void ZNScriptEditorCharacterEditorContainerSplitViewController::reloadScriptOutline()
{
    ZNViewController* script = scriptEditorViewController();
    QTreeView* outline = script ? script->scriptOutlineView() : nullptr;
    if (!outline)
        return;
    // The two setSelecting calls must enclose both the layout and the select call, or the restored
    // selection would count as the user's.
    ZNSelectableTreeController* tree = script->scriptNodesTreeController();
    if (tree)
        tree->setSelecting(true);
    QItemSelectionModel* selection = outline->selectionModel();
    // Copied before the layout; ClearAndSelect then puts back exactly this, whatever is selected
    // by that time.
    const QItemSelection saved = selection ? selection->selection() : QItemSelection();
    // Row heights follow the new width (wrapped texts).
    outline->doItemsLayout();
    if (selection)
        selection->select(saved, QItemSelectionModel::ClearAndSelect);
    if (tree)
        tree->setSelecting(false);
    // Counts finished layouts only; the early return above leaves it unchanged.
    ++m_reloads;
}

} // namespace zn
