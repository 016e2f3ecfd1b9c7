#pragma once

#include <QElapsedTimer>

namespace zn::bench {

// A report task whose work step is timed where it runs, without the copy of the project the task
// starts from.
template <class Task> class TimedTaskMain : public Task {
public:
    using Task::Task;
    bool taskMain() override
    {
        QElapsedTimer timer;
        timer.start();
        const bool ok = Task::taskMain();
        workSeconds = double(timer.nsecsElapsed()) / 1e9;
        return ok;
    }
    double workSeconds = 0;
};

} // namespace zn::bench
