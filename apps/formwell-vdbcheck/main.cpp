// formwell-vdbcheck FILE
//
// Reads the metadata and every grid of a volume file, as the importer will. Exit code 0 when all of it reads, 1 when
// the library refuses the file, 2 for a wrong command line; the reason goes to the error output. The library reads a
// file the same way each time, so one that passes here reads in the application within the same bounds.

#include <cstdio>
#include <exception>

#include <openvdb/openvdb.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: formwell-vdbcheck FILE\n");
        return 2;
    }
    try {
        openvdb::initialize();
        openvdb::io::File file(argv[1]);
        file.open(false);
        file.getMetadata();
        const openvdb::GridPtrVecPtr grids = file.getGrids();
        for (const openvdb::GridBase::Ptr& grid : *grids)
            grid->activeVoxelCount();
        file.close();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
