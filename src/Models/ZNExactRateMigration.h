#pragma once

namespace zn {

class ObjectContext;

// Stores of schema version 1 hold times counted at the project's rate as a float (23.976f), which
// runs 1e-6 behind the exact 24000/1001 the project counts at now: 0.87 frame at ten hours.
// Moves every time on the project's timeline, durations with them, so each stays on the frame it
// named; whole rates change nothing. Runs on load, before the awake hooks, with undo off.
class ZNExactRateMigration {
public:
    static constexpr int kFirstExactSchemaVersion = 2;
    static void migrate(ObjectContext& context);
};

} // namespace zn
