// Material look-up by name for the duration of one load. It answers what a
// walk of the material list from its head answers, the first material with
// the name, without the walk: loads with many distinct materials would
// otherwise search the whole list once per face or group.
#pragma once

#include "polymesh.h"
#include "model/model.h"

#include <cstring>
#include <string>
#include <unordered_map>

struct MATERIAL_index {
    std::unordered_map<std::string, MATERIAL *> first;

    static std::string key(const char *name, size_t width) { return std::string(name, strnlen(name, width)); }

    // Files every material of the list; the first of each name wins.
    void add_list(DLLIST *list)
    {
        for (DLLIST *node = list; node != nullptr; node = node->next) {
            auto *material = static_cast<MATERIAL *>(node->entry);
            first.emplace(key(material->name, sizeof material->name), material);
        }
    }
    // A material just put at the head of the list is now the first of its name.
    void add_front(MATERIAL *material)
    {
        if (material != nullptr) first[key(material->name, sizeof material->name)] = material;
    }
    // The first material of the list with the name (at most 31 characters
    // and terminated, as the loaders read names), or null.
    MATERIAL *find(const char *name) const
    {
        auto found = first.find(key(name, 32));
        return found == first.end() ? nullptr : found->second;
    }
};
