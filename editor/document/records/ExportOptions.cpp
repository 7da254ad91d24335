/*
 * Clears, merges and checks optional export settings by visiting the fields through
 * `forEachField`, and supplies the defaults for assets.
 */
#include "editor/document/records/ExportOptions.h"

namespace meshio {

void ExportOptions::clear() {
    forEachField([&](const char*, auto field) { (this->*field).reset(); });
}

void ExportOptions::mergeFrom(const ExportOptions& other) {
    forEachField([&](const char*, auto field) {
        // An unset field in `other` leaves the value here alone instead of erasing it.
        if (other.*field) this->*field = other.*field;
    });
}

bool ExportOptions::isComplete() const {
    bool complete = true;
    forEachField([&](const char*, auto field) { complete &= (this->*field).has_value(); });
    return complete;
}

ExportOptions defaultAssetExportOptions() {
    ExportOptions options;
    options.content = Content::Selection;
    // Dereferencing `fileFormat` requires that a default-constructed `ExportOptions` has one set.
    options.path =
        morvane::Path(morvane::PathRoot::RawExternal, "$(ASSETNAME)." + morvane::enumName(*options.fileFormat));
    return options;
}

} // namespace meshio
