#include "Platform/Audio/PulseConnection.h"

#include <cstdint>

namespace zn {

bool PulseConnection::open(pa_context_notify_cb_t changed, void* self)
{
    close();
    loop = pa_threaded_mainloop_new();
    context = loop ? pa_context_new(pa_threaded_mainloop_get_api(loop), "Zarnel") : nullptr;
    if (!context) {
        close();
        return false;
    }
    pa_context_set_state_callback(context, changed, self);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop) < 0) {
        close();
        return false;
    }
    return true;
}

bool PulseConnection::newFloatStream(int sampleRate, int channels, pa_sample_spec* spec)
{
    *spec = {PA_SAMPLE_FLOAT32NE, std::uint32_t(sampleRate), std::uint8_t(channels)};
    pa_channel_map map;
    pa_channel_map_init_extend(&map, spec->channels, PA_CHANNEL_MAP_DEFAULT);
    stream = pa_stream_new(context, "Zarnel", spec, &map);
    if (!stream)
        pa_context_disconnect(context);
    return stream != nullptr;
}

void PulseConnection::close()
{
    if (!loop)
        return;
    pa_threaded_mainloop_lock(loop);
    if (stream) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }
    if (context) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
    loop = nullptr;
}

} // namespace zn
