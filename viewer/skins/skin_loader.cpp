// A window's skin from SKINS.INI and its pictures.
#include "viewer/skins/skin_loader.h"

#include "viewer/skins/skin_picture.h"

namespace orv::skins {

SkinGeometry LoadedSkin::geometry() const {
    SkinGeometry g;
    g.main_picture = {main.width, main.height};
    if (alt.pixels) g.alt_picture = {alt.width, alt.height};
    g.settings = settings;
    return g;
}

void LoadedSkin::unload() {
    img::image_free(main);
    img::image_free(alt);
    main = img::ImageRecord{};
    alt = img::ImageRecord{};
    settings = SkinSettings{};
}

int load_skin(const IniSource& ini, const std::filesystem::path& program_dir, int skin_number,
              LoadedSkin& skin, HotspotTable& table) {
    skin.unload();
    table.clear();
    if (skin_number < 1 || skin_number > kMaxSkins) return img::kBadArgument;
    skin.settings = read_skin_settings(ini, skin_number - 1);
    if (skin.settings.image.empty()) return img::kCannotOpen;
    int status = load_skin_picture(program_dir / skin.settings.image, skin.main);
    if (status != img::kOk) {
        skin.unload();
        return status;
    }
    // A missing or unreadable alternate picture only leaves the skin without one.
    if (!skin.settings.alt_image.empty())
        load_skin_picture(program_dir / skin.settings.alt_image, skin.alt);
    read_hotspots(ini, skin_number - 1, table);
    return img::kOk;
}

} // namespace orv::skins
