// Recording input of a device window into the program's recording table, saving it as a script,
// and the window's stop command, which also ends playback (see scripts_program_win.h).
//
// Only the script-events method is handled here; with the AVI method the window's capture code
// takes the same commands.
#include "viewer/scripts/scripts_program_win.h"

#include <commdlg.h>

#include <utility>

#include "viewer/res/resource_ids.h"
#include "win/handle.h"
#include "win/text.h"

namespace orv::scripts {

namespace {

using orv::session::WindowMode;

constexpr uint32_t kRecordScriptEvents = 0;
constexpr DWORD kStopSettleMs = 200; // lets a session thread finish the message it is writing

bool records_script_events(const ScriptsProgram& s, uint32_t slot) {
    return s.session->windows[slot].recording_method == kRecordScriptEvents;
}

// The chosen name, with ".txt" when its last component has no dot.
std::wstring with_extension(std::wstring chosen) {
    const size_t slash = chosen.find_last_of(L"\\/");
    const size_t dot = chosen.find(L'.', slash == std::wstring::npos ? 0 : slash + 1);
    if (dot == std::wstring::npos) chosen += L".txt";
    return chosen;
}

// The save dialog and the writer. Cancel keeps the table; a file that cannot be created is
// left alone without a word, as a failed save always was.
void save_recording(ScriptsProgram& s, HWND owner) {
    wchar_t file[256] = L"";
    wchar_t title[256] = L"";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = L"Recorded Files\0*.TXT\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = 256;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = 256;
    ofn.lpstrInitialDir = s.recordings_dir.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
    if (!GetSaveFileNameW(&ofn)) return;
    const std::string text = write_recording(s.recording.events());
    orv::win::Handle h(CreateFileW(with_extension(file).c_str(), GENERIC_WRITE, 0, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (h) WriteFile(h.get(), text.data(), DWORD(text.size()), &written, nullptr);
}

void start_recording(ScriptsProgram& s, HWND window, uint32_t slot) {
    auto& mode = s.session->sessions[slot].mode;
    if (mode.load() == WindowMode::recording) {
        if (s.recording.events().empty()) return;
        if (MessageBoxW(window, L"Restart recording (lose captured events) ?", L"Record",
                        MB_YESNO) == IDYES)
            s.recording.start(s.recording.start_time());
        return;
    }
    s.recording.start(GetTickCount());
    mode = WindowMode::recording;
    wchar_t title[512] = L"";
    GetWindowTextW(window, title, 512);
    s.saved_titles[slot] = title;
    const std::wstring device =
        orv::win::to_wide(s.session->slots.record(slot).device_name()) + L" Recording...";
    SetWindowTextW(window, device.c_str());
    UpdateWindow(window);
}

void stop(ScriptsProgram& s, HWND window, uint32_t slot) {
    auto& mode = s.session->sessions[slot].mode;
    const WindowMode old = mode.exchange(WindowMode::stopped);
    Sleep(kStopSettleMs);
    if (old == WindowMode::recording) save_recording(s, window);
    if ((old == WindowMode::recording || old == WindowMode::playing) &&
        !s.saved_titles[slot].empty())
        SetWindowTextW(window, std::exchange(s.saved_titles[slot], {}).c_str());
}

} // namespace

bool on_device_command(ScriptsProgram& s, HWND window, uint32_t slot, int id) {
    if (slot >= orv::session::kSlotCount) return false;
    if (id == IDM_START_RECORDING) {
        if (!records_script_events(s, slot)) return false;
        start_recording(s, window, slot);
        return true;
    }
    if (id == IDM_STOP) {
        const bool avi_recording = s.session->sessions[slot].mode.load() == WindowMode::recording &&
                                   !records_script_events(s, slot);
        if (avi_recording) return false;
        stop(s, window, slot);
        return true;
    }
    return false;
}

void on_device_close(ScriptsProgram& s, HWND window, uint32_t slot) {
    if (slot >= orv::session::kSlotCount || !records_script_events(s, slot) ||
        s.session->sessions[slot].mode.load() != WindowMode::recording)
        return;
    if (MessageBoxW(window, L"Save the recorded data collected so far?", L"O_RV", MB_YESNO) ==
        IDYES)
        save_recording(s, window);
}

void record(ScriptsProgram& s, uint32_t slot, std::span<const uint8_t> event) {
    if (slot >= orv::session::kSlotCount || !records_script_events(s, slot) ||
        s.session->sessions[slot].mode.load() != WindowMode::recording)
        return;
    orv::link::InputEvent e;
    if (orv::link::decode(event, e)) s.recording.record(e, GetTickCount());
}

} // namespace orv::scripts
