/*
 * Shows the start window: buttons for new, existing and cloud projects on the left, the recent
 * projects on the right. The actions go to the document controller, which must be set before the
 * list fills or the project buttons do anything. loadContents rebuilds the list from that
 * controller whenever the window is shown, the controller changes or the recent list is cleared. A
 * loaded document closes the window by itself, and a flag keeps that apart from other closes,
 * which are reported through closedByUser.
 */
#include "MainWindow/ZNWelcomeWindowController.h"

#include "MainWindow/MainWindowLog.h"
#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNBundleInfo.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNShellNotifications.h"
#include "MainWindow/ZNWelcomeCustomView.h"
#include "Platform/Ui/WindowPlacement.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace zn {

namespace {

QString abbreviatedFolder(const QString& folder)
{
    const QString home = QDir::homePath();
    if (folder == home)
        return QStringLiteral("~");
    // The slash is part of the test so that only whole folder names match. With the home
    // "/home/ann", "/home/ann/films" becomes "~/films", while "/home/anna/films" stays as it is.
    if (folder.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + folder.mid(home.size());
    return folder;
}

// One pixel thick; the layout stretches it in the other direction.
ZNWelcomeCustomView* separator(QWidget* parent, bool vertical)
{
    auto* line = new ZNWelcomeCustomView(parent);
    line->setBackgroundColor(QColor(Qt::lightGray));
    if (vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    return line;
}

} // namespace

ZNWelcomeWindowController::ZNWelcomeWindowController(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("ZNWelcomeWindowController"));
    setWindowTitle(tr("Welcome to Zarnel"));
    // ZNWelcomeCustomView paints white unless told otherwise, so both panes are given the window
    // colour. It is read once, here, so a later palette change does not reach them.
    const QColor paneColor = palette().color(QPalette::Window);

    m_leftView = new ZNWelcomeCustomView(this);
    m_leftView->setObjectName(QStringLiteral("leftView"));
    m_leftView->setBackgroundColor(paneColor);
    m_rightView = new ZNWelcomeCustomView(this);
    m_rightView->setObjectName(QStringLiteral("rightView"));
    m_rightView->setBackgroundColor(paneColor);

    m_image = new QLabel(m_leftView);
    m_image->setAlignment(Qt::AlignCenter);
    const QImage image = ZNBundleInfo::productImage();
    // A missing image is only logged; the window works without it.
    if (image.isNull())
        qCWarning(lcMainWindow, "Image can't be loaded?");
    else
        m_image->setPixmap(QPixmap::fromImage(image).scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_title = new QLabel(ZNBundleInfo::productName(), m_leftView);
    m_title->setObjectName(QStringLiteral("welcomeTitleLabel"));
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(42);
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignCenter);
    m_version = new QLabel(tr("Version %1").arg(ZNBundleInfo::shortVersionString()), m_leftView);
    m_version->setObjectName(QStringLiteral("versionLabel"));
    QFont versionFont = m_version->font();
    versionFont.setPointSizeF(12);
    m_version->setFont(versionFont);
    m_version->setAlignment(Qt::AlignCenter);
    // The vendor line takes no space.
    m_vendor = new QLabel(m_leftView);
    m_vendor->setObjectName(QStringLiteral("vendorLabel"));
    m_vendor->hide();

    m_new = new QPushButton(tr("New Project"), m_leftView);
    m_new->setObjectName(QStringLiteral("createNewProjectButton"));
    m_new->setDefault(true);
    m_open = new QPushButton(tr("Open Project…"), m_leftView);
    m_open->setObjectName(QStringLiteral("openProjectButton"));
    m_cloud = new QPushButton(tr("Open Cloud Project…"), m_leftView);
    m_cloud->setObjectName(QStringLiteral("importCloudProjectButton"));
    // The hook is looked at once, during construction, so a cloud client that appears later does
    // not enable this button.
    m_cloud->setEnabled(bool(part(kZNCloudHooks).showProjectList)); // with a cloud client only
    for (QPushButton* b : {m_new, m_open, m_cloud})
        b->setMinimumWidth(220);
    connect(m_new, &QPushButton::clicked, this, &ZNWelcomeWindowController::didClickNew);
    connect(m_open, &QPushButton::clicked, this, &ZNWelcomeWindowController::didClickOpen);
    connect(m_cloud, &QPushButton::clicked, this, &ZNWelcomeWindowController::didClickImportCloudProject);

    auto* left = new QVBoxLayout(m_leftView);
    left->setContentsMargins(32, 32, 32, 28);
    left->setSpacing(10);
    // Together with the stretch at the end, this keeps the block centred vertically when the
    // window grows.
    left->addStretch(1);
    left->addWidget(m_image);
    left->addWidget(m_title);
    left->addWidget(m_version);
    left->addWidget(m_vendor);
    left->addSpacing(18);
    left->addWidget(separator(m_leftView, false));
    left->addSpacing(18);
    left->addWidget(m_new, 0, Qt::AlignHCenter);
    left->addWidget(m_open, 0, Qt::AlignHCenter);
    left->addWidget(m_cloud, 0, Qt::AlignHCenter);
    left->addStretch(1);

    auto* recentTitle = new QLabel(tr("Recent Projects"), m_rightView);
    QFont headingFont = recentTitle->font();
    headingFont.setBold(true);
    recentTitle->setFont(headingFont);
    m_model = new QStandardItemModel(0, 3, this);
    m_model->setHorizontalHeaderLabels({tr("Name"), tr("Folder"), tr("Last Opened")});
    m_table = new QTreeView(m_rightView);
    m_table->setObjectName(QStringLiteral("recentDocumentTableView"));
    m_table->setModel(m_model);
    m_table->setRootIsDecorated(false);
    m_table->setUniformRowHeights(true);
    m_table->setAlternatingRowColors(true);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A tree view stretches its last column by default. With that off, the name and folder columns
    // share the spare width and the date takes just what it needs.
    m_table->header()->setStretchLastSection(false);
    m_table->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_table->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    // The view's row is used directly as an index into m_rows. This holds because the view doesn't
    // sort; turning sorting on would need another way to find the path.
    connect(m_table, &QTreeView::doubleClicked, this,
            [this](const QModelIndex& index) { didDoubleClickRecentTableView(index.row()); });
    m_clear = new QPushButton(tr("Clear List"), m_rightView);
    m_clear->setObjectName(QStringLiteral("clearRecentListButton"));
    connect(m_clear, &QPushButton::clicked, this, &ZNWelcomeWindowController::didClickClearRecentList);

    auto* right = new QVBoxLayout(m_rightView);
    right->setContentsMargins(20, 24, 20, 20);
    right->setSpacing(10);
    right->addWidget(recentTitle);
    right->addWidget(m_table, 1);
    right->addWidget(m_clear, 0, Qt::AlignRight);

    auto* layout = new QHBoxLayout(this);
    // Without margins or spacing the panes meet the separator, which runs the full height. Extra
    // width goes to the right pane, the only one with a stretch factor.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_leftView, 0);
    layout->addWidget(separator(this, true));
    layout->addWidget(m_rightView, 1);
    resize(860, 480);
    m_placement = new WindowPlacement(*this);

    // These two notifications drive the window from outside: a loaded document closes it, and a
    // cleared recent list makes it read the list again.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    m_observers.emplace_back(center.addObserver(
        QString::fromLatin1(kZNDocumentDidLoadNotification), nullptr,
        [this](const Notification&) { documentDidLoad(); }, this));
    m_observers.emplace_back(center.addObserver(
        QString::fromLatin1(kZNClearRecentDocumentNotification), nullptr,
        [this](const Notification&) { loadContents(); }, this));
}

