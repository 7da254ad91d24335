#pragma once

#include <span>
#include <string_view>

#include "engine/core/LocId.h"

namespace zq {

/// A library, typeface or icon set that the shipped programs are made with, and what its licence asks them to show.
struct ThirdPartyNotice {
    std::string_view name;
    /// The licence's short name, such as "MIT" or "Apache-2.0".
    std::string_view licence;
    /// The copyright lines that the licence asks to keep; empty for a work in the public domain.
    std::string_view copyright;
    /// The shared libraries that a program links for it, by the name that the linker takes ("z" for libz.so),
    /// separated by blanks; empty for what is compiled in or is data.
    std::string_view sharedLibraries = {};
};

/// Every notice, in the order that the legal notice shows them.
std::span<const ThirdPartyNotice> thirdPartyNotices();

/// The About dialog's legal notice: a sentence, then a paragraph for each notice.
const morvane::LocString& legalNotice();

} // namespace zq
