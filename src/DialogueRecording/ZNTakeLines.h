#pragma once

#include <QHash>
#include <QString>

#include <cstdint>

namespace zn {

class ObjectContext;

// What the exports need of the lines that takes belong to, looked up by line uuid.
class ZNTakeLines {
public:
    struct Line {
        QString characterName = QStringLiteral("NoChr"); // as takes carry it (takeCharacterName)
        std::uint64_t lineNumber = 0;
        double startTime = 0.0;
    };

    // The lines of the context as they are numbered there.
    static ZNTakeLines of(ObjectContext* context);
    // Numbers every line from 1 in script order first. Only for a task's own copy of the project:
    // the numbers are never saved.
    static ZNTakeLines renumbered(ObjectContext* context);

    // A line that no longer exists: "NoChr", number 0, start 0.
    Line line(const QString& filmedLineUUID) const { return m_lines.value(filmedLineUUID); }

private:
    QHash<QString, Line> m_lines;
};

} // namespace zn
