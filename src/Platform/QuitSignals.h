#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace zn {

// The signals that ask a process to end (SIGTERM from the session or kill, SIGINT from the
// terminal's Ctrl+C, SIGHUP when the terminal goes) handed to the main thread as a request to
// quit, where the application ends as its Quit does instead of at once, with its projects open
// and their work under way. One at a time; its end gives the signals their default back.
class QuitSignals : public QObject {
public:
    // Main thread: quit runs there, once for the signals received together or while it runs.
    explicit QuitSignals(std::function<void()> quit, QObject* parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // False when the signals could not be taken (they keep their default then).
    bool isListening() const { return m_notifier != nullptr; }

private:
    std::function<void()> m_quit;
    QSocketNotifier* m_notifier = nullptr;
    bool m_quitting = false;
};

} // namespace zn
