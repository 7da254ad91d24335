/*
 * Keeps two files between runs: a list of pipeline descriptions and the driver's own cache data.
 * Writing encodes the list behind the identity of the device, puts a header with a checksum before
 * each body and replaces the file. Reading goes the other way, checking first the header, then the
 * device, then each description, and any refusal yields an empty result, so that a caller simply
 * starts without stored data. Values are stored as their bytes in memory, without names or tags,
 * so encode and decode must handle the same fields in the same order.
 */
#include "engine/gpu/vulkan/PipelineStore.h"

#include <cstring>
#include <type_traits>

#include <xxhash.h>

#include "engine/core/Log.h"
#include "engine/core/PendingFile.h"
#include "engine/formats/VertexFormat.h"

// Each file is a header (a tag of four characters, the layout's version, the size of the body and a checksum of it)
// and the body. The driver's cache data is the body of its file as the driver gave it.

namespace morvane {

namespace {

// Must be raised whenever the stored bytes change meaning, including a change to an enumeration or
// to the raster, depth or blend state. The checksum of an older file still matches, so nothing
// else would reliably tell that its layout differs.
constexpr uint32_t kLayoutVersion = 2;
constexpr char kPipelinesTag[4] = {'F', 'W', 'P', 'L'};
constexpr char kDriverCacheTag[4] = {'F', 'W', 'D', 'C'};
/// More than any run makes; a list that claims more is damaged.
constexpr uint32_t kMostPipelines = 1 << 16;
// These limits are checked before memory is set aside for a count read from the file, so a wrong
// count is refused instead of causing a huge allocation.
constexpr uint32_t kMostAttributes = 32;
constexpr uint32_t kMostViewports = 16;
constexpr uint32_t kMostColorAttachments = 8;
constexpr uint32_t kMostNameBytes = 256;
/// Vulkan's header of pipeline cache data, version one: its size, its version, the vendor, the device and the UUID.
constexpr size_t kDriverHeaderSize = 16 + VK_UUID_SIZE;

// Written as it lies in memory: 4 + 4 + 8 + 8 = 24 bytes without padding, in the byte order of the
// machine. The body begins at byte 24.
struct FileHeader {
    char tag[4];
    uint32_t version;
    uint64_t size;
    uint64_t checksum;
};

class Writer {
public:
    template <class T>
    void put(const T& value) {
        // Copying bytes is meaningful only for such types; a string or a vector would store its
        // pointers. These go through putText, or as a count followed by the elements.
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* bytes = reinterpret_cast<const char*>(&value);
        m_bytes.append(bytes, sizeof(T));
    }
    void putText(const std::string& text) {
        put(static_cast<uint32_t>(text.size()));
        m_bytes += text;
    }
    // Moves the bytes out, so it is for the end, when nothing more is to be put.
    std::string take() { return std::move(m_bytes); }

private:
    std::string m_bytes;
};

/// Every read fails once one has run past the end.
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_rest(bytes) {}

    template <class T>
    bool get(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (m_rest.size() < sizeof(T)) return false;
        // Values follow one another without alignment, for instance after a name of five bytes, so
        // they are copied out and not read through a cast pointer.
        std::memcpy(static_cast<void*>(&value), m_rest.data(), sizeof(T));
        m_rest.remove_prefix(sizeof(T));
        return true;
    }
    bool getText(std::string& text) {
        uint32_t size = 0;
        // The length is compared with what is left before any text is taken, so a length that
        // reaches past the end is a failure and not a shortened name.
        if (!get(size) || size > kMostNameBytes || m_rest.size() < size) return false;
        text.assign(m_rest.substr(0, size));
        m_rest.remove_prefix(size);
        return true;
    }
    bool atEnd() const { return m_rest.empty(); }

private:
    std::string_view m_rest;
};

// The checksum covers the body alone; the header's other fields are compared directly on reading.
// A body of 100 bytes makes a file of 124, with 100 as its size.
std::string withHeader(const char (&tag)[4], std::string_view body) {
    FileHeader header{
        .version = kLayoutVersion, .size = body.size(), .checksum = XXH3_64bits(body.data(), body.size())};
    std::memcpy(header.tag, tag, sizeof(header.tag));
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof(header));
    bytes += body;
    return bytes;
}

