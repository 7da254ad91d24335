#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/core/Translations.h"
#include "engine/draw/text/TextFormat.h"
#include "engine/gpu/Texture.h"

namespace morvane {

struct FontTableEntry {
    std::string_view name;
    /// Seldom needed: its textures stay out of the device's own memory.
    bool hostMemory = false;
    bool isAlbum = false;

    /// Relative to the data folder.
    std::string file() const { return (isAlbum ? "icons/" : "big/fonts/") + std::string(name) + ".glyphs"; }
};

inline constexpr uint8_t kIconAlbum = 1;
inline constexpr uint8_t kPictureAlbum = 2;
inline constexpr uint8_t kFontCount = 24;

/// A font's index is its position here. A "-cache" font holds just the characters of the interface's own texts.
inline constexpr std::array<FontTableEntry, kFontCount> kFontTable{{
    {"ZqIconsDoGui"},
    {.name = "prm2_icons_icon", .isAlbum = true},
    {.name = "prm2_icons_pict", .isAlbum = true},
    {"OrvelSans-Regular"},
    {"OrvelSans-Medium", true},
    {"OrvelSans-Bold"},
    {"OrvelSans-ExtraBold", true},
    {"OrvelSansCjk-Regular-cache"},
    {"OrvelSansCjk-Regular", true},
    {"OrvelSansCjk-Bold-cache"},
    {"OrvelSansCjk-Bold", true},
    {"OrvelSansCjk-ExtraBold-cache", true},
    {"OrvelSansCjk-ExtraBold", true},
    {"OrvelSansCjkK-Regular-cache"},
    {"OrvelSansCjkK-Regular", true},
    {"OrvelSansCjkK-Bold-cache"},
    {"OrvelSansCjkK-Bold", true},
    {"OrvelSansCjkK-ExtraBold-cache", true},
    {"OrvelSansCjkK-ExtraBold", true},
    {"OrvelSansCjkSC-Regular-cache"},
    {"OrvelSansCjkSC-Regular", true},
    {"OrvelSansCjkHC-Regular", true},
    {"OrvelSansCjkTC-Regular", true},
    {"ZQ1824", true},
}};

/// How the curve and band textures of a font are made.
constexpr TextureUsage fontTextureUsage(uint8_t index) {
    return kFontTable[index].hostMemory ? TextureUsage::Sampled | TextureUsage::PreferHostMemory
                                        : TextureUsage::Sampled;
}

/// The fonts that are tried for each character, in order. The first one gives the metrics of lines.
std::span<const uint8_t> fallbackRow(wq::Language language, TextWeight weight);

} // namespace morvane
