// Material look-up by name for the duration of one load. It answers what a
// walk of the material list from its head answers, the first material with
// the name, without the walk: loads with many distinct materials would
// otherwise search the whole list once per face or group.
#pragma once

#include "polymesh.h"
#include "base/open_hash.h"
#include "model/model.h"

#include <cstring>

struct MATERIAL_index {
    // A name as the key: its characters up to the first zero, at most a name
    // field's width, and zeros after them.
    struct Key {
        char text[sizeof MATERIAL::name];
    };
    HASH_map<Key, MATERIAL *> first{nullptr}; // exhausted memory: reported as the load's

    static Key key(const char *name)
    {
        Key key{};
        std::memcpy(key.text, name, strnlen(name, sizeof key.text));
        return key;
    }

    // Files every material of the list; the first of each name wins.
    void add_list(DLLIST *list)
    {
        for (DLLIST *node = list; node != nullptr; node = node->next) {
            auto *material = static_cast<MATERIAL *>(node->entry);
            first.file(key(material->name), material);
        }
    }
    // A material just put at the head of the list is now the first of its name.
    void add_front(MATERIAL *material)
    {
        if (material != nullptr) first.file(key(material->name)) = material;
    }
    // The first material of the list with the name (at most 31 characters
    // and terminated, as the loaders read names), or null.
    MATERIAL *find(const char *name) const
    {
        MATERIAL *const *found = first.find(key(name));
        return found == nullptr ? nullptr : *found;
    }
};
