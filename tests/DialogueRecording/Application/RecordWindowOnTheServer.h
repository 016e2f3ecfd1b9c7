#pragma once

#include "RecordWindowInTheApplication.h"
#include "Support/AudioServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zn::test {

// The alerts asked from the from'th on, title and text each, for a failure's message.
inline std::string alertsFrom(const std::vector<AlertRequest>& requests, size_t from)
{
    std::string text;
    for (size_t i = from; i < requests.size(); ++i)
        text += " [" + requests[i].title.toStdString() + ": " + requests[i].message.toStdString() + "]";
    return text;
}

// The launched application with its Record window open, on the test audio server; a fixture
// opens it as options() says.
class RecordWindowOnTheServer : public testing::Test {
protected:
    void SetUp() override
    {
        if (!testMicrophone())
            GTEST_SKIP() << kNoAudioServer;
        ZN_REQUIRE_TOOL("ffmpeg");
        const std::optional<QString> failed = booth.open(options());
        ASSERT_FALSE(failed) << failed->toStdString();
    }
    virtual RecordWindowInTheApplication::Options options() const { return {}; }

    RecordWindowInTheApplication booth;
};

} // namespace zn::test