ZNWelcomeWindowController::~ZNWelcomeWindowController() = default;

// Can be called again to swap controllers, or with null, which empties the list.
void ZNWelcomeWindowController::setDocumentController(ZNDocumentController* controller)
{
    if (m_documentController)
        disconnect(m_documentController, nullptr, this, nullptr);
    m_documentController = controller;
    // As the File menu's items: no other project while one is on its way (a cloud download).
    const auto follow = [this](bool enabled) {
        // The table is included because a double click on a row opens a project too. The cloud
        // button is left out; its state depends on the hook alone.
        for (QWidget* opening :
             {static_cast<QWidget*>(m_new), static_cast<QWidget*>(m_open), static_cast<QWidget*>(m_table)})
            opening->setEnabled(enabled);
    };
    if (controller) {
        connect(controller, &ZNDocumentController::newFileOpenFileMenuEnabledChanged, this, follow);
        // The signal reports later changes only, so the present state is applied by hand.
        follow(controller->newFileOpenFileMenuEnabled());
    }
    loadContents();
}

void ZNWelcomeWindowController::setMenuBar(QMenuBar* bar)
{
    // The previous bar is destroyed at once, so pointers to its menus must not be kept beyond this
    // call.
    delete m_menuBar.data();
    m_menuBar = bar;
    layout()->setMenuBar(bar);
}

