// Skin pictures through the imaging library.
#include "viewer/skins/skin_picture.h"

#include "imaging/convert.h"
#include "imaging/stream.h"

namespace orv::skins {
namespace {

// Reads page 0 as a raw picture that owns its pixels (the stream's bytes go when it closes).
int read_owned(const std::filesystem::path& path, img::ImageRecord& out) {
    img::ImageStream stream;
    int status = img::open(path, stream);
    if (status != img::kOk) return status;
    img::ImageHolder first;
    status = img::read(stream, first.image, 0);
    if (status == img::kOk && first.image.coding == img::kRaw &&
        first.image.ownership == img::kOwned) {
        out = first.image;
        first.image = img::ImageRecord{};
    } else if (status == img::kOk) {
        out = img::ImageRecord{};
        out.coding = img::kRaw;
        status = img::transcode(first.image, out, 1);
        if (status != img::kOk) img::image_free(out);
    }
    img::close(stream);
    return status;
}

} // namespace

int load_skin_picture(const std::filesystem::path& path, img::ImageRecord& picture) {
    img::image_free(picture);
    picture = img::ImageRecord{};
    int status = read_owned(path, picture);
    if (status == img::kOk && !picture.pixels) status = img::kDamaged;
    if (status == img::kOk && !picture.top_first()) {
        status = img::operation(picture, img::kOpFlip);
        picture.row_order = uint8_t((picture.row_order & ~img::kBottomFirst) | img::kTopFirst);
    }
    if (status == img::kOk && picture.depth < 16)
        status = img::operation(picture, img::kOpDepth, 16);
    if (status != img::kOk) {
        img::image_free(picture);
        picture = img::ImageRecord{};
    }
    return status;
}

} // namespace orv::skins
