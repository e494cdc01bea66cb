// Frame-buffer layouts for the tests that drive the GAPI stand-in: a layout (depth, how the buffer
// is turned, pitches, DRAM or fixed-address buffer), the geometry the device server derives from
// it, a test picture written into the shared-memory frame buffer, and the OEM text that selects
// the fixed-address device. Used by the server's and the viewer's end-to-end tests alike.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "win/handle.h"

namespace orv::testing {

struct GapiLayout {
    const char* name;
    uint32_t bpp;
    uint32_t orientation; // as the device information reports it
    int32_t x_pitch, y_pitch;
    bool dram = false;
    bool pb10 = false; // read at the fixed address of that device (orientation 90)
    uint32_t pitch_extra = 0;
};

// The screen as the user sees it: 240 x 320.
inline constexpr uint32_t kGapiUserW = 240, kGapiUserH = 320;

// Frame-buffer geometry the server works in: W x H and the bytes per frame-buffer row.
struct GapiGeometry {
    uint32_t w, h;
    uint32_t pitch;
};
GapiGeometry gapi_geometry(const GapiLayout& l);

// A named, shared section of memory (the stand-in's frame buffer, a fixed-address buffer).
class Section {
  public:
    Section(const wchar_t* name, size_t bytes);
    ~Section();
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;
    uint8_t* data() { return static_cast<uint8_t*>(view_.get()); }

  private:
    win::Handle mapping_;
    win::MappedView view_; // unmapped before the mapping closes (declared after it)
};

// The value of pixel (x, y) of the test's picture at a depth: screen coordinates for 16-bit
// buffers, frame-buffer coordinates (row y, pixel x) for the others.
uint32_t gapi_picture(uint32_t x, uint32_t y, uint32_t bpp, uint32_t seed);

// The frame buffer of one layout, laid out in the stand-in's section (and in the fixed-address
// section for the PB10 layouts), with the OEM text set to match. Creating it before the server
// starts is what the server finds; the OEM text is removed again on destruction.
class GapiFrameBuffer {
  public:
    explicit GapiFrameBuffer(const GapiLayout& l);
    ~GapiFrameBuffer();
    bool ok() const { return pixels_ != nullptr; }
    const GapiGeometry& geometry() const { return g_; }
    // The stand-in's header (counts of the calls it answered).
    const uint8_t* header() const { return header_; }
    // The frame pointer the server reads from (the first pixel as the probe or the fixed address
    // gives it) and how many bytes of the buffer lie from there on.
    const uint8_t* source() const { return pixels_ + first_; }
    size_t bytes_from_source() const { return bytes_ - first_; }
    void put(uint32_t x, uint32_t y, uint32_t v);
    // Writes gapi_picture(..., seed) over the whole buffer.
    void fill(uint32_t seed);

  private:
    const GapiLayout& l_;
    GapiGeometry g_;
    std::unique_ptr<Section> gapi_, fixed_;
    uint8_t* header_ = nullptr;
    uint8_t* pixels_ = nullptr;
    size_t bytes_ = 0, first_ = 0;
};

// Sets (or, for nullptr, removes) the OEM information text the server reads on a desktop.
void set_oem_text(const wchar_t* text);

} // namespace orv::testing
