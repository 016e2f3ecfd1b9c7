/*
 * Decides whether a path lies on a network mount. A file URL becomes a path, the path is resolved
 * and matched against the mount table of the running process, and the type of the winning mount is
 * looked up in a fixed list. When the table cannot be opened or no mount matches, the answer is
 * false.
 */
#include "Common/Utilities/ZNURLHelper.h"

#include <QFile>
#include <QFileInfo>

namespace zn {

namespace {

// mountinfo writes blanks, tabs, new lines and backslashes in paths as octal escapes.
QString unescapeMountPath(QStringView field)
{
    QString path;
    path.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Three characters must follow the backslash. For example, \040 is octal for 32, a blank;
        // a sequence that is not octal or exceeds 255 stays as written.
        if (field[i] == u'\\' && i + 3 < field.size()) {
            bool ok = false;
            const uint code = field.mid(i + 1, 3).toUInt(&ok, 8);
            if (ok && code < 256) {
                path.append(QChar(char16_t(code)));
                i += 3;
                continue;
            }
        }
        path.append(field[i]);
    }
    return path;
}

bool isUnder(const QString& path, const QString& mountPoint)
{
    if (mountPoint == u"/")
        return true;
    // The slash check keeps /mnt/ab from counting as under /mnt/a. When the paths differ but the
    // prefix matches, path is longer, so the index is in range.
    return path == mountPoint || (path.startsWith(mountPoint) && path[mountPoint.size()] == u'/');
}

} // namespace

bool ZNURLHelper::isNetworkFileSystemType(QStringView type)
{
    // Matching is exact, so a FUSE type outside this list counts as local.
    static const QStringView kTypes[] = {
        u"nfs",         u"nfs4",      u"cifs",        u"smb3",          u"smbfs",          u"ncpfs",
        u"9p",          u"afs",       u"ceph",        u"coda",          u"glusterfs",      u"lustre",
        u"gpfs",        u"davfs",     u"sshfs",       u"fuse.sshfs",    u"fuse.glusterfs", u"fuse.davfs2",
        u"fuse.rclone", u"fuse.s3fs", u"fuse.cephfs", u"fuse.smbnetfs", u"fuse.curlftpfs", u"fuse.gvfsd-fuse",
    };
    for (QStringView known : kTypes) {
        if (type == known)
            return true;
    }
    return false;
}

bool ZNURLHelper::isPathOnNetworkVolume(const QString& absolutePath, QStringView mountInfo)
{
    // The deepest mount point that holds the path decides, so a local disk mounted inside a
    // network share counts as local.
    qsizetype bestLength = -1;
    bool bestIsNetwork = false;
    for (QStringView line : mountInfo.split(u'\n', Qt::SkipEmptyParts)) {
        const QList<QStringView> fields = line.split(u' ', Qt::SkipEmptyParts);
        // A varying number of optional fields precedes the lone dash, so the type is found
        // relative to it, while the mount point is fixed at field 4.
        const qsizetype separator = fields.indexOf(u"-");
        if (fields.size() < 5 || separator < 5 || separator + 1 >= fields.size())
            continue;
        const QString mountPoint = unescapeMountPath(fields[4]);
        // On equal length the later line wins, as a later mount on the same point covers the
        // earlier one.
        if (!isUnder(absolutePath, mountPoint) || mountPoint.size() < bestLength)
            continue;
        bestLength = mountPoint.size();
        bestIsNetwork = isNetworkFileSystemType(fields[separator + 1]);
    }
    return bestIsNetwork;
}

bool ZNURLHelper::isPathOnNetworkVolume(const QString& path)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QFileInfo info(path);
    // Resolving symbolic links finds the volume that really holds the file. The result is empty
    // for a path that does not exist, hence the fallback to the absolute path.
    const QString canonical = info.canonicalFilePath();
    return isPathOnNetworkVolume(canonical.isEmpty() ? info.absoluteFilePath() : canonical,
                                 QString::fromUtf8(table.readAll()));
}

bool ZNURLHelper::isURLRemoteFileURL(const QUrl& url)
{
    return url.isLocalFile() && isPathOnNetworkVolume(url.toLocalFile());
}

} // namespace zn
