#include "Platform/Audio/SoundServerDefaults.h"

#include <pulse/pulseaudio.h>

#include <chrono>

namespace zn {

namespace {

struct Asked {
    std::optional<SoundServerDefaults> answer;
    bool done = false;
};

void takeServerInfo(pa_context*, const pa_server_info* info, void* data)
{
    auto* asked = static_cast<Asked*>(data);
    if (info)
        asked->answer = SoundServerDefaults{QByteArray(info->default_source_name ? info->default_source_name : ""),
                                            QByteArray(info->default_sink_name ? info->default_sink_name : "")};
    asked->done = true;
}

} // namespace

std::optional<SoundServerDefaults> SoundServerDefaults::ask()
{
    // A server that is slow to answer is not waited for: the caller falls back on Qt's list.
    constexpr auto kPatience = std::chrono::milliseconds(500);
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop)
        return std::nullopt;
    Asked asked;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Zarnel");
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        pa_operation* operation = nullptr;
        while (!asked.done && std::chrono::steady_clock::now() < deadline) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(state))
                break;
            if (state == PA_CONTEXT_READY && !operation)
                operation = pa_context_get_server_info(context, takeServerInfo, &asked);
            if (pa_mainloop_prepare(loop, 20000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
                break;
        }
        if (operation) {
            pa_operation_cancel(operation);
            pa_operation_unref(operation);
        }
        pa_context_disconnect(context);
    }
    if (context)
        pa_context_unref(context);
    pa_mainloop_free(loop);
    return asked.answer;
}

} // namespace zn
