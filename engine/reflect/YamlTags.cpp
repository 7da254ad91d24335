// The tags that every document may use.

#include "engine/core/Assert.h"
#include "engine/core/LocId.h"
#include "engine/reflect/ValueCodec.h"

namespace morvane {
namespace {

bool readTestText(YAMLArchiveReader& reader, Any& value) {
    std::string text;
    if (!reader.readScalar(text)) return false;
    value = text + "!!!!";
    return true;
}

/// An object with the id under "code" and its argument under "value".
bool readFormattedText(YAMLArchiveReader& reader, Any& value) {
    std::string typeName, key, id, argument;
    if (!reader.enterMap(typeName) || !reader.readKey(key) || key != "code" || !reader.read(id) || !reader.readKey(key))
        return false;
    if (key == "values" && reader.beginSequence()) MORVANE_FAIL("Multiple values are not supported.");
    if (key != "value" || !reader.read(argument) || !reader.mapDone()) return false;
    value = std::string(LocId::format(id.c_str(), argument).text());
    return true;
}

bool readLocalisedText(YAMLArchiveReader& reader, Any& value) {
    std::string id;
    if (!reader.readScalar(id)) return readFormattedText(reader, value);
    value = std::string(LocId(id.c_str()).text());
    return true;
}

const YamlTagReaderRegistration kTestTag{"test", readTestText};
const YamlTagReaderRegistration kLocalisedTextTag{"wqt", readLocalisedText};

} // namespace
} // namespace morvane
