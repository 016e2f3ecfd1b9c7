// Timecode text as users type it and files carry it, read under the time bases that differ in
// how they count: whole rates, drop frame at 29.97 and 59.94, feet and frames.

#include "Common/Timecode/ZNTimeCode.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "FuzzSupport.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

struct Rate {
    float frameRate;
    bool dropFrames;
    bool feetAndFrames;
};

constexpr Rate kRates[] = {
    {25.0f, false, false}, {24.0f, false, false},  {30.0f, false, false}, {29.97f, true, false},
    {59.94f, true, false}, {23.976f, false, true}, {24.0f, false, true},
};

// Read under one time base; whatever reads as a valid timecode must convert to a frame count
// and back to text of that count. (Frame counts are written as timecode whatever the option
// says, and feet-and-frames text is made from times, truncated: those have no exact way back.)
void readUnder(const zn::ZNTimeCodeOption& option, QStringView text)
{
    if (const auto parsed = option.checkValidityOfTimeCodeString(text)) {
        const std::int64_t frames = option.numberOfFramesWithComponentsInArray(parsed->components, parsed->negative);
        option.timeWithComponentsInArray(parsed->components, parsed->negative);
        const QString written = option.timeCodeStringFromNumberOfFrame(frames);
        if (!option.asFeetAndFrames()) {
            const auto again = option.checkValidityOfTimeCodeString(written);
            ZN_FUZZ_CHECK(again.has_value());
            ZN_FUZZ_CHECK(option.numberOfFramesWithComponentsInArray(again->components, again->negative) == frames);
        }
    }
    (void)option.convertTimeCodeStringWithoutFrameLimitCheck(text);
    for (const auto& time :
         {option.timeCodeStringToTimeInterval(text), option.timeCodeStringToTimeIntervalWithoutFrameLimitCheck(text)}) {
        if (!time)
            continue;
        ZN_FUZZ_CHECK(std::isfinite(*time));
        option.timeCodeStringFromTimeInterval(*time);
        option.timeCodeStringWithFractionFromTimeInterval(*time);
        option.convertTimeToGetFeet(*time);
        option.timeForNextFrameOfTime(*time);
        option.timeForPreviousFrameOfTime(*time);
        zn::ZNTimeCodeOption::realtimeStringFromTimeInterval(*time);
    }

    // The observable value reads text exactly as its options do.
    const auto value = zn::ZNTimeCode::timeCodeFromTimeCodeString(text, std::make_shared<zn::ZNTimeCodeOption>(option));
    const auto time = option.timeCodeStringToTimeInterval(text);
    ZN_FUZZ_CHECK(value.has_value() == time.has_value());
    if (value && time)
        ZN_FUZZ_CHECK(value.value()->timeInterval() == *time);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    static const std::vector<zn::ZNTimeCodeOption> options = [] {
        std::vector<zn::ZNTimeCodeOption> out;
        for (const Rate& r : kRates)
            out.emplace_back(r.frameRate, r.dropFrames, r.feetAndFrames);
        return out;
    }();
    for (const zn::ZNTimeCodeOption& option : options)
        readUnder(option, text);
    zn::ZNTimeCodeOption::componentWithNumberOnlyString(text);
    return 0;
}
