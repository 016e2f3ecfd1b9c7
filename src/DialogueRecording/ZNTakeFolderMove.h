#pragma once

#include "Platform/ZNError.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace zn {

struct ZNProjectFileMove;
class UserDefaults;

// Takes follow their project when a save gives it a new name, with their Keep choices: every file
// of the old recording folder goes into the new one, moved, or copied when the old project file
// stays. Main thread.
class ZNTakeFolderMove {
public:
    // Nothing in to is replaced: a name already there keeps its file, and the one of from stays
    // where it was. recordings.json is merged, the entries of to winning. A copy lands whole or
    // not at all; a move is a rename of the folder when to is new. False with the error when a
    // file stayed behind; nothing is lost either way.
    static bool carry(const QString& from, const QString& to, bool copy, ZNError* error);
    // The recording folders of the project before and after, by the user's choice of place.
    static bool follow(const ZNProjectFileMove& move, const UserDefaults& defaults, ZNError* error);
    // A project renamed outside the application finds its takes under its old name: while its
    // folder holds no take, the takes of its lines in the other projects' folders beside it are
    // copied in with their Keep choices (copied, as a copy of the project may own them too).
    // Answers the takes copied.
    static QStringList adoptTakesOfLines(const QString& folder, const QSet<QString>& filmedLineUUIDs);
    // Has every save that renames a project carry its takes (an alert when some stayed behind).
    static void registerFollower();
};

} // namespace zn
