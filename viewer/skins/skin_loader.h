// Loading a window's skin: its settings, main and alternate pictures, and the program's hotspot
// table, in one call the device window's skin toggle makes.
//
// Thread: GUI thread (the hotspot table is the program's and only the GUI thread touches it).
#pragma once

#include "imaging/image.h"
#include "viewer/skins/skin_rules.h"

#include <filesystem>

namespace orv::skins {

// A window's loaded skin; frees its pictures when it goes. An alternate picture without pixels
// is absent.
struct LoadedSkin {
    img::ImageRecord main, alt;
    SkinSettings settings;

    LoadedSkin() = default;
    LoadedSkin(const LoadedSkin&) = delete;
    LoadedSkin& operator=(const LoadedSkin&) = delete;
    ~LoadedSkin() { unload(); }

    bool shown() const { return main.pixels != nullptr; }
    SkinGeometry geometry() const;
    void unload();
};

// Loads skin `skin_number` (1 for the list's first skin) from `ini`, its pictures relative to
// `program_dir`. Empties `table` first and fills it only when the main picture loaded. kOk, or
// the failing imaging status (the window then shows "Error loading skin bitmaps" and no skin).
int load_skin(const IniSource& ini, const std::filesystem::path& program_dir, int skin_number,
              LoadedSkin& skin, HotspotTable& table);

} // namespace orv::skins
