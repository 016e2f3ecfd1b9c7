#pragma once

#include "BackgroundTask/ZNBaseTask.h"

namespace zn {

// Applies a pull-up or pull-down ratio to every scene's lines, so that the script follows media
// whose speed changed. A ratio of 1 changes nothing.
class ZNPullingTask : public ZNBaseTask {
public:
    using ZNBaseTask::ZNBaseTask;

    double pullingRatio() const { return m_pullingRatio; }
    void setPullingRatio(double ratio) { m_pullingRatio = ratio; }

protected:
    bool taskMain() override;

private:
    double m_pullingRatio = 1.0;
};

} // namespace zn