void ZNWelcomeWindowController::showEvent(QShowEvent* event)
{
    // Read again on every show, also when the window comes back from being minimised, so projects
    // deleted in the meantime drop out.
    loadContents();
    QWidget::showEvent(event);
    // Left to the window manager, it may open in a corner of the screen, partly off it.
    if (!event->spontaneous())
        m_placement->place(nullptr);
}

void ZNWelcomeWindowController::loadContents()
{
    // m_rows and the model are emptied and filled together, since row n of one must describe row n
    // of the other. Removing the rows rather than clearing the model keeps the column headings.
    m_rows.clear();
    m_model->removeRows(0, m_model->rowCount());
    if (!m_documentController)
        return;
    for (const QString& path : m_documentController->recentDocumentURLs()) {
        const QFileInfo info(path);
        // A missing file is left out of the display only; the controller's list is not changed. So
        // a row number is no index into that list: of three paths with the second missing, row 1
        // is the third path.
        if (!info.exists())
            continue;
        QVariantMap row;
        row.insert(QStringLiteral("name"), info.fileName());
        row.insert(QStringLiteral("fileName"), info.fileName());
        row.insert(QStringLiteral("pathName"), abbreviatedFolder(info.absolutePath()));
        // Projects noted before opening times were kept fall back to the access time.
        QDateTime accessed = m_documentController->recentDocumentOpenedDate(path);
        // The stored time is converted to local time for display. If the file system gives no
        // access time either, the row has no date entry and its cell stays blank.
        if (!accessed.isValid())
            accessed = info.lastRead();
        else
            accessed = accessed.toLocalTime();
        if (accessed.isValid())
            row.insert(QStringLiteral("date"), accessed);
        // The absolute path is what a double click opens; the shortened folder is for reading
        // only.
        row.insert(QStringLiteral("url"), info.absoluteFilePath());
        m_rows.append(row);

        auto* name = new QStandardItem(info.fileName());
        name->setToolTip(info.absoluteFilePath());
        auto* folder = new QStandardItem(row.value(QStringLiteral("pathName")).toString());
        auto* date =
            new QStandardItem(accessed.isValid() ? QLocale().toString(accessed, QLocale::ShortFormat) : QString());
        // The model takes ownership of the three items.
        m_model->appendRow({name, folder, date});
    }
}

void ZNWelcomeWindowController::didClickNew()
{
    // Asked again here, as the slot can be reached in ways other than the button, whose enabled
    // state only mirrors this value.
    if (m_documentController && m_documentController->newFileOpenFileMenuEnabled())
        m_documentController->newDocument();
}

void ZNWelcomeWindowController::didClickOpen()
{
    if (m_documentController && m_documentController->newFileOpenFileMenuEnabled())
        m_documentController->openDocument();
}

void ZNWelcomeWindowController::didClickImportCloudProject()
{
    // The cloud client asks to log in first when nobody is.
    if (const ZNAppDelegate::CloudHooks cloud = part(kZNCloudHooks); cloud.showProjectList)
        cloud.showProjectList();
}

void ZNWelcomeWindowController::didClickClearRecentList()
{
    // The rows are not touched here; they are reloaded when kZNClearRecentDocumentNotification
    // arrives.
    if (m_documentController)
        m_documentController->clearRecentDocuments();
}

void ZNWelcomeWindowController::didDoubleClickRecentTableView(int row)
{
    // An invalid index has row -1 and is turned away here, as is a row beyond the current list.
    if (row < 0 || row >= m_rows.size() || !m_documentController || !m_documentController->newFileOpenFileMenuEnabled())
        return;
    m_documentController->openDocumentWithContentsOfURL(m_rows[row].value(QStringLiteral("url")).toString(), true, {});
}

void ZNWelcomeWindowController::documentDidLoad()
{
    // close() delivers the close event before it returns, so closeEvent sees the flag set. It is
    // reset straight after, so the next close counts as the user's again.
    m_closingForDocument = true;
    close();
    m_closingForDocument = false;
}

void ZNWelcomeWindowController::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // A close() from elsewhere in the program counts as the user's too, since only documentDidLoad
    // sets the flag.
    if (!m_closingForDocument)
        emit closedByUser();
}

} // namespace zn
