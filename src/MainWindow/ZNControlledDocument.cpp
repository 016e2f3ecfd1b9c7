#include "MainWindow/ZNControlledDocument.h"

#include <QFileInfo>

namespace zn {

ZNControlledDocument::ZNControlledDocument(QObject* parent) : QObject(parent) {}

ZNControlledDocument::~ZNControlledDocument() = default;

QString ZNControlledDocument::displayName() const
{
    const QString path = filePath();
    return path.isEmpty() ? tr("Untitled") : QFileInfo(path).completeBaseName();
}

void ZNControlledDocument::childZNViewControllerDidSetZNDocument(ZNViewController*) {}

} // namespace zn
