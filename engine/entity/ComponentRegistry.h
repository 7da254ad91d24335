#pragma once

#include <deque>
#include <functional>
#include <span>
#include <unordered_map>
#include <vector>

namespace morvane {

class Component;
class RTTIClass;

/// What a system is given of a scene's enabled components: word of those of a class as they come and go.
class IComponentRegistry {
public:
    using Callback = std::function<void(Component&)>;

    virtual ~IComponentRegistry() = default;

    /// Also calls back at once for the components already listed. Callbacks live as long as the registry.
    virtual void subscribeAdded(const RTTIClass& componentClass, Callback callback) = 0;
    virtual void subscribeRemoved(const RTTIClass& componentClass, Callback callback) = 0;
};

/// The enabled components, listed under their own class and under each class between it and `Component`.
class ComponentRegistry final : public IComponentRegistry {
public:
    void add(Component& component);
    void remove(Component& component);
    std::span<Component* const> components(const RTTIClass& componentClass) const;

    void subscribeAdded(const RTTIClass& componentClass, Callback callback) override;
    void subscribeRemoved(const RTTIClass& componentClass, Callback callback) override;

private:
    /// A running callback may subscribe another, so they are kept where growth does not move them.
    using Callbacks = std::deque<Callback>;

    struct Listing {
        std::vector<Component*> components;
        Callbacks onAdded;
        Callbacks onRemoved;
    };

    static void call(const Callbacks& callbacks, Component& component);

    std::unordered_map<const RTTIClass*, Listing> m_listings;
};

} // namespace morvane
