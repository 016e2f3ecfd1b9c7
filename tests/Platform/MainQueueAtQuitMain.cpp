// Workers that post to the main queue all the time while applications are made and destroyed, as
// a worker finishing at quit does: the process must neither crash nor run a post after its
// application went. Exits 0 when it held.
#include "Platform/MainQueue.h"

#include <QCoreApplication>

#include <atomic>
#include <thread>
#include <vector>

int main(int argc, char* argv[])
{
    std::atomic<bool> working{true};
    std::atomic<int> ranWithoutApplication{0};
    std::vector<std::thread> workers;
    // One application before the workers begin: a post before any is a mistake of the caller.
    auto app = std::make_unique<QCoreApplication>(argc, argv);
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&] {
            while (working.load())
                zn::mainQueue().post([&] {
                    if (!QCoreApplication::instance())
                        ++ranWithoutApplication;
                });
        });
    for (int round = 0; round < 300; ++round) {
        if (!app)
            app = std::make_unique<QCoreApplication>(argc, argv);
        QCoreApplication::processEvents();
        app.reset();
    }
    working = false;
    for (std::thread& worker : workers)
        worker.join();
    return ranWithoutApplication.load() == 0 ? 0 : 1;
}
