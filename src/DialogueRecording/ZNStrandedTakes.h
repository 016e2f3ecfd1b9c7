#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace zn {

// An untitled project's takes go into a recording folder named after a key that lives no longer
// than the project: after a crash nothing leads back to it. While an untitled project has takes
// its folder is marked, the mark going when the project closes; the next start says where the
// folders of marks a crash left are, their cut-short takes recovered, and opens them at the
// user's word. Main thread.
class ZNStrandedTakes {
public:
    // Marks live in markFolder, one file per project and process.
    explicit ZNStrandedTakes(QString markFolder);
    // The application's: in its support folder.
    static ZNStrandedTakes& standard();

    // folder holds the takes of the untitled project with that key, in this process.
    void mark(const QString& untitledKey, const QString& folder);
    void unmark(const QString& untitledKey);
    // The folders of marks whose process has ended, that still hold a take or a cut-short one;
    // the marks go.
    QStringList takeStranded();

    // At the application's start: the stranded folders' takes recovered, an alert naming the
    // folders with "Show Folder", which reveals them through reveal.
    static void sayWhereStrandedTakesAre(ZNStrandedTakes& marks, std::function<void(const QString&)> reveal);

private:
    QString markPath(const QString& untitledKey, qint64 pid) const;
    QString m_folder;
};

} // namespace zn
