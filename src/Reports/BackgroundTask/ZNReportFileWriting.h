#pragma once

#include "Platform/ZNError.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <initializer_list>
#include <memory>

namespace zn {

inline constexpr const char* kZNFileErrorDomain = "QFileDevice";

// Writes a report file whole: the previous file stays as it was until the new content is
// complete. On failure *error holds the file system's reason (domain kZNFileErrorDomain, code
// the QFileDevice error).
[[nodiscard]] bool znWriteReportFile(const QString& path, const QByteArray& bytes, ZNError* error);
// The parts one after the other in UTF-8, encoded straight into the result (a report's text is
// not joined once more before it is encoded).
QByteArray znUtf8Joined(std::initializer_list<QStringView> parts);

// A report file written a piece at a time as its text is made, each piece encoded into one
// buffer used again: a large report never lies whole in memory, nor once more as UTF-8. As with
// znWriteReportFile, the previous file stays as it was until commit() succeeds.
class ZNReportFileStream {
public:
    explicit ZNReportFileStream(const QString& path);
    ~ZNReportFileStream();
    ZNReportFileStream(const ZNReportFileStream&) = delete;
    ZNReportFileStream& operator=(const ZNReportFileStream&) = delete;

    // After a failure writes nothing more; commit() then answers it.
    void write(QStringView text);
    [[nodiscard]] bool commit(ZNError* error);

private:
    struct Private;
    std::unique_ptr<Private> m_d;
};

// A file name for name in folder that no file written earlier in the same run took ("A_B.html",
// then "A_B_2.html"); taken holds the names given so far.
QString znUniqueReportFileName(const QString& baseName, const QString& extension, QStringList& taken);

class ZNTaskDocument;

// The document's name for the project ("Untitled ZN2 Project" for an unsaved one, or without a
// document). Main thread.
QString znProjectNameForPrintOf(const ZNTaskDocument* document);

} // namespace zn
