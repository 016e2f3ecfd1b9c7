/*
 * Open transactions form a chain: the constructor saves the current one and takes its place, and
 * the destructor puts it back, so they must close in reverse order of opening.
 */
#include "Platform/Layers/LayerTransaction.h"

#include "Platform/Clock.h"

#include <chrono>

namespace zn {

namespace {
LayerTransaction* g_current = nullptr;
std::function<double()> g_timeSource;
} // namespace

LayerTransaction::LayerTransaction(bool animate, double duration)
    : m_animate(animate), m_duration(duration), m_outer(g_current)
{
    g_current = this;
}

LayerTransaction::~LayerTransaction()
{
    g_current = m_outer;
}

bool LayerTransaction::animationsEnabled()
{
    // Only the innermost is read, so a disabled transaction inside a linear one makes changes
    // jump.
    return g_current && g_current->m_animate && g_current->m_duration > 0;
}

double LayerTransaction::animationDuration()
{
    return animationsEnabled() ? g_current->m_duration : 0.0;
}

double LayerTransaction::now()
{
    if (g_timeSource)
        return g_timeSource();
    return std::chrono::duration<double>(appClock().now().time_since_epoch()).count();
}

void LayerTransaction::setTimeSource(std::function<double()> source)
{
    g_timeSource = std::move(source);
}

} // namespace zn
