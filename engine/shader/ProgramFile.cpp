/*
 * Finds technique files on disk and turns each into a ProgramFile by running the slpp preprocessor
 * over it with extra defines.
 */
#include "engine/shader/ProgramFile.h"

#include <atomic>

#include "engine/core/Log.h"

namespace morvane {

std::vector<Path> findTechniqueFiles(const Path& folder) {
    std::vector<Path> files;
    std::vector<Path> folders{folder};
    // Breadth first: subfolders join the end of the list while it is being walked. The loop goes
    // by index because push_back may reallocate, which would invalidate iterators.
    for (size_t i = 0; i < folders.size(); ++i) {
        for (const Path& file : folders[i].listFiles("*.glfx"))
            files.push_back(file);
        for (const Path& subfolder : folders[i].getSubdirectories())
            folders.push_back(subfolder);
    }
    return files;
}

std::shared_ptr<const ProgramFile> loadProgramFile(const Path& path, slpp::Defines globalDefines) {
    static std::atomic<uint32_t> s_nextId = 0;
    // Each load takes a new PROGRAM_ID, even for the same path, and the atomic counter keeps
    // concurrent loads from sharing one.
    globalDefines.insert(globalDefines.end(), {{"PROGRAM_ID", std::to_string(s_nextId++)},
                                               {"API_VIEWPORT_INSTANCE_INDEX", "(gl_InstanceIndex&1)"},
                                               {"API_VERTEX_INDEX", "gl_VertexIndex"},
                                               {"GLSL_SHADER", "1"}});
    slpp::Processor processor;
    if (!processor.preprocessFile(path, globalDefines)) {
        logSevere("Couldn't preprocess program source: {}", path.relative());
        return nullptr;
    }
    return std::make_shared<ProgramFile>(ProgramFile{std::move(processor.declarations())});
}

} // namespace morvane
