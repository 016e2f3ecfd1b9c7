/*
 * Keeps a tree of pane controllers and passes the project document down it, and makes panes by
 * class name from a registry filled at run time. addPane joins the two: it makes the pane, embeds
 * its view and adds it as a child, which also gives it the current document. Documents and
 * children are held by weak pointers, so either may vanish and leave a null behind.
 */
#include "MainWindow/ZNViewController.h"

#include "MainWindow/ZNControlledDocument.h"

#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace zn {

ZNViewController::ZNViewController(QObject* parent) : ZNBaseViewController(parent)
{
}

ZNViewController::~ZNViewController() = default;

ZNControlledDocument* ZNViewController::znDocument() const
{
    return m_document;
}

void ZNViewController::storeDocument(ZNControlledDocument* document)
{
    m_document = document;
    for (auto& [key, child] : m_children) {
        // Each child runs its own setZnDocument, so the document hears of the children before it
        // hears of this controller. Children must not be added or removed here meanwhile, as that
        // would invalidate the loop.
        if (child)
            child->setZnDocument(document);
    }
}

void ZNViewController::setZnDocument(ZNControlledDocument* document)
{
    // If the old document was already destroyed, m_document is null, so setting null returns here
    // without a signal.
    if (document == m_document)
        return;
    // Listeners still get the previous document from znDocument() during this signal.
    emit documentChanged();
    storeDocument(document);
    if (document)
        document->childZNViewControllerDidSetZNDocument(this);
}

ObjectContext* ZNViewController::managedObjectContext() const
{
    return m_document ? m_document->managedObjectContext() : nullptr;
}

void ZNViewController::setChildZNViewController(ZNViewController* child, const QString& key)
{
    if (!child || key.isEmpty())
        return;
    // Keys stay unique: a child already under this key is detached and deleted later.
    removeChildZNViewControllerWithKey(key);
    child->setParent(this);
    // The parent link and the entry are in place before the document arrives, so the child can
    // reach its parent while it sets itself up.
    child->m_parent = this;
    m_children.emplace_back(key, child);
    child->setZnDocument(m_document);
}

ZNViewController* ZNViewController::childZNViewContollerWithKey(const QString& key) const
{
    if (key.isEmpty())
        return nullptr;
    for (const auto& [k, child] : m_children) {
        if (k == key)
            return child;
    }
    return nullptr;
}

void ZNViewController::removeChildZNViewControllerWithKey(const QString& key)
{
    auto it = std::find_if(m_children.begin(), m_children.end(), [&](const auto& entry) { return entry.first == key; });
    if (it == m_children.end())
        return;
    if (ZNViewController* child = it->second) {
        child->m_parent = nullptr;
        // Deletion waits for the event loop, so a child may have itself removed from within one of
        // its own calls. An entry whose child is already gone is still erased.
        child->deleteLater();
    }
    m_children.erase(it);
}

ZNViewController* ZNViewController::addPane(const QString& className, QWidget* host)
{
    ZNViewController* pane = ZNPaneRegistry::makePane(className);
    // The view is embedded before the child gets its document. makePane gives a pane even for an
    // unknown name, so no null check is needed.
    pane->embedViewIn(host);
    setChildZNViewController(pane, className);
    return pane;
}

QStringList ZNViewController::childKeys() const
{
    QStringList keys;
    for (const auto& entry : m_children)
        keys.append(entry.first);
    return keys;
}

namespace {

QHash<QString, ZNPaneRegistry::Factory>& factories()
{
    // A local static exists from its first use, so panes can be registered even during static
    // initialisation.
    static QHash<QString, ZNPaneRegistry::Factory> registry;
    return registry;
}

// Stands in for a pane whose subsystem has not registered it yet.
class ZNEmptyPaneController : public ZNViewController {
public:
    explicit ZNEmptyPaneController(QString title) : m_title(std::move(title)) { }

protected:
    QWidget* loadView() override
    {
        auto* view = new QFrame;
        view->setObjectName(QStringLiteral("ZNEmptyPane"));
        view->setFrameShape(m_title.isEmpty() ? QFrame::NoFrame : QFrame::StyledPanel);
        auto* layout = new QVBoxLayout(view);
        auto* label = new QLabel(m_title, view);
        label->setAlignment(Qt::AlignCenter);
        label->setEnabled(false); // a quiet caption, not a control
        layout->addWidget(label);
        return view;
    }

private:
    QString m_title;
};

QString paneTitle(const QString& className)
{
    if (className == QLatin1String("ZNScriptEditorViewController"))
        return ZNViewController::tr("Script");
    if (className == QLatin1String("ZNCharacterEditorViewController"))
        return ZNViewController::tr("Characters");
    if (className == QLatin1String("ZNTimelineEditorViewController"))
        return ZNViewController::tr("Timeline");
    return QString();
}

} // namespace

void ZNPaneRegistry::registerPane(const QString& className, Factory factory)
{
    // A second registration of a name replaces the first; panes already made are unaffected.
    factories().insert(className, std::move(factory));
}

void ZNPaneRegistry::unregisterPane(const QString& className)
{
    factories().remove(className);
}

QStringList ZNPaneRegistry::names()
{
    QStringList list = factories().keys();
    // QHash has no defined key order.
    list.sort();
    return list;
}

ZNViewController* ZNPaneRegistry::makePane(const QString& className)
{
    const Factory factory = factories().value(className);
    if (factory) {
        if (ZNViewController* pane = factory())
            return pane;
    }
    auto* pane = new ZNEmptyPaneController(paneTitle(className));
    pane->setObjectName(className);
    return pane;
}

} // namespace zn
