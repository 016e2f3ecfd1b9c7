#pragma once

namespace zn {

// A fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE) or an abort writes to the log file, before
// the process ends, the signal, a backtrace with the symbols the binaries export and the last
// lines logged: a process that vanishes leaves its reason behind. The handler only writes to
// the descriptor the log file opened; then the signal goes on as before (a sanitizer's handler
// still reports, otherwise the process ends by the signal). Install after LogFile::install.
namespace CrashTrace {
void install();
} // namespace CrashTrace

} // namespace zn
