/*
 * Drives a compressed body through a zip stream and hands each buffer of output to the handler
 * before the next pass reuses it. `filter` takes the pieces of the body in order, and `finish`
 * comes after the last one. Both rely on the stream's end marker: input after it is refused, and a
 * body that stops before it is incomplete.
 */
#include "libs/parvo/data/GzipFilter.h"

#include "libs/parvo/core/Log.h"

namespace parvo {

bool GzipFilter::filter(ZipBuffer& input, FilteredDataHandler& handler) {
    if (input.length != 0) m_sawInput = true;
    while (input.length != 0) {
        if (m_stream->ended()) {
            PARVO_LOG(PARVO_LOG_WARN, "Refusing %zu bytes after the end of the compressed body", input.length);
            m_stream->close();
            return false;
        }
        const size_t before = input.length;
        ZipBuffer output;
        if (!m_stream->write(input, output)) return false;
        if (output.length != 0) handler.handle(output);
        // A pass that neither consumes nor produces would repeat for ever.
        if (input.length == before && output.length == 0 && !m_stream->ended()) {
            m_stream->close();
            return false;
        }
    }
    return true;
}

bool GzipFilter::finish(FilteredDataHandler& handler) {
    // A reply without a body (HEAD, 204, 304) may still name its encoding.
    if (!m_sawInput) return true;
    // One flush yields at most one buffer, so it repeats until a pass comes back empty.
    for (;;) {
        ZipBuffer output;
        if (!m_stream->flush(output)) return false;
        if (output.length == 0) break;
        handler.handle(output);
    }
    if (!m_stream->ended()) {
        PARVO_LOG(PARVO_LOG_WARN, "The compressed body ended before its end marker");
        return false;
    }
    return true;
}

} // namespace parvo
