#pragma once

// What the fuzz targets share: a headless Qt application made once per process, a scratch
// folder for readers that take a path, and a turn of the event loop after each input.

#include <QByteArrayView>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace zn::fuzz {

// Makes the process's QGuiApplication on first call: offscreen, the C numeric locale, Qt's
// test-mode folders and our test mode, so no input ever reaches the user's files.
void ensureApplication();

// Writes the bytes into `name` inside this process's scratch folder; answers the path.
QString writeScratchFile(const QString& name, QByteArrayView bytes);
// A path in the scratch folder, for files a target writes itself.
QString scratchPath(const QString& name);

// Runs what the readers posted (notifications, deferred deletes), so memory stays flat over
// millions of inputs.
void settle();

// A broken promise of a reader, found by a target's own checks: reported like a crash so both
// libFuzzer and the replay keep the input.
[[noreturn]] inline void violated(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

} // namespace zn::fuzz

#define ZN_FUZZ_CHECK(condition)                                                                                       \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::zn::fuzz::violated(#condition);                                                                          \
    } while (false)