/// The body, or nothing with the reason logged.
std::optional<std::string> readBody(const Path& path, const char (&tag)[4]) {
    std::optional<std::string> bytes = path.readAll();
    // When nothing could be read there is nothing to refuse, so no line is logged here.
    if (!bytes) return std::nullopt;
    FileHeader header{};
    const auto refuse = [&](std::string_view why) {
        logInfo("Pipeline store: {} refused, {}; it is made again", path, why);
        return std::nullopt;
    };
    // This must come first, since the copy below needs a whole header.
    if (bytes->size() < sizeof(header)) return refuse("too short");
    std::memcpy(&header, bytes->data(), sizeof(header));
    if (std::memcmp(header.tag, tag, sizeof(header.tag)) != 0) return refuse("not a file of its kind");
    if (header.version != kLayoutVersion) return refuse("of another version");
    const std::string_view body = std::string_view(*bytes).substr(sizeof(header));
    // The sizes are compared first, so a file that was cut short is refused without hashing it.
    if (header.size != body.size() || header.checksum != XXH3_64bits(body.data(), body.size()))
        return refuse("damaged");
    return std::string(body);
}

void writeFile(const Path& path, const std::string& bytes) {
    // A failure ends here with a log line; write() does not report it to its caller.
    if (!replaceFile(path, std::string_view(bytes))) logInfo("Pipeline store: cannot write {}", path);
}

// Relies on PointList being the first enumerator and TriangleFan the last. A topology added
// outside that range would be refused on reading until this is changed.
bool knownTopology(PrimitiveTopology topology) {
    return topology >= PrimitiveTopology::PointList && topology <= PrimitiveTopology::TriangleFan;
}

bool knownDataType(DataType type) {
    return type >= DataType::kByte && type <= DataType::kFloat;
}

// A pipeline without a vertex format stores just the flag, and neither name, base location nor
// attributes. decode reads the flag to know whether they follow.
void encode(Writer& out, const StoredPipeline& pipeline) {
    out.put(pipeline.programCode);
    out.put(pipeline.compute);
    out.put(pipeline.formatName.has_value());
    if (pipeline.formatName) {
        out.putText(*pipeline.formatName);
        out.put(pipeline.formatBaseLocation);
        out.put(static_cast<uint32_t>(pipeline.attributes.size()));
        for (const StoredPipeline::Attribute& attribute : pipeline.attributes) {
            out.putText(attribute.name);
            out.put(attribute.type);
            out.put(attribute.componentCount);
            out.put(attribute.normalized);
        }
    }
    out.put(pipeline.topology);
    out.put(pipeline.viewportCount);
    out.put(static_cast<uint32_t>(pipeline.pass.colorFormats.size()));
    for (const VkFormat format : pipeline.pass.colorFormats)
        out.put(format);
    out.put(pipeline.pass.depthFormat);
    out.put(pipeline.pass.samples);
    out.put(pipeline.colorAttachmentMask);
    out.put(pipeline.sampleCount);
    out.put(pipeline.raster);
    out.put(pipeline.depth);
    out.put(pipeline.blend);
}

// On failure the pipeline may be partly filled, and the reader stands somewhere inside it. The
// caller has to give up the whole list, as there is no mark from which to find the next entry.
bool decode(Reader& in, StoredPipeline& pipeline) {
    bool hasFormat = false;
    if (!in.get(pipeline.programCode) || !in.get(pipeline.compute) || !in.get(hasFormat)) return false;
    if (hasFormat) {
        pipeline.formatName.emplace();
        uint32_t count = 0;
        if (!in.getText(*pipeline.formatName) || !in.get(pipeline.formatBaseLocation) || !in.get(count) ||
            count > kMostAttributes)
            return false;
        pipeline.attributes.resize(count);
        for (StoredPipeline::Attribute& attribute : pipeline.attributes) {
            if (!in.getText(attribute.name) || !in.get(attribute.type) || !in.get(attribute.componentCount) ||
                !in.get(attribute.normalized))
                return false;
            // A file with a matching checksum can still hold values that the engine does not know,
            // so the type and the 1 to 4 components are checked separately.
            if (!knownDataType(attribute.type) || attribute.componentCount < 1 || attribute.componentCount > 4)
                return false;
        }
    }
    uint32_t colorFormats = 0;
    if (!in.get(pipeline.topology) || !in.get(pipeline.viewportCount) || !in.get(colorFormats)) return false;
    if (!knownTopology(pipeline.topology) || pipeline.viewportCount < 1 || pipeline.viewportCount > kMostViewports ||
        colorFormats > kMostColorAttachments)
        return false;
    pipeline.pass.colorFormats.resize(colorFormats);
    for (VkFormat& format : pipeline.pass.colorFormats)
        if (!in.get(format)) return false;
    // The last condition allows bits for eight attachments: a mask of 255 passes and 256 does not.
    return in.get(pipeline.pass.depthFormat) && in.get(pipeline.pass.samples) && in.get(pipeline.colorAttachmentMask) &&
           in.get(pipeline.sampleCount) && in.get(pipeline.raster) && in.get(pipeline.depth) &&
           in.get(pipeline.blend) && pipeline.colorAttachmentMask < (1u << kMostColorAttachments);
}

} // namespace

