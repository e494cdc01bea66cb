// Transcoding between pixel codings and the in-place picture operations (depth changes, mirror,
// flip, quarter turns). Any thread may call them on records it owns.
#pragma once

#include "imaging/image.h"

namespace orv::img {

// Produces in `target` a copy of `source` in the coding already stored in target.coding (0 raw,
// 8 TIFF LZW, 9 GIF LZW, 10 JPEG/JFIF, 13 BMP runs (from them only), 16 JPEG/AVI1). The source
// is left unchanged; target's previous buffers are not freed (it is expected to be empty). A
// raw copy of a bottom-up picture is turned top row first. For JPEG targets `parameter` bits 0-1
// are the quality level and bit 2 asks for chroma subsampling.
int transcode(const ImageRecord& source, ImageRecord& target, int parameter = 0);

enum Operation : int {
    kOpDepth = 2,       // change depth to `argument` (method 0)
    kOpMirror = 5,      // mirror left-right
    kOpFlip = 6,        // flip top-bottom
    kOpRotateRight = 9, // quarter turn clockwise
    kOpRotateLeft = 10, // quarter turn counter-clockwise
};

// Applies a picture operation to a raw picture; borrowed pixels are first copied into an owned
// buffer. kBadArgument for a coded picture, an unknown op or an unsupported depth change.
int operation(ImageRecord& image, int op, int argument = 0, int method = 0);

// Makes the pixels of a raw picture owned (copying borrowed ones). kOk or kNoMemory.
int make_owned(ImageRecord& image);

} // namespace orv::img
