/*
 * Puts report text on disk as UTF-8, either in one call or piece by piece, and settles file and
 * project names. Both ways of writing go through QSaveFile, which replaces the target only on
 * commit; a stream destroyed without a successful commit leaves the earlier file in place.
 */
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
    // requiredSpace gives an upper bound for the UTF-8 length, so the buffer is filled without
    // growing and cut to the bytes really used afterwards.
    QByteArray bytes(utf8.requiredSpace(length), Qt::Uninitialized);
    char* end = bytes.data();
    for (const QStringView part : parts)
        end = utf8.appendToBuffer(end, part);
    bytes.truncate(end - bytes.data());
    return bytes;
}

namespace {

bool failedWriting(const QString& path, const QSaveFile& file, ZNError* error)
{
    // Both values go into one arg call, so a "%2" inside the path is not taken for a placeholder.
    return fail(error, ZNError(QString::fromLatin1(kZNFileErrorDomain), int(file.error()),
                               QStringLiteral("The file “%1” could not be written: %2").arg(path, file.errorString())));
}

} // namespace

bool znWriteReportFile(const QString& path, const QByteArray& bytes, ZNError* error)
{
    QSaveFile file(path);
    // The order matters: a failed open or a short write skips commit, and the target is not
    // replaced.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    return failedWriting(path, file, error);
}

struct ZNReportFileStream::Private {
    explicit Private(const QString& p) : path(p), file(p) { ok = file.open(QIODevice::WriteOnly); }
    QString path;
    QSaveFile file;
    bool ok = false;
    // One encoder for every piece: a surrogate pair split between two pieces is encoded whole.
    QStringEncoder utf8{QStringEncoder::Utf8};
    QByteArray bytes;
};

ZNReportFileStream::ZNReportFileStream(const QString& path) : m_d(std::make_unique<Private>(path))
{
}

ZNReportFileStream::~ZNReportFileStream() = default;

void ZNReportFileStream::write(QStringView text)
{
    if (!m_d->ok || text.isEmpty())
        return;
    const qsizetype room = m_d->utf8.requiredSpace(text.size());
    // The buffer only grows, so its size says nothing about the current piece; the length written
    // comes from the encoder's end pointer.
    if (m_d->bytes.size() < room)
        m_d->bytes.resize(room);
    const char* end = m_d->utf8.appendToBuffer(m_d->bytes.data(), text);
    const qsizetype length = end - m_d->bytes.constData();
    // A short write clears ok, which stops later pieces and keeps commit from publishing a file
    // with a gap.
    m_d->ok = m_d->file.write(m_d->bytes.constData(), length) == length;
}

bool ZNReportFileStream::commit(ZNError* error)
{
    if (m_d->ok && m_d->file.commit())
        return true;
    return failedWriting(m_d->path, m_d->file, error);
}

QString znUniqueReportFileName(const QString& baseName, const QString& extension, QStringList& taken)
{
    QString name = baseName + extension;
    // Case is ignored because "a_b.html" and "A_B.html" are one file on some file systems. With
    // "A_B.html" and "A_B_2.html" taken, the next name is "A_B_3.html".
    for (int n = 2; taken.contains(name, Qt::CaseInsensitive); ++n)
        name = baseName + u'_' + QString::number(n) + extension;
    taken.append(name);
    return name;
}

QString znProjectNameForPrintOf(const ZNTaskDocument* document)
{
    // The cast gives null for a null document and for one that is no ZNSnapshotHost; both end at
    // the fallback name.
    const auto* host = dynamic_cast<const ZNSnapshotHost*>(document);
    const QString name = host ? host->projectNameForPrint() : QString();
    return name.isEmpty() ? QStringLiteral("Untitled ZN2 Project") : name;
}

} // namespace zn
