// Frame-buffer layouts and test pictures for the GAPI stand-in (see gapi_layout_win.h).
#include "testing/gapi/gapi_layout_win.h"

#include "testing/gapi/gapi_standin.h"

#include <cwchar>

namespace orv::testing {
namespace {

// Where a 16-bit screen pixel lives in a turned buffer (16-bit units from the buffer start).
size_t turned_index(const GapiLayout& l, uint32_t x, uint32_t y) {
    if (l.orientation == 270) return size_t(x) * kGapiUserH + (kGapiUserH - 1 - y);
    return size_t(kGapiUserW - 1 - x) * kGapiUserH + y; // 90
}

} // namespace

GapiGeometry gapi_geometry(const GapiLayout& l) {
    if (l.bpp < 16) {
        // 2- and 4-bit screens are swapped (unknown platform, or the fixed-address device's
        // turned row); 8-bit ones are not.
        uint32_t w = l.bpp == 8 ? kGapiUserW : kGapiUserH, h = l.bpp == 8 ? kGapiUserH : kGapiUserW;
        uint32_t row = w * l.bpp / 8;
        return {w, h, row + l.pitch_extra};
    }
    if (l.orientation == 0) return {kGapiUserW, kGapiUserH, kGapiUserW * 2};
    return {kGapiUserW, kGapiUserH, kGapiUserH * 2}; // turned: a buffer row per screen column
}

Section::Section(const wchar_t* name, size_t bytes)
    : mapping_(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DWORD(bytes),
                                  name)) {
    if (mapping_) view_.reset(MapViewOfFile(mapping_.get(), FILE_MAP_ALL_ACCESS, 0, 0, bytes));
}

Section::~Section() = default;

uint32_t gapi_picture(uint32_t x, uint32_t y, uint32_t bpp, uint32_t seed) {
    uint32_t v = (x * 7 + y * 13 + seed * 31) ^ (x * y);
    if (x / 16 % 3 == 0) v = seed; // some flat runs, as a screen has
    return bpp == 16 ? (v * 2654435761u) >> 16 : v & ((1u << bpp) - 1);
}

GapiFrameBuffer::GapiFrameBuffer(const GapiLayout& l) : l_(l), g_(gapi_geometry(l)) {
    const bool turned16 = l.bpp == 16 && l.orientation != 0;
    const size_t bytes = size_t(g_.pitch) * (turned16 ? kGapiUserW : g_.h);
    bytes_ = bytes;
    gapi_ = std::make_unique<Section>(kSectionName, kHeaderBytes + bytes);
    if (!gapi_->data()) return;
    header_ = gapi_->data();
    header_put(header_, kOffMagic, kMagic);
    header_put(header_, kOffWidth, kGapiUserW);
    header_put(header_, kOffHeight, kGapiUserH);
    header_put(header_, kOffBpp, l.bpp);
    header_put(header_, kOffXPitch, uint32_t(l.x_pitch));
    header_put(header_, kOffYPitch, uint32_t(l.y_pitch));
    header_put(header_, kOffDram, l.dram ? 1 : 0);
    header_put(header_, kOffPixelBytes, uint32_t(bytes));
    header_put(header_, kOffOpenCount, 0);
    header_put(header_, kOffEscapeCount, 0);
    // A buffer turned by 270 degrees starts at the end of its first row.
    first_ = l.bpp == 16 && l.orientation == 270 ? (kGapiUserH - 1) * 2 : 0;
    header_put(header_, kOffFrameOffset, uint32_t(first_));
    pixels_ = header_ + kHeaderBytes;
    if (l.pb10) {
        // The fixed address of the device, published as a section whose first word is the offset
        // of the first pixel: a 16-bit buffer turned by 90 degrees starts at its last row; 2- and
        // 4-bit buffers are read row by row from their start.
        fixed_ = std::make_unique<Section>(L"OrvFrameBufferAC050020", 4 + bytes);
        pixels_ = fixed_->data() ? fixed_->data() + 4 : nullptr;
        if (!pixels_) return;
        first_ = turned16 ? (kGapiUserW - 1) * g_.pitch : 0;
        header_put(fixed_->data(), 0, uint32_t(4 + first_));
    }
    set_oem_text(l.pb10 ? L"PB10" : nullptr);
}

GapiFrameBuffer::~GapiFrameBuffer() {
    set_oem_text(nullptr);
}

void GapiFrameBuffer::put(uint32_t x, uint32_t y, uint32_t v) {
    if (l_.bpp == 16) {
        size_t at = l_.orientation == 0 ? size_t(y) * g_.pitch + x * 2 : turned_index(l_, x, y) * 2;
        pixels_[at] = uint8_t(v);
        pixels_[at + 1] = uint8_t(v >> 8);
        return;
    }
    uint8_t* row = pixels_ + size_t(y) * g_.pitch;
    uint32_t per = 8 / l_.bpp, shift = 8 - l_.bpp * (x % per + 1), mask = (1u << l_.bpp) - 1;
    row[x / per] = uint8_t((row[x / per] & ~(mask << shift)) | (v & mask) << shift);
}

void GapiFrameBuffer::fill(uint32_t seed) {
    for (uint32_t y = 0; y < g_.h; ++y)
        for (uint32_t x = 0; x < g_.w; ++x)
            put(x, y, gapi_picture(x, y, l_.bpp, seed));
}

void set_oem_text(const wchar_t* text) {
    win::RegKey k;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\NORVAX\\Orvane", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, k.put(), nullptr) != ERROR_SUCCESS)
        return;
    if (text)
        RegSetValueExW(k.get(), L"OemInfo", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       DWORD((wcslen(text) + 1) * 2));
    else
        RegDeleteValueW(k.get(), L"OemInfo");
}

} // namespace orv::testing
