/*
 * Copies the contents of one recording folder into a zip archive on behalf of a background task.
 * taskMain() lists the folder once, looks up the line behind each take, and streams the files
 * through a ZipWriter into a hidden partial file next to the target. ZipWriter keeps the text of
 * its failure, which fail() turns into the task's last error. The writer must be finished and gone
 * before the partial file is renamed over the target or removed, so it lives in a block of its
 * own.
 */
#include "DialogueRecording/ZNExportAllRecordingTask.h"

#include "DialogueRecording/RecordingLog.h"
#include "DialogueRecording/ZNLocalRecordingFileInformationCollector.h"
#include "DialogueRecording/ZNTakeBookkeeping.h"
#include "DialogueRecording/ZNTakeLines.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <minizip/zip.h>

#include <cstdio>

namespace zn {

namespace {

// A zip archive being written, entry by entry, with the cause of its first failure.
class ZipWriter {
public:
    explicit ZipWriter(const QString& path)
        : m_zip(zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE))
    {
        // A failed open leaves m_zip null, which open() and finish() both answer with false, so
        // the caller needs no check of its own after construction.
        if (!m_zip)
            m_error = QStringLiteral("%1 cannot be created.").arg(path);
    }
    // Closes an archive that never reached finish(), for instance after a failed entry. finish()
    // sets m_zip to null first, so the handle is not closed twice.
    ~ZipWriter()
    {
        if (m_zip)
            zipClose(m_zip, nullptr);
    }
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    const QString& error() const { return m_error; }

    // The trailing slash is what marks a zip entry as a folder; it is opened and closed again with
    // no data in between.
    bool addFolder(const QString& name, const QDateTime& time) { return open(name + u'/', time, false) && close(); }

    // Streams the file in, so a take of any size costs one buffer.
    bool addFile(const QString& name, const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            m_error = QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString());
            return false;
        }
        // The size has to be known before the entry is opened: from 0xffffffff bytes on, the
        // 32-bit size fields no longer suffice and the entry needs zip64 headers.
        if (!open(name, QFileInfo(file).lastModified(), file.size() >= 0xffffffffLL))
            return false;
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        for (;;) {
            const qint64 got = file.read(buffer.data(), buffer.size());
            if (got < 0) {
                m_error = QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString());
                // Ends the open entry before giving up. Should this fail too, its message replaces
                // the one about reading.
                close();
                return false;
            }
            if (got == 0)
                break;
            if (zipWriteInFileInZip(m_zip, buffer.constData(), unsigned(got)) != ZIP_OK) {
                m_error = QStringLiteral("The archive cannot be written (is the disk full?).");
                close();
                return false;
            }
        }
        return close();
    }

    bool finish()
    {
        // The handle leaves m_zip before it is closed because zipClose() frees it even when it
        // fails, and the destructor must not see it again. The central directory is written here,
        // so a full disk may show up only at this point.
        zipFile zip = m_zip;
        m_zip = nullptr;
        if (zip && zipClose(zip, nullptr) != ZIP_OK) {
            m_error = QStringLiteral("The archive cannot be completed (is the disk full?).");
            return false;
        }
        return zip != nullptr;
    }

private:
    bool open(const QString& name, const QDateTime& time, bool large)
    {
        if (!m_zip)
            return false;
        zip_fileinfo info{};
        // An invalid time, as a file system may report, becomes the current time.
        const QDateTime local = time.isValid() ? time.toLocalTime() : QDateTime::currentDateTime();
        info.tmz_date.tm_year = uInt(local.date().year());
        // Months count from 0 here, as in struct tm: March is 2.
        info.tmz_date.tm_mon = uInt(local.date().month() - 1);
        info.tmz_date.tm_mday = uInt(local.date().day());
        info.tmz_date.tm_hour = uInt(local.time().hour());
        info.tmz_date.tm_min = uInt(local.time().minute());
        info.tmz_date.tm_sec = uInt(local.time().second());
        const QByteArray utf8 = name.toUtf8();
        // Bit 11: the name is UTF-8.
        if (zipOpenNewFileInZip4_64(m_zip, utf8.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                    0, 1u << 11, large ? 1 : 0) != ZIP_OK) {
            m_error = QStringLiteral("%1 cannot be added to the archive.").arg(name);
            return false;
        }
        return true;
    }
    bool close()
    {
        if (zipCloseFileInZip(m_zip) != ZIP_OK) {
            m_error = QStringLiteral("The archive cannot be written (is the disk full?).");
            return false;
        }
        return true;
    }

    zipFile m_zip = nullptr;
    QString m_error;
};

} // namespace

