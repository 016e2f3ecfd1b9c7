#pragma once

#include <functional>

namespace zn {

// The rule for layer changes made while it is open: implicit actions off (changes jump), or
// linear over a duration (keys the layer does not switch off glide from the old value to the
// new one). Transactions nest; the innermost decides. Main thread only.
class LayerTransaction {
public:
    static LayerTransaction disabled() { return LayerTransaction(false, 0); }
    static LayerTransaction linear(double duration) { return LayerTransaction(true, duration); }
    ~LayerTransaction();
    LayerTransaction(const LayerTransaction&) = delete;
    LayerTransaction& operator=(const LayerTransaction&) = delete;

    // The open transaction's rule; with none open, changes jump.
    static bool animationsEnabled();
    static double animationDuration();
    // Seconds on the clock the glides are timed with: the application clock unless a test set one.
    static double now();
    static void setTimeSource(std::function<double()> source);

private:
    LayerTransaction(bool animate, double duration);
    bool m_animate = false;
    double m_duration = 0;
    LayerTransaction* m_outer = nullptr;
};

} // namespace zn
