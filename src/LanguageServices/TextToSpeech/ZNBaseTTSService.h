#pragma once

#include "Common/ServiceProviders/ZNTTSServiceProgressReport.h"
#include "Platform/ZNError.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace zn {

class ZNSpokenLine;

// A speech-synthesis service.
class ZNBaseTTSService {
public:
    // On the main thread; error is null on success.
    using Completion = std::function<void(bool success, const ZNError& error)>;

    virtual ~ZNBaseTTSService() = default;

    // Main thread. The base has no service behind it.
    virtual void requestTextToSpeech(const std::vector<ZNSpokenLine*>& lines, Completion completion);

    const std::shared_ptr<ZNTTSServiceProgressReport>& progressReporter() const { return m_progressReporter; }
    void setProgressReporter(std::shared_ptr<ZNTTSServiceProgressReport> reporter)
    {
        m_progressReporter = std::move(reporter);
    }

protected:
    void reportProgress(double fraction) const;
    void reportMessage(const QString& message) const;

private:
    std::shared_ptr<ZNTTSServiceProgressReport> m_progressReporter;
};

} // namespace zn
