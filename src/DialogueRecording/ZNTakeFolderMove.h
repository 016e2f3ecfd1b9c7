#pragma once

#include "Platform/ZNError.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace zn {

struct ZNProjectFileMove;
class UserDefaults;

// What a project remembers of its takes: the identity it shares with the table of its recording
// folder, and where that folder was when it was last open.
struct ZNTakeFolderClaim {
    QString identity;
    QString folder;
};

// Takes of a project's lines that a recording folder takes in from the one its project was in.
struct ZNTakeAdoption {
    QString origin;
    QString folder;
    QStringList names; // none of them in folder yet
};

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
    // Puts the copies waiting in staging into to (a name already there keeps its file), merges the
    // Keep choices of from, and removes staging.
    static bool land(const QString& from, const QString& staging, const QString& to, ZNError* error);
    // After a move landed as copies: the files of from that are in to now go, and from with them
    // (its untitled project's folder too) once empty.
    static void dropLanded(const QString& from, const QString& to);
    // Whether carrying from into to can be done by renames: both on one file system.
    static bool renamesInto(const QString& from, const QString& to);
    // At every opening. A recording folder that no project has claimed and that holds no take is
    // where a project renamed or moved outside the application now looks: the takes of the folder
    // it came from (see adoptionFor) are copied in behind the progress sheet first, and the folder
    // stays unclaimed until then. A folder with takes of its own is claimed. A claimed folder is
    // left as it is, so deleted takes stay deleted and a copy of the project never takes another
    // copy's. Answers the claim to remember.
    static ZNTakeFolderClaim settle(const QString& folder, const ZNTakeFolderClaim& claim);
    // The takes a folder settle leaves unclaimed takes in: those of the folder the project came
    // from (the one it was last in, or one beside, claimed by the same identity), copied with
    // their Keep choices (copied: the old project file may still be about), and the whole passes
    // of its lines. Only the takes of the project's lines come: a folder beside the project file
    // is shared by every project in that folder. None when nothing.
    static std::optional<ZNTakeAdoption> adoptionFor(const QString& folder, const ZNTakeFolderClaim& claim,
                                                     const QSet<QString>& filmedLineUUIDs);
    // Puts the adopted takes copied into staging into their folder (a name already there keeps its
    // file) with their Keep choices, and removes staging. Answers the takes that landed.
    static QStringList landAdoption(const ZNTakeAdoption& adoption, const QString& staging);
    // Every file of a recording folder that follows the project, recordings.json aside.
    static QStringList filesToCarry(const QString& folder);
    static ZNError carryError(const QString& text);
    // The alert after a save whose takes did not all follow it.
    static void sayTakesStayedBehind(const ZNError& error);
    // Has every save that renames a project carry its takes (an alert when some stayed behind), a
    // Save As, or a first save whose takes go to another file system, copying them in the
    // background first.
    static void registerFollower();
};

} // namespace zn
