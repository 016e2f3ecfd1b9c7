// Pasted or imported HTML turned into styled text, and that text through the mark-up helper.

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Common/MarkDown/ZNStyledText.h"
#include "FuzzSupport.h"
#include "StyledTextChecks.h"
#include "Platform/UserDefaults.h"

#include <cstddef>
#include <cstdint>

namespace {

// The helper reads its switch once, when it is made: mark-up on, so its parser runs too.
zn::UserDefaults& markdownDefaults()
{
    static zn::UserDefaults defaults(zn::fuzz::scratchPath(QStringLiteral("markdown.conf")));
    defaults.setBool(QStringLiteral("zn_use_markdown"), true);
    return defaults;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    static zn::ZNMarkDownHelper helper(markdownDefaults());
    const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const zn::ZNStyledText text = zn::ZNStyledText::fromHtml(html);
    ZN_FUZZ_CHECK(zn::fuzz::isWellFormed(text));
    const QString markdown = helper.markdownStringFromAttributedString(text);
    ZN_FUZZ_CHECK(zn::fuzz::isWellFormed(helper.styledTextFrom(markdown)));
    helper.styleBlocksFrom(text);
    helper.htmlStringToMarkdown(html);
    zn::fuzz::settle();
    return 0;
}
