// orv_view's entry: start-up in the program's order, the message loop with the manager's
// accelerators, and the end with a final save.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <vfw.h>

#include "viewer/explorer/device_tools_win.h"
#include "viewer/res/resource_ids.h"
#include "viewer/session/link_win.h"
#include "viewer/shell/device_connections_win.h"
#include "viewer/shell/dialogs_win.h"
#include "viewer/shell/flow_dialogs_win.h"
#include "viewer/shell/manager_win.h"
#include "viewer/shell/settings_registry_win.h"
#include "viewer/window/skins_win.h"
#include "win/gdi.h"
#include "win/guard.h"
#include "win/text.h"

namespace orv::shell {

namespace {

std::string program_directory() {
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p(path, n);
    const size_t slash = p.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

std::vector<uint8_t> load_sound(HINSTANCE instance, const wchar_t* name) {
    HRSRC found = FindResourceW(instance, name, L"BINDATA");
    HGLOBAL handle = found ? LoadResource(instance, found) : nullptr;
    const auto* bytes = static_cast<const uint8_t*>(handle ? LockResource(handle) : nullptr);
    if (!bytes) return {};
    return std::vector<uint8_t>(bytes, bytes + SizeofResource(instance, found));
}

HIMAGELIST make_cursor_images(HINSTANCE instance) {
    HIMAGELIST list = ImageList_Create(12, 20, ILC_COLOR16 | ILC_MASK, 2, 0);
    for (const wchar_t* name : {L"CURSOR", L"CURSOR1"}) {
        orv::win::Bitmap b(static_cast<HBITMAP>(LoadImageW(instance, name, IMAGE_BITMAP, 0, 0, 0)));
        if (b) ImageList_AddMasked(list, b.get(), RGB(0, 255, 0));
    }
    return list;
}

// The device window's hooks into the shell.
void connect_host(ViewerProgram& program) {
    auto& host = program.devices;
    host.session = program.session.get();
    host.instance = program.instance;
    host.manager = program.manager;
    host.queue_events = [&program] { return program.settings.queue_events != 0; };
    host.configure = [&program](HWND owner, uint32_t slot) {
        configure_dialog(program, owner, slot);
    };
    host.closed = [&program](uint32_t slot) {
        refresh_connections(program, -1);
        orv::scripts::window_closed(program.scripts, slot);
    };
    host.placed = [&program](uint32_t index, int x, int y) {
        auto& defs = program.settings.definitions;
        if (index >= defs.size()) return;
        defs[index].placed = true;
        defs[index].place_x = x, defs[index].place_y = y;
    };
    host.link_lost = [&program](const orv::window::LostLink& lost) { link_lost(program, lost); };
    host.scripts = &program.scripts;
    host.skins = orv::window::make_skins_program(program.instance, program.program_dir,
                                                 program.click_sound, program.shutter_sound);
    program.session->hooks.avi_frame = [&host](uint32_t slot) {
        orv::window::write_avi_frame(host, slot);
    };
    host.file_explorer = [&program](uint32_t slot) {
        orv::explorer::show_explorer(program.explorer, slot);
    };
    program.explorer.session = program.session.get();
    program.explorer.instance = program.instance;
    host.device_tools = [&program](HWND owner, uint32_t slot, int id) {
        return orv::explorer::on_device_tool_command(program.instance, owner, *program.session,
                                                     slot, id);
    };
}

// Scenarios are loaded once the manager's Scripts list exists; playback runs on session threads.
void start_scripts(ViewerProgram& program) {
    auto& s = program.scripts;
    s.session = program.session.get();
    s.instance = program.instance;
    s.manager = program.manager;
    s.script_dir = orv::win::to_wide(program.settings.script_dir);
    s.recordings_dir = orv::win::to_wide(program.program_dir + "RECORDED_DATA");
    s.legacy_store = s.recordings_dir + L"\\" + orv::win::to_wide(orv::scripts::kLegacyStoreName);
    orv::scripts::install(s);
    orv::scripts::load_scenarios(s);
}

int run(HINSTANCE instance, int show) {
    if (HWND first = FindWindowW(L"ORVCONNECTIONS", nullptr)) {
        if (IsIconic(first)) ShowWindow(first, SW_RESTORE);
        SetForegroundWindow(first);
        return 0;
    }
    auto program = std::make_unique<ViewerProgram>(); // the program-wide tables
    program->instance = instance;
    if (!orv::session::start_sockets()) return 1;
    AVIFileInit();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    program->cursor_images = make_cursor_images(instance);
    program->program_dir = program_directory();
    program->settings = load_registry_settings(program->program_dir);
    program->click_sound = load_sound(instance, L"CLICK");
    program->shutter_sound = load_sound(instance, L"SHUTTER");
    CreateDirectoryA(program->settings.script_dir.c_str(), nullptr);
    INITCOMMONCONTROLSEX icc{sizeof icc,
                             ICC_INTERNET_CLASSES | ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    connect_host(*program);
    if (!orv::window::register_device_class(program->devices) ||
        !register_manager_class(*program) ||
        !orv::explorer::register_explorer_class(program->explorer))
        return 1;
    if (!create_manager(*program, show)) return 1;
    program->devices.manager = program->manager;
    start_scripts(*program);
    program->explorer.owner = program->manager;
    register_activesync_port();
    program->help_library = LoadLibraryW(L"HHCTRL.OCX");
    program->accelerators = LoadAcceleratorsW(instance, L"MYACCELERATORS");
    refresh_connections(*program, -1);
    const auto& defs = program->settings.definitions;
    for (uint32_t i = 0; i < defs.size(); ++i)
        if (defs[i].auto_connect && defs[i].kind != 6)
            connecting_dialog(*program, program->manager, i);
    refresh_connections(*program, -1);

    MSG msg;
    BOOL got;
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0 && got != -1) {
        if (program->accelerators && program->manager &&
            TranslateAcceleratorW(program->manager, program->accelerators, &msg))
            continue;
        if (manager_tab_key(*program, msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (program->help_library) FreeLibrary(program->help_library);
    Sleep(100);
    save_registry_settings(program->settings);
    Sleep(100);
    // Device windows still open end with the process; their threads must not outlive the tables,
    // nor may the handshakes of devices that dialled in.
    end_inbound_handshakes(*program);
    for (uint32_t s = 0; s < orv::session::kSlotCount; ++s)
        if (program->session->sessions[s].window.load())
            orv::session::stop_session(*program->session, s);
    if (program->cursor_images) ImageList_Destroy(program->cursor_images);
    program->inbound.close();
    WSACleanup();
    AVIFileExit();
    CoUninitialize();
    return int(msg.wParam);
}

} // namespace

} // namespace orv::shell

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    orv::win::install_debugger_reporter();
    return orv::win::no_throw("orv_view", 1, [&] { return orv::shell::run(instance, show); });
}
