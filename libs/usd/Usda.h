#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "libs/usd/Result.h"

namespace usd {

class Layer;

/// Braces, brackets and parentheses nest at most this deep in a `.usda` text; deeper text is refused, so that a hostile
/// file cannot exhaust the stack.
inline constexpr std::size_t maxUsdaNesting = 256;

/// Reads a `.usda` text (USD 1.0's grammar) into a layer named `identifier`. Any fault gives an error with its line.
Result<std::shared_ptr<Layer>> readUsda(std::string_view text, std::string identifier);
/// Reads a `.usda` file, a regular file within the asset size bound.
Result<std::shared_ptr<Layer>> readUsdaFile(const std::string& path);

/// The layer as `.usda` text. Floating-point numbers are printed so that they read back bit for bit.
std::string writeUsda(const Layer& layer);

} // namespace usd
