#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace zn::test {

// Names a value-parameterised case after its printed value, so that the name says which case
// it is: its index, then the value's letters and digits with each other run as one '_',
// shortened. "02:03" at 25 → 3_02_03_at_25. Test names take no blanks (ctest's time record).
struct PrintedCaseName {
    template <class Info> std::string operator()(const Info& info) const
    {
        return named(info.index, ::testing::PrintToString(info.param));
    }

    static std::string named(std::size_t index, const std::string& printed)
    {
        constexpr std::size_t kLongest = 60;
        std::string name = std::to_string(index) + "_";
        for (const char c : printed) {
            if (name.size() >= kLongest)
                break;
            if (std::isalnum(static_cast<unsigned char>(c)))
                name += c;
            else if (name.back() != '_')
                name += '_';
        }
        while (name.back() == '_')
            name.pop_back();
        return name;
    }
};

} // namespace zn::test
