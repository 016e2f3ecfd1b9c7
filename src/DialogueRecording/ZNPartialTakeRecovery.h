#pragma once

#include <QString>
#include <QStringList>

namespace zn {

// Takes a crash left under their working names (".partial-<take name>") become takes again: the
// sound that reached the disk gets the length fields the writer had no time to fill in, and the
// take is named after its line and time with the suffix "Recovered", so the take list shows it
// as such. An MPEG-4 take keeps its whole fragments. A take that had ended keeps its own name. Main
// thread.
class ZNPartialTakeRecovery {
public:
    static constexpr const char* kPrefix = ".partial-";
    static constexpr const char* kSuffix = "Recovered";

    // The working name a take is written under until it ends.
    static QString workingPathFor(const QString& takePath);
    struct Outcome {
        QStringList recovered; // the takes made
        // Takes that had ended, all their sound in their working files, when a crash kept them from
        // their names: named as they would have been.
        QStringList finished;
        // The take names of working files that held no sound (nothing at all, or a header only): they
        // are gone.
        QStringList empty;
        // Working files that cannot be made whole (an MPEG-4 file without its index): left as they are.
        QStringList unrepaired;
        // Nothing to tell: a finished take under its own name is as if no crash had come.
        bool isEmpty() const { return recovered.isEmpty() && empty.isEmpty() && unrepaired.isEmpty(); }
    };
    // Recovers every working file of the folder but busyPath (a take still being written).
    static Outcome recoverFolder(const QString& folder, const QString& busyPath = {});
    // The take name of a working name; empty when it names no take. Also reads the names of
    // earlier builds, which had every "_" as "-".
    static QString takeNameOf(const QString& workingName);
};

} // namespace zn
