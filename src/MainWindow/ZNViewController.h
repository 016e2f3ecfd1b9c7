#pragma once

#include "Common/ViewUtilities/ZNBaseViewController.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

class QTreeView;

namespace zn {

class ObjectContext;
class ZNCharacter;
class ZNControlledDocument;
class ZNSelectableTreeController;

// The base of every pane controller of the main window: it knows the project document (weakly),
// keeps its child controllers by name (their class name) and hands a new document down the
// tree, so that setting the document on the root reaches every pane.
class ZNViewController : public ZNBaseViewController {
    Q_OBJECT
public:
    explicit ZNViewController(QObject* parent = nullptr);
    ~ZNViewController() override;

    ZNControlledDocument* znDocument() const;
    // A different document: announced (documentChanged), handed to the children, then the
    // document is told about this controller so it can give it its per-document objects.
    virtual void setZnDocument(ZNControlledDocument* document);
    ObjectContext* managedObjectContext() const;

    ZNViewController* parentZNViewController() const { return m_parent; }
    // Takes the child (both must be given); it gets this controller's document.
    void setChildZNViewController(ZNViewController* child, const QString& key);
    ZNViewController* childZNViewContollerWithKey(const QString& key) const;
    void removeChildZNViewControllerWithKey(const QString& key);
    QStringList childKeys() const;
    // The pane registered under className, its view put into host, kept as a child of that name.
    ZNViewController* addPane(const QString& className, QWidget* host);

    // The document's teardown calls this on the root; panes release what they hold.
    virtual void close() { }

    // The script editor's outline, for the editors' split (none for other panes).
    virtual QTreeView* scriptOutlineView() const { return nullptr; }
    virtual ZNSelectableTreeController* scriptNodesTreeController() const { return nullptr; }
    // The character editor's filter, for a recording session started from the menu: the script
    // shows the lines of these characters, or every line when none is given (other panes ignore it).
    virtual void filterToCharacters(const std::vector<ZNCharacter*>& characters) { (void)characters; }

signals:
    void documentChanged();

protected:
    // Stores the document and hands it to the children, without the announcement.
    void storeDocument(ZNControlledDocument* document);

private:
    QPointer<ZNControlledDocument> m_document;
    QPointer<ZNViewController> m_parent;
    std::vector<std::pair<QString, QPointer<ZNViewController>>> m_children; // in the order added
};

// Makes the pane controllers by class name. Subsystems register their panes at start-up;
// a name nobody registered gets an empty pane.
namespace ZNPaneRegistry {
using Factory = std::function<ZNViewController*()>;
void registerPane(const QString& className, Factory factory);
void unregisterPane(const QString& className);
ZNViewController* makePane(const QString& className);
QStringList names(); // of the registered panes, sorted
} // namespace ZNPaneRegistry

} // namespace zn
