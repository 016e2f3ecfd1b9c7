#pragma once

namespace zn {

// Hands the shell and the lower layers the parts the subsystems above them provide: extension
// makers, panes, overlay elements and the providers kept in the part registry. Called once by
// main() before the application delegate launches, and by the test that checks each part has
// its maker afterwards. A subsystem adds its registration here, one line, and its key to that
// test.
void registerApplicationParts();

} // namespace zn
