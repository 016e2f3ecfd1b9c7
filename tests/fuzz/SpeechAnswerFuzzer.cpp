// The cloud speech service's answer, read into a text and a score. Whatever comes, the score is
// a percentage and the text comes from the answer.

#include "FuzzSupport.h"
#include "VoiceRecognition/ZNGoogleSpeechVoiceDecoder.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto [text, score] = zn::ZNGoogleSpeechVoiceDecoder::outcomeOfAnswer(bytes);
    ZN_FUZZ_CHECK(score >= 0 && score <= 100);
    ZN_FUZZ_CHECK(text.size() <= static_cast<qsizetype>(size));
    return 0;
}
