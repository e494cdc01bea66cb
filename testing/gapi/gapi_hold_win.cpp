// orv_gapi_hold.exe: keeps a 4-bit frame buffer (240 x 320 as the user sees it, unturned) laid
// out for the GAPI stand-in, with the test picture in it, until it is ended. Started before a
// device server that has GX.DLL beside it, it makes that server a 4-bit device for the viewer's
// end-to-end runs. Prints "ready" once the buffer exists.
#include <cstdio>

#include "testing/gapi/gapi_layout_win.h"

int main() {
    static const orv::testing::GapiLayout kLayout{"index4_0", 4, 0, 0, 160};
    orv::testing::GapiFrameBuffer buffer(kLayout);
    if (!buffer.ok()) return 1;
    buffer.fill(1);
    std::printf("ready\n");
    std::fflush(stdout);
    Sleep(INFINITE);
    return 0;
}
