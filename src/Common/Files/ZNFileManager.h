#pragma once

#include "Platform/ZNError.h"

#include <QString>

#include <functional>
#include <memory>

namespace zn {

inline constexpr const char* kZNFileManagerErrorDomain = "ZNFileManager";

// Copies one file in the background, reporting progress while it runs and the outcome when it
// ends. One copy at a time: a request made while a copy runs is answered with an error.
class ZNFileManager {
public:
    enum ErrorCode { Busy = 1, CannotReadSource = 2, CannotCreateDestination = 3, CopyFailed = 4 };

    // Runs on the main thread once the copy has ended; error is null when ok.
    using Completion = std::function<void(bool ok, const ZNError& error)>;
    // Runs on a background thread with the fraction copied so far (0 … 1).
    using Progress = std::function<void(double fraction)>;

    static ZNFileManager& defaultManager();

    ZNFileManager();
    ~ZNFileManager();
    ZNFileManager(const ZNFileManager&) = delete;
    ZNFileManager& operator=(const ZNFileManager&) = delete;

    // The destination must not exist yet. Progress comes every 0.1 s starting 0.2 s after the
    // call, and once more after the copy has finished; then the completion follows. A failed
    // copy leaves no partial destination behind.
    void copyFileAtURL(const QString& sourcePath, const QString& destinationPath, Completion completion,
                       Progress progress);

    bool isCopying() const;

private:
    struct State;
    std::shared_ptr<State> m_state; // shared with the running copy, which may outlive us
};

} // namespace zn
