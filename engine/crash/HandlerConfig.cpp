/*
 * Turns the crash handler's settings into one MessagePack map and back again. `encode` writes
 * every field under a fixed key, and `decode` looks the keys up by name, so their order is free
 * and unknown keys are passed over. A field whose key is absent keeps the default that
 * `HandlerConfig` gives it. The key names stand in both functions and have to change together.
 */
#include "engine/crash/HandlerConfig.h"

#include <msgpack.h>
#include <cstring>

namespace morvane::crash {

namespace {

void packText(msgpack_packer& packer, std::string_view text) {
    msgpack_pack_str(&packer, text.size());
    msgpack_pack_str_body(&packer, text.data(), text.size());
}

std::string textOf(const msgpack_object& object) {
    return object.type == MSGPACK_OBJECT_STR ? std::string(object.via.str.ptr, object.via.str.size) : std::string();
}

// The size is compared too because MessagePack strings carry no closing NUL, and so that "window"
// does not match "windowSettings".
bool keyIs(const msgpack_object& key, std::string_view name) {
    return key.type == MSGPACK_OBJECT_STR && key.via.str.size == name.size() &&
           std::memcmp(key.via.str.ptr, name.data(), name.size()) == 0;
}

} // namespace

std::string HandlerConfig::encode() const {
    msgpack_sbuffer buffer;
    msgpack_sbuffer_init(&buffer);
    msgpack_packer packer;
    msgpack_packer_init(&packer, &buffer, msgpack_sbuffer_write);
    // The map's header promises its number of pairs: seven texts, then "attachments", "consent"
    // and "processId" make 10. A field added below must raise it, or the reader stops before the
    // last pair.
    msgpack_pack_map(&packer, 10);
    for (const auto& [key, text] : {std::pair<std::string_view, std::string_view>{"address", address},
                                    {"database", database},
                                    {"window", window},
                                    {"windowSettings", windowSettings},
                                    {"release", release},
                                    {"environment", environment},
                                    {"eventFile", eventFile}}) {
        packText(packer, key);
        packText(packer, text);
    }
    packText(packer, "attachments");
    msgpack_pack_array(&packer, attachments.size());
    for (const std::string& attachment : attachments)
        packText(packer, attachment);
    packText(packer, "consent");
    consent ? msgpack_pack_true(&packer) : msgpack_pack_false(&packer);
    packText(packer, "processId");
    msgpack_pack_int(&packer, processId);
    // The copy has to come before the destroy, which frees the buffer's memory.
    std::string bytes(buffer.data, buffer.size);
    msgpack_sbuffer_destroy(&buffer);
    return bytes;
}

std::optional<HandlerConfig> HandlerConfig::decode(std::string_view bytes) {
    msgpack_unpacked unpacked;
    msgpack_unpacked_init(&unpacked);
    size_t offset = 0;
    std::optional<HandlerConfig> config;
    // Empty or cut-off bytes, or a first object that is no map, leave `config` without a value.
    if (msgpack_unpack_next(&unpacked, bytes.data(), bytes.size(), &offset) == MSGPACK_UNPACK_SUCCESS &&
        unpacked.data.type == MSGPACK_OBJECT_MAP) {
        config.emplace();
        std::string* texts[] = {&config->address, &config->database,    &config->window,   &config->windowSettings,
                                &config->release, &config->environment, &config->eventFile};
        const char* names[] = {"address", "database",    "window",   "windowSettings",
                               "release", "environment", "eventFile"};
        const msgpack_object_map& map = unpacked.data.via.map;
        for (uint32_t i = 0; i < map.size; ++i) {
            const msgpack_object& key = map.ptr[i].key;
            const msgpack_object& value = map.ptr[i].val;
            for (size_t field = 0; field < std::size(names); ++field)
                if (keyIs(key, names[field])) *texts[field] = textOf(value);
            if (keyIs(key, "attachments") && value.type == MSGPACK_OBJECT_ARRAY)
                for (uint32_t entry = 0; entry < value.via.array.size; ++entry)
                    config->attachments.push_back(textOf(value.via.array.ptr[entry]));
            // Only a boolean true grants consent; a value of another type, such as the number 1,
            // counts as false.
            if (keyIs(key, "consent")) config->consent = value.type == MSGPACK_OBJECT_BOOLEAN && value.via.boolean;
            if (keyIs(key, "processId") && value.type == MSGPACK_OBJECT_POSITIVE_INTEGER)
                config->processId = int(value.via.u64);
        }
    }
    // The texts in `config` are copies by now, so they outlive the unpacked objects freed here.
    msgpack_unpacked_destroy(&unpacked);
    return config;
}

} // namespace morvane::crash
