/*
 * Finds the file behind a record and moves its object to and from the processed cache. Cache files
 * are judged by their write time against the source, and saving happens on the executor with a
 * share of the object. Objects are handed back to the manager instead of being destroyed here.
 */
#include "engine/resource/ResourceRecord.h"

#include "engine/core/PathRoots.h"
#include "engine/resource/ResMan.h"

namespace morvane {

// `findLoader` gives out plain pointers into `loaders`, which growing the vector can invalidate,
// so loaders must be added before records are in use.
void ResourceTypeEntry::addLoader(const std::vector<std::string>& extensions, const ResourceLoader& loader) {
    for (const std::string& extension : extensions) {
        loaders.push_back(loader);
        loaders.back().extension = extension;
    }
}

ResourceRecord::~ResourceRecord() {
    if (manager()) manager()->onRecordDestroyed(*this);
}

std::optional<ResourceRecord::Source> ResourceRecord::findLoader() const {
    if (isAdopted()) return std::nullopt;
    if (!isShipped(m_path.root())) {
        for (const ResourceLoader& loader : m_type->loaders) {
            if (m_path.hasExtension(loader.extension) && m_path.isFile()) return Source{&loader, m_path};
        }
    }
    // With loaders for `.dds` and then `.png` and both files present, `a.png` in a shipped folder
    // gives `a.dds`, since the first loader swaps the extension. Elsewhere the loop above has
    // already returned `a.png`.
    for (const ResourceLoader& loader : m_type->loaders) {
        const Path candidate = m_path.hasExtension(loader.extension) ? m_path : m_path.withExtension(loader.extension);
        if (candidate.isFile()) return Source{&loader, candidate};
    }
    return std::nullopt;
}

ResourceObject ResourceRecord::loadFromCache(const Path& source) const {
    const Path cached = m_type->manager->cachePath(source);
    // A cache file as old as its source counts as stale.
    if (!cached.isFile() || cached.lastWriteTime() <= source.lastWriteTime()) return nullptr;
    return m_type->manager->loadCache(cached);
}

void ResourceRecord::saveCache(const Path& source) {
    ResMan* resources = manager();
    if (!resources) return;
    ResourceObject object;
    {
        const std::lock_guard lock(resources->m_mutex);
        object = m_owner;
    }
    if (!object) return;
    // The job shares the object, so that an unload cannot take it away while it is being written.
    resources->m_resourceExecutor.add([resources, type = m_type, source, object = std::move(object)]() mutable {
        const Path cached = type->manager->cachePath(source);
        // `cachePath` may have chosen the installed file, so only its relative name is kept and
        // the write goes to the writable folder.
        type->manager->saveCache(object.get(), Path(PathRoot::WritableCacheDirectory, cached.relative()));
        // Dropping the last share here would run the destructor on the worker. The lambda is
        // mutable so that the share can be moved out.
        resources->destroyLater(std::move(object));
    });
}

} // namespace morvane
