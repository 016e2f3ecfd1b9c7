#pragma once

#include "SubtitleFormats/ZNSubtitleSession.h"

#include <QByteArrayView>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <vector>

namespace zn {

class Document;
class ZNConformResultItem;
class ZNConformingWindowController;

// A document's conforming: the change list chosen, read and reviewed, then applied. Main thread.
class ZNConformManager : public QObject {
    Q_OBJECT
public:
    explicit ZNConformManager(Document& document, QObject* parent = nullptr);
    ~ZNConformManager() override;

    // The open panel, then the review; done once the change list was applied, given up
    // (znUserCancelled()) or could not be read.
    void openConformFile(ZNSessionDone done);
    static bool isFromConformaliser(const QString& path);
    // Reads the change list and opens the review on it. A file that is not UTF-8 text or holds
    // no rows ends the session with an error and changes nothing.
    void openConformaliserFileFrom(const QString& path, ZNSessionDone done);
    void startConforming(std::vector<ZNConformResultItem> items, ZNSessionDone done);

    // The rows of a change list: UTF-8, one a line, blank lines left out; none is an error.
    [[nodiscard]] static bool readChangeList(const QString& path, QStringList* rows, ZNError* error);
    // The same from the file's bytes; name is the file's, for the messages.
    [[nodiscard]] static bool changeListRows(QByteArrayView bytes, const QString& name, QStringList* rows,
                                             ZNError* error);

    ZNConformingWindowController* conformingWindowController() const;

private:
    QPointer<Document> m_znDocument;
    QPointer<ZNConformingWindowController> m_conformingWindowController;
};

} // namespace zn
