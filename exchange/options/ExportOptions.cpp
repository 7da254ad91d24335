/*
 * Implements the operations on a set of optional export settings, and the mapping between file
 * formats and file extensions. Clearing, merging, comparing and the completeness check all go
 * through forEachField, which hands each a key and a member pointer, so they share one list of
 * fields. The format helpers take the format's enum name as its extension.
 */
#include "exchange/options/ExportOptions.h"

#include <algorithm>
#include <array>

namespace meshio {
namespace {

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    // The size check comes first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Two unset options are equal, and a set one never equals an unset one. Paths need the same root,
// but their relative parts may differ in ASCII case, as "Out/A.usd" and "out/a.usd" do.
template <class T>
bool sameOption(const std::optional<T>& a, const std::optional<T>& b) {
    if (!a || !b) return a.has_value() == b.has_value();
    if constexpr (std::is_same_v<T, morvane::Path>)
        return a->root() == b->root() && equalIgnoringAsciiCase(a->relative(), b->relative());
    else
        return *a == *b;
}

} // namespace

void ExportOptions::clear() {
    forEachField([&](const char*, auto field) { (this->*field).reset(); });
}

void ExportOptions::mergeFrom(const ExportOptions& other) {
    forEachField([&](const char*, auto field) {
        // Only set values of other overwrite, so an unset one leaves the current value in place.
        if (other.*field) this->*field = other.*field;
    });
}

bool ExportOptions::isComplete() const {
    bool complete = true;
    forEachField([&](const char*, auto field) { complete &= (this->*field).has_value(); });
    return complete;
}

bool ExportOptions::operator==(const ExportOptions& other) const {
    bool equal = true;
    forEachField([&](const char* key, auto field) {
        // A field with a null key is left out of equality, though clear, mergeFrom and isComplete
        // still cover it.
        if (key) equal = equal && sameOption(this->*field, other.*field);
    });
    return equal;
}

ExportOptions defaultAssetExportOptions() {
    ExportOptions options;
    options.content = Content::Selection;
    options.path =
        morvane::Path(morvane::PathRoot::RawExternal, "$(ASSETNAME)" + extensionForFormat(*options.fileFormat));
    return options;
}

std::string extensionForFormat(FileFormat format) {
    return "." + morvane::enumName(format);
}

std::vector<std::string> formatExtensions(FileFormat format) {
    if (format == FileFormat::usd)
        return {extensionForFormat(FileFormat::usd), extensionForFormat(FileFormat::usda),
                extensionForFormat(FileFormat::usdc)};
    return {extensionForFormat(format)};
}

// Keeps an extension that already suits the format: for usd, a path ending in .usdc stays .usdc,
// while one ending in .obj gets .usd, the first in the list.
morvane::Path withFormatExtension(const morvane::Path& path, FileFormat format) {
    const std::vector<std::string> extensions = formatExtensions(format);
    const auto kept = std::ranges::find_if(extensions, [&](const std::string& e) { return path.hasExtension(e); });
    return path.withExtension(kept != extensions.end() ? *kept : extensions.front());
}

std::string_view formatKind(FileFormat format) {
    return format == FileFormat::vdb ? "Volume" : "Mesh";
}

FileFormat formatFromExtension(std::string_view extension) {
    if (extension.empty() || extension.front() != '.') return FileFormat::usd;
    const auto& names = morvane::enumTable<FileFormat>().names();
    const auto found = std::ranges::find_if(
        names, [&](const std::string& name) { return equalIgnoringAsciiCase(name, extension.substr(1)); });
    // The position in the name table is cast to the enum, so names must be in value order from 0.
    // Unknown names give usd.
    return found == names.end() ? FileFormat::usd : FileFormat(found - names.begin());
}

// Multiplying a length by the result gives meters: 12 inches are 12 * 0.0254 = 0.3048, the factor
// for one foot.
double metersPerUnit(Unit unit, double fallback) {
    switch (unit) {
        case Unit::Millimeters: return 0.001;
        case Unit::Centimeters: return 0.01;
        case Unit::Meters: return 1;
        case Unit::Kilometers: return 1000;
        case Unit::Inches: return 0.0254;
        case Unit::Feet: return 0.3048;
        case Unit::Yards: return 0.9144;
        case Unit::Miles: return 1609.34;
        default: return fallback;
    }
}

} // namespace meshio
