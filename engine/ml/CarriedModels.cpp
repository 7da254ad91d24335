#include <cstddef>
#include <string_view>

#include "engine/ml/ShapeEncoder.h"

// The shape encoder's float16 ONNX graph, placed in read-only data by the assembler. `scripts/train shape_encoder`
// writes the file.
asm(".section .rodata\n"
    ".balign 16\n"
    ".global formwellShapeEncoderStart\n"
    "formwellShapeEncoderStart:\n"
    ".incbin \"" SHAPE_ENCODER_MODEL_PATH
    "\"\n"
    ".global formwellShapeEncoderEnd\n"
    "formwellShapeEncoderEnd:\n"
    ".byte 0\n"
    ".previous\n");

extern "C" const char formwellShapeEncoderStart[];
extern "C" const char formwellShapeEncoderEnd[];

namespace zq::shape_search {

std::string_view carriedShapeEncoderModel() {
    return {formwellShapeEncoderStart, static_cast<size_t>(formwellShapeEncoderEnd - formwellShapeEncoderStart)};
}

} // namespace zq::shape_search
