#pragma once

#include <vector>

namespace usd {

/// Edits of a list, as a layer authors them over the opinions of weaker layers. An explicit list replaces them;
/// otherwise items are deleted, added, prepended, appended and reordered, in that order.
template <class T>
struct ListOp {
    bool isExplicit = false;
    std::vector<T> explicitItems;
    std::vector<T> addedItems;
    std::vector<T> prependedItems;
    std::vector<T> appendedItems;
    std::vector<T> deletedItems;
    std::vector<T> orderedItems;

    static ListOp makeExplicit(std::vector<T> items) {
        ListOp op;
        op.isExplicit = true;
        op.explicitItems = std::move(items);
        return op;
    }
    static ListOp makePrepended(std::vector<T> items) {
        ListOp op;
        op.prependedItems = std::move(items);
        return op;
    }

    /// No edit at all: neither explicit nor any item.
    bool empty() const;
    /// The list that these edits make of `weaker`, each item once.
    std::vector<T> applied(std::vector<T> weaker = {}) const;
    /// Removes `item` from every list. True if it was in one.
    bool erase(const T& item);
    /// Applies `change` to each item of each list, dropping an item for which it returns false; for remapping paths.
    template <class F>
    void editItems(F&& change) {
        for (std::vector<T>* list :
             {&explicitItems, &addedItems, &prependedItems, &appendedItems, &deletedItems, &orderedItems}) {
            std::vector<T> kept;
            kept.reserve(list->size());
            for (T& item : *list)
                if (change(item)) kept.push_back(std::move(item));
            *list = std::move(kept);
        }
    }

    friend bool operator==(const ListOp&, const ListOp&) = default;
};

} // namespace usd
