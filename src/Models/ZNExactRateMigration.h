#pragma once

#include <QVariantMap>

namespace zn {

class ObjectContext;

// Times written by earlier builds were counted at rates that are not the ones projects count at
// now: stores of schema version 1 and project data (JSON, snapshots, cloud) of data version 1 at
// the rate as a float (23.976f, 59.94f, 1e-6 behind 24000/1001 and 60000/1001: 0.87 frame at ten
// hours; 23.98 is 6 s behind 24000/1001 at ten hours), stores of schema version 2, and project
// data of version 1 written by the same builds, only 23.976 and 29.97 at their exact rates. Every time on the project's
// timeline moves, durations with it, by the ratio of the rate it was counted at to the rate counted at now, so each
// names the label it named; whole rates change nothing.
class ZNExactRateMigration {
public:
    static constexpr int kFirstExactSchemaVersion = 2; // 23.976 and 29.97 exact
    static constexpr int kFirstTableSchemaVersion = 3; // every rate of the one table exact
    static constexpr int kFirstExactProjectDataVersion = 2;

    // A store read from that schema version; runs on load, before the awake hooks, with undo off.
    static void migrate(ObjectContext& context, int storedVersion);
    // Project data as read (the top-level dictionary): data of an earlier version moves in place
    // and is marked with the current version, so that reading it again changes nothing. Data that
    // names no version was not written by Zarnel and stays as it is.
    static void migrateProjectData(QVariantMap& top);
    // Whether project data of version 1 holds times counted at the exact rate already, as the
    // builds that counted 23.976 and 29.97 exactly wrote: more of its starts and marks sit on
    // the exact rate's frames than on the float rate's.
    static bool projectDataCountsExactly(const QVariantMap& top, float rate);

    // What the times of a store of that version were counted at, and the ratio that moves them.
    static double countedRateOfStore(float rate, int storedVersion);
    static double ratioFrom(float rate, double countedRate);
};

} // namespace zn
