#include "editor/panels/ThirdPartyNotices.h"

#include <string>

namespace zq {
namespace {

/// Each copyright line as the library's own files give it. The C library, the C++ library and the compiler's runtime
/// come with the system and ask for no notice.
constexpr ThirdPartyNotice kNotices[] = {
    // Text, data and files
    {"fmt", "MIT", "Copyright (c) 2012 - present, Victor Zverovich", "fmt"},
    {"spdlog", "MIT", "Copyright (c) 2015-present, Gabi Melman & spdlog contributors", "spdlog"},
    {"nlohmann/json", "MIT", "Copyright (c) 2013-2022 Niels Lohmann"},
    {"yaml-cpp", "MIT", "Copyright (c) 2008 Jesse Beder", "yaml-cpp"},
    {"CLI11", "BSD-3-Clause",
     "Copyright (c) 2017-2021, University of Cincinnati, developed by Henry Schreiner under NSF AWARD 1414736"},
    {"msgpack-c", "BSL-1.0", "Copyright (C) 2008-2015 FURUHASHI Sadayuki", "msgpackc"},
    {"Protocol Buffers", "BSD-3-Clause", "Copyright 2008 Google Inc.", "protobuf"},
    {"SQLite", "public domain", "", "sqlite3"},
    {"zlib", "Zlib", "Copyright (C) 1995-2022 Jean-loup Gailly and Mark Adler", "z"},
    {"MiniZip", "Zlib", "Copyright (C) 1998-2010 Gilles Vollant; Copyright (C) 2009-2010 Mathias Svensson", "minizip"},
    {"libzip", "BSD-3-Clause", "Copyright (C) 1999-2020 Dieter Baron and Thomas Klausner", "zip"},
    {"LZ4", "BSD-2-Clause", "Copyright (C) 2011-2020, Yann Collet", "lz4"},
    {"xxHash", "BSD-2-Clause", "Copyright (C) 2012-2020 Yann Collet", "xxhash"},
    {"libbacktrace", "BSD-3-Clause", "Copyright (C) 2012-2022 Free Software Foundation, Inc."},
    // Images, meshes and scenes
    {"stb", "MIT or public domain", "Copyright (c) 2017 Sean Barrett", "stb"},
    {"LodePNG", "Zlib", "Copyright (c) 2005-2022 Lode Vandevenne", "lodepng"},
    {"tinyexr", "BSD-3-Clause", "Copyright (c) 2014 - 2021, Syoyo Fujita and many contributors", "tinyexr"},
    {"Open Asset Import Library (assimp)", "BSD-3-Clause", "Copyright (c) 2006-2022, assimp team", "assimp"},
    {"Draco", "Apache-2.0", "Copyright 2016 The Draco Authors", "draco"},
    {"TinyGLTF", "MIT", "Copyright (c) 2015 - Present Syoyo Fujita, Aurélien Chatelain and many contributors",
     "tinygltf"},
    // Network and security
    {"curl", "curl", "Copyright (C) 1996 - 2022, Daniel Stenberg, <daniel@haxx.se>, and many contributors", "curl"},
    {"OpenSSL", "Apache-2.0", "Copyright 1995-2022 The OpenSSL Project Authors", "ssl crypto"},
    {"libproxy", "LGPL-2.1 or later", "Copyright (C) 2006-2010 Nathaniel McCallum", "proxy"},
    // Window, graphics and shaders
    {"GLFW", "Zlib", "Copyright (c) 2002-2006 Marcus Geelnard; Copyright (c) 2006-2019 Camilla Löwy", "glfw"},
    {"libX11, libXext, libXi and libxcb", "MIT",
     "Copyright 1985-1998 The Open Group; Copyright (C) 2001-2006 Bart Massey, Jamey Sharp, and Josh Triplett",
     "X11 Xext Xi xcb"},
    {"Vulkan loader", "Apache-2.0", "Copyright (c) 2015-2022 The Khronos Group Inc., Valve Corporation, LunarG, Inc."},
    {"OpenXR loader", "Apache-2.0", "Copyright (c) 2017-2021, The Khronos Group Inc.", "openxr_loader"},
    {"glslang", "BSD-3-Clause",
     "Copyright (C) 2002-2005 3Dlabs Inc. Ltd.; Copyright (C) 2013-2016 The Khronos Group Inc."},
    {"SPIRV-Tools", "Apache-2.0",
     "Copyright (c) 2015-2020 The Khronos Group Inc.; Copyright (c) 2016-2017 Google Inc."},
    {"SPIRV-Cross", "Apache-2.0", "Copyright 2015-2021 Arm Limited"},
    {"Dear ImGui", "MIT", "Copyright (c) 2014-2021 Omar Cornut"},
    // Volumes and geometry
    {"OpenVDB", "MPL-2.0", "Copyright Contributors to the OpenVDB Project", "openvdb"},
    {"OpenSubdiv", "Modified Apache 2.0 Licence", "Copyright 2013 Pixar", "osdCPU"},
    {"Embree", "Apache-2.0", "Copyright 2009-2021 Intel Corporation", "embree3"},
    {"oneTBB", "Apache-2.0", "Copyright (c) 2005-2022 Intel Corporation", "tbb"},
    {"Imath", "BSD-3-Clause", "Copyright Contributors to the OpenEXR Project", "Imath-3_1"},
    {"Eigen", "MPL-2.0", "Copyright (C) 2006-2013 Benoit Jacob; Copyright (C) 2008-2013 Gael Guennebaud"},
    {"nanoflann", "BSD-2-Clause",
     "Copyright 2008-2009 Marius Muja; Copyright 2008-2009 David G. Lowe; Copyright 2011-2019 Jose Luis Blanco"},
    {"PCG random number generation", "Apache-2.0", "Copyright 2014 Melissa O'Neill"},
    {"Boost", "BSL-1.0",
     "Copyright 2003-2020 Joaquin M Lopez Munoz; Copyright 2000-2004 Fernando Luis Cacciola Carballal"},
    // Machine learning
    {"OpenCV", "Apache-2.0", "Copyright (C) 2000-2022, Intel Corporation, all rights reserved",
     "opencv_dnn opencv_core"},
    {"ONNX", "Apache-2.0", "Copyright (c) ONNX Project Contributors", "onnx onnx_proto"},
    // Sound
    {"OpenAL Soft", "LGPL-2.0 or later",
     "Copyright (C) 1999-2014 the OpenAL team; Copyright (C) 2009-2015 Chris Robinson", "openal"},
    {"libsndfile", "LGPL-2.1 or later", "Copyright (C) 1999-2016 Erik de Castro Lopo", "sndfile"},
    // The crash report window
    {"Qt 6", "LGPL-3.0", "Copyright (C) 2016-2022 The Qt Company Ltd.", "Qt6Widgets Qt6Gui Qt6Network Qt6Core"},
    {"JsonCpp", "MIT", "Copyright (c) 2007-2010 Baptiste Lepilleur and The JsonCpp Authors", "jsoncpp"},
    {"libglvnd", "MIT", "Copyright (c) 2013-2017 NVIDIA Corporation", "GLX OpenGL"},
    // Typefaces and icons, drawn from the files that the build converts
    {"Inter", "SIL Open Font Licence 1.1", "Copyright 2020 The Inter Project Authors"},
    {"Noto Sans CJK", "SIL Open Font Licence 1.1", "Copyright 2014-2021 Adobe (http://www.adobe.com/)"},
    {"Bootstrap Icons", "MIT", "Copyright (c) 2019-2021 The Bootstrap Authors"},
};

} // namespace

// The span views a constant array of string literals, so it and the views inside its entries stay
// valid for the whole run and callers need not copy them.
std::span<const ThirdPartyNotice> thirdPartyNotices() {
    return kNotices;
}

// Builds the text at the first call and returns the same object from then on, so the reference may
// be kept. Since the table is constant, the text never needs to be built again.
const morvane::LocString& legalNotice() {
    // Initialising a local static runs the lambda exactly once, even when several threads make the
    // first call together; the others wait until the text is ready.
    static const morvane::LocString text = [] {
        // The opening sentence ends without a line break, because each entry brings its own
        // separator.
        std::string notice =
            "Formwell and the programs that come with it are built with these libraries, typefaces "
            "and icons, each under the licence named beside it.";
        // Entries are taken in table order, so moving a row moves its paragraph. The group
        // headings in the table are only source comments and do not reach the text.
        for (const ThirdPartyNotice& entry : kNotices) {
            // Two line breaks come before each entry, not after it, which leaves a blank line
            // between paragraphs and none at the end. The fmt entry, for example, starts with the
            // line "fmt (MIT)".
            notice.append("\n\n").append(entry.name).append(" (").append(entry.licence).append(")");
            if (!entry.copyright.empty()) notice.append("\n").append(entry.copyright);
        }
        // The finished string is wrapped as a literal, not composed from a LocId, so the sentence
        // and the notices are written here in the source.
        return morvane::LocString::literal(notice);
    }();
    return text;
}

} // namespace zq