// An empty list is four zero bytes, which decode to an empty list and not to a failure.
std::string encodeStoredPipelines(const std::vector<StoredPipeline>& pipelines) {
    Writer out;
    out.put(static_cast<uint32_t>(pipelines.size()));
    for (const StoredPipeline& pipeline : pipelines)
        encode(out, pipeline);
    return out.take();
}

std::optional<std::vector<StoredPipeline>> decodeStoredPipelines(std::string_view bytes) {
    Reader in(bytes);
    uint32_t count = 0;
    // Checked before the vector is made, because it is sized by this count at once.
    if (!in.get(count) || count > kMostPipelines) return std::nullopt;
    std::vector<StoredPipeline> pipelines(count);
    for (StoredPipeline& pipeline : pipelines)
        if (!decode(in, pipeline)) return std::nullopt;
    // Bytes left over mean that the writer and the reader disagree on the layout, so the entries
    // read so far are not to be relied on either.
    if (!in.atEnd()) return std::nullopt;
    return pipelines;
}

std::vector<StoredPipeline> PipelineStore::readPipelines(const DriverCacheIdentity& device) const {
    const std::optional<std::string> body = readBody(pipelinesPath(), kPipelinesTag);
    if (!body) return {};
    DriverCacheIdentity writtenFor;
    // The body starts with the identity of the device that the list was written for. The size is
    // tested before the copy and again before the comparison, so a short body is refused without
    // being read past its end.
    if (body->size() >= sizeof(writtenFor)) std::memcpy(&writtenFor, body->data(), sizeof(writtenFor));
    if (body->size() < sizeof(writtenFor) || writtenFor != device) {
        logInfo("Pipeline store: {} refused, written for another device or driver; it is made again", pipelinesPath());
        return {};
    }
    std::optional<std::vector<StoredPipeline>> pipelines =
        decodeStoredPipelines(std::string_view(*body).substr(sizeof(writtenFor)));
    if (!pipelines) {
        logInfo("Pipeline store: {} refused, not a list of pipelines; it is made again", pipelinesPath());
        return {};
    }
    return std::move(*pipelines);
}

// Needs no identity of its own in front, as the driver's data begins with one: four words of 4
// bytes, then the UUID of 16, which makes 32 bytes. The data must go back to the driver exactly as
// it came.
std::string PipelineStore::readDriverCache(const DriverCacheIdentity& device) const {
    std::optional<std::string> body = readBody(driverCachePath(), kDriverCacheTag);
    if (!body) return {};
    uint32_t header[4] = {};
    std::array<uint8_t, VK_UUID_SIZE> uuid{};
    if (body->size() >= kDriverHeaderSize) {
        std::memcpy(header, body->data(), sizeof(header));
        std::memcpy(uuid.data(), body->data() + sizeof(header), uuid.size());
    }
    // The first word is the header's own length. It may exceed the 32 bytes known here, but less
    // would mean that the fields compared after it are not all there.
    const bool ofThisDevice = body->size() >= kDriverHeaderSize && header[0] >= kDriverHeaderSize &&
                              header[1] == VK_PIPELINE_CACHE_HEADER_VERSION_ONE && header[2] == device.vendorId &&
                              header[3] == device.deviceId && uuid == device.cacheUuid;
    if (!ofThisDevice) {
        logInfo("Pipeline store: {} refused, written for another device or driver; it is made again",
                driverCachePath());
        return {};
    }
    return std::move(*body);
}

void PipelineStore::write(const DriverCacheIdentity& device, const std::vector<StoredPipeline>& pipelines,
                          std::string_view driverCache) const {
    std::string body(reinterpret_cast<const char*>(&device), sizeof(device));
    body += encodeStoredPipelines(pipelines);
    writeFile(pipelinesPath(), withHeader(kPipelinesTag, body));
    // Empty cache data leaves the earlier file in place instead of replacing it with an empty one.
    // The two files are replaced one after the other and checked separately on reading, so either
    // can be used without the other.
    if (!driverCache.empty()) writeFile(driverCachePath(), withHeader(kDriverCacheTag, driverCache));
}

} // namespace morvane
