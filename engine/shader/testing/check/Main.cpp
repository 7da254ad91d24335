// Checks the technique files on the command line as the tests do. With -v it also lists what each permutation binds.

#include <cstdio>
#include <cstdlib>

#include "engine/core/Log.h"
#include "engine/core/PathRoots.h"
#include "engine/core/Product.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/shader/testing/BlockLayout.h"
#include "engine/shader/testing/TechniqueCheck.h"

using namespace morvane;

namespace {

// Prints warnings and worse to stderr, and keeps the fact that there was one for the exit code.
class FaultPrinter final : public LogSink {
public:
    // Detached here, because once the base's destructor runs, a call to write would no longer
    // reach this class.
    ~FaultPrinter() override { detachSink(); }

    void write(LogLevel level, char* text, int, int) override {
        // Lower levels are the more severe ones.
        if (level > LogLevel::Warning) return;
        std::fprintf(stderr, "%s\n", text);
        sawFault = true;
    }

    // Atomic because permutations are checked on several threads, and each may log.
    std::atomic<bool> sawFault = false;
};

void printBindings(const slpp::CompiledProgram& program) {
    for (const auto& [name, layout] : test::blockLayouts(program)) {
        fmt::print("  block {}, {} bytes\n", name, layout.size);
        // The layout is ordered by path, and this puts it in order of offset. A struct and its
        // first member share an offset, hence the multimap, which keeps the struct ahead of its
        // members.
        std::multimap<uint32_t, std::string> byOffset;
        for (const auto& [member, offset] : layout.offsets)
            byOffset.emplace(offset, member);
        for (const auto& [offset, member] : byOffset) {
            const auto stride = layout.arrayStrides.find(member);
            fmt::print("  {:6} {}{}\n", offset, member,
                       stride == layout.arrayStrides.end() ? "" : fmt::format("[], stride {}", stride->second));
        }
    }
    for (const auto& sampler : program.reflection.samplers)
        fmt::print("  sampler {}\n", sampler.declaration.bindingName);
    for (const auto& image : program.reflection.images)
        fmt::print("  image {}\n", image.declaration.bindingName);
}

} // namespace

int main(int argc, char** argv) {
    FaultPrinter faults;
    // Attached before the path roots are set up, so that a failure there is printed too.
    Logger::attachSink(faults);
    if (const Result roots = initPathRoots(FolderLayout::standard(), kApplicationName); !roots) {
        logSevere("{}", roots.error().text());
        return EXIT_FAILURE;
    }
    const RealtimePoolScope pool;

    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    // The switch may stand anywhere among the files, and has to go before the rest are taken as
    // paths.
    const bool verbose = std::erase(arguments, "-v") > 0;
    for (const std::string_view file : arguments) {
        for (const auto& [program, branches, compiled] : test::checkTechniqueFile(Path::external(file))) {
            fmt::print("{} [{}]\n", program, branches);
            if (verbose) printBindings(compiled);
        }
    }
    // A mere warning fails the run as well. Without any files it succeeds.
    return faults.sawFault ? EXIT_FAILURE : EXIT_SUCCESS;
}
