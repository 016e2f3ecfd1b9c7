#pragma once

#include <QByteArrayView>
#include <QChar>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zn {

// Tells from a file's content (and, for delimited text, partly from its name) what kind of
// script or project file it is. Unreadable or malformed content simply answers no.
class ZNScriptFileTypeDetector {
public:
    ZNScriptFileTypeDetector() = delete;

    // The first line of a native text script begins with this, at the very first character.
    static constexpr const char* kZarnelTextMagic = "%!Zarnel/";

    // A native text script, in whatever encoding it was saved.
    static bool isZarnelTextFile(const QString& path);
    // A project file whose content is our XML store (it is recovered through a copy).
    static bool isZarnelCoreDataXMLFile(const QString& path);
    // Project data exported as JSON: an object whose first key is one of the export's top-level
    // keys ("characters", "languages", "project", ...; they are written sorted).
    static bool isProjectDataJSONFile(const QString& path);
    // The content begins with the SQLite file header.
    static bool isZarnel2SQLiteProjectWithData(QByteArrayView data);

    struct CSVDataCheck {
        bool possible = false;
        // The column count the rows settled on; absent with fewer than two rows.
        std::optional<int> columnCount;
    };
    // Rows whose field count changes at most three times.
    static CSVDataCheck isPossibleCSVData(const std::vector<QStringList>& rows);
    // The delimiter (tab, comma or semicolon) with which the file reads as delimited text,
    // or none when it does not.
    static std::optional<QChar> isGenericCSVFile(const QString& path);
};

} // namespace zn