// The result is false so that taskMain() can log, record the error and set its own result in one
// statement.
bool ZNExportAllRecordingTask::fail(const QString& cause)
{
    qCWarning(lcRecording) << "Failed to zip files:" << cause;
    setLastError(ZNError(QString::fromLatin1(kZNErrorDomain), kZNZipFailedCode,
                         QStringLiteral("%1 %2").arg(QStringLiteral("Failed to zip files."), cause)));
    return false;
}

bool ZNExportAllRecordingTask::taskMain()
{
    // The manager passes an empty path when the project has no recording folder; that ends here
    // with an error instead of an empty archive.
    const QFileInfo folderInfo(m_workingDirectory);
    if (m_workingDirectory.isEmpty() || !folderInfo.isDir() || !folderInfo.isReadable())
        return fail(QStringLiteral("The recording folder %1 cannot be read.").arg(m_workingDirectory));
    const QDir folder(m_workingDirectory);
    // Read once, because the loop and the take numbers must both work from the same list; files
    // that arrive later change neither.
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    updateProgress(0.0);
    updateMessage(QStringLiteral("Prepare files..."));

    const QFileInfo target(m_outputFileURL);
    const QString top = target.completeBaseName();
    // For "Show.v2.zip" the folder inside the archive is "Show.v2" and the partial file is
    // ".Show.v2.zip.partial". It sits in the target's own folder because rename() cannot move a
    // file across file systems.
    const QString partial = target.dir().filePath(QStringLiteral(".%1.partial").arg(target.fileName()));
    QFile::remove(partial);
    bool ok = true;
    {
        ZipWriter zip(partial);
        const QDateTime now = QDateTime::currentDateTime();
        ok = zip.addFolder(top, now) && zip.addFolder(top + QStringLiteral("/MediaFiles"), now);

        ObjectContext* context = childManagedObjectContext();
        const ZNTakeLines lines = ZNTakeLines::renumbered(context);
        updateProgress(0.1);
        updateMessage(QStringLiteral("Copying..."));
        for (qsizetype i = 0; ok && i < names.size(); ++i) {
            const QString& name = names[i];
            const QString suffix = QFileInfo(name).suffix().toLower();
            if (name.startsWith(u'.') || suffix == QLatin1String("waveform")) {
                // hidden files and waveform caches stay behind
            } else if (suffix == QLatin1String("json") &&
                       !name.contains(QLatin1String("veritone"), Qt::CaseInsensitive)) {
                // JSON files keep their names at the top level. One with "veritone" in its name,
                // in upper or lower case, does not get here and is tested as a take instead.
                ok = zip.addFile(QStringLiteral("%1/%2").arg(top, name), folder.filePath(name));
            } else if (ZNTakeBookkeeping::isTakeName(name)) {
                // A take name starts with the line's uuid and the language code, joined by "_".
                // The code itself carries "-" instead of "_", so "en-US" survives the split whole
                // as parts[1].
                const QStringList parts = QFileInfo(name).completeBaseName().split(u'_');
                const QString& uuid = parts[0];
                const ZNTakeLines::Line line = lines.line(uuid);
                // indexOf() counts from 0, so the second take of a line gets number 2.
                const auto take = std::uint64_t(ZNTakeBookkeeping::takeNamesOfLine(uuid, names).indexOf(name) + 1);
                // The table is nested: line uuid, then file name, then "selected". A missing level
                // yields an empty map, so an unlisted take counts as not chosen.
                const bool selected = m_recordingFileInformation.value(uuid)
                                          .toMap()
                                          .value(name)
                                          .toMap()
                                          .value(QStringLiteral("selected"))
                                          .toBool();
                const QString exportName = takeExportName(line.characterName, line.lineNumber, parts[1], take, selected,
                                                          uuid, QFileInfo(name).suffix());
                ok = zip.addFile(QStringLiteral("%1/MediaFiles/%2").arg(top, exportName), folder.filePath(name));
            }
            updateProgressWithItemIndexReportInterval(i, names.size(), 0.8, 0.1, 1);
        }
        updateMessage(QStringLiteral("Zipping..."));
        // finish() is skipped after a failure, so zip.error() still holds the cause; the
        // destructor then closes the archive.
        ok = ok && zip.finish();
        if (!ok)
            fail(zip.error());
    }
    updateProgress(0.9);
    // The last moment at which a cancel can still leave the old archive in place, since the rename
    // below replaces it.
    if (ok && cancelled())
        ok = fail(QStringLiteral("The export was cancelled."));
    // rename() replaces the old archive in one step; nothing of it is kept or added to.
    if (ok && std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(m_outputFileURL).constData()) != 0)
        ok = fail(QStringLiteral("%1 cannot be replaced.").arg(m_outputFileURL));
    // Serves a failed entry, a cancel and a failed rename alike. After a successful rename the
    // partial name no longer exists.
    if (!ok)
        QFile::remove(partial);
    updateProgress(1.0);
    return ok;
}

} // namespace zn
