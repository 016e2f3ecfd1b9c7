#include "Reports/BackgroundTask/ZNReportFileWriting.h"

#include "BackgroundTask/ZNTaskDocument.h"
#include "Document/ZNAutoSaveManager.h"

#include <QSaveFile>
#include <QStringEncoder>
#include <QStringList>

namespace zn {

QByteArray znUtf8Joined(std::initializer_list<QStringView> parts)
{
    qsizetype length = 0;
    for (const QStringView part : parts)
        length += part.size();
    QStringEncoder utf8(QStringEncoder::Utf8);
    QByteArray bytes(utf8.requiredSpace(length), Qt::Uninitialized);
    char* end = bytes.data();
    for (const QStringView part : parts)
        end = utf8.appendToBuffer(end, part);
    bytes.truncate(end - bytes.data());
    return bytes;
}

bool znWriteReportFile(const QString& path, const QByteArray& bytes, ZNError* error)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    return fail(error, ZNError(QString::fromLatin1(kZNFileErrorDomain), int(file.error()),
                               QStringLiteral("The file “%1” could not be written: %2").arg(path, file.errorString())));
}

QString znUniqueReportFileName(const QString& baseName, const QString& extension, QStringList& taken)
{
    QString name = baseName + extension;
    for (int n = 2; taken.contains(name, Qt::CaseInsensitive); ++n)
        name = baseName + u'_' + QString::number(n) + extension;
    taken.append(name);
    return name;
}

QString znProjectNameForPrintOf(const ZNTaskDocument* document)
{
    const auto* host = dynamic_cast<const ZNSnapshotHost*>(document);
    const QString name = host ? host->projectNameForPrint() : QString();
    return name.isEmpty() ? QStringLiteral("Untitled ZN2 Project") : name;
}

} // namespace zn
