#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>

namespace zn {

class ZNURLHelper {
public:
    // True when the file lies on a network-mounted volume (NFS, SMB/CIFS, SSHFS, 9p, ...),
    // judged from the file-system types of the mount table.
    static bool isURLRemoteFileURL(const QUrl& url);
    static bool isPathOnNetworkVolume(const QString& path);
    // The same judgement against a given table in the form of /proc/self/mountinfo.
    static bool isPathOnNetworkVolume(const QString& absolutePath, QStringView mountInfo);
    static bool isNetworkFileSystemType(QStringView type);
};

} // namespace zn
