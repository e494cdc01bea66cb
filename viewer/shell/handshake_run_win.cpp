// The handshake worker and its password desk (see handshake_run_win.h).
#include "viewer/shell/handshake_run_win.h"

#include <process.h>

#include <algorithm>

#include "viewer/res/app_messages.h"
#include "win/guard.h"

namespace orv::shell {

namespace {

using orv::session::LoginAnswer;

void wipe(std::string& text) {
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

void tell_dialog(HandshakeRun& run, LoginAnswer answer) {
    std::lock_guard<std::mutex> hold(run.lock);
    if (run.dialog) PostMessageW(run.dialog, orv::app::kMsgLoginAnswered, WPARAM(answer), 0);
}

// The worker's prompt: each password the dialog offers is tried on the device, and the answer
// goes back to the dialog; the dialog stays for another try unless the device took it or hung up.
orv::session::PasswordPrompt desk_prompt(HandshakeRun& run) {
    return [&run](uint32_t, const orv::session::LoginTry& try_login) {
        PostMessageW(run.notify, orv::app::kMsgPasswordWanted, WPARAM(run.number), 0);
        for (;;) {
            std::string text;
            {
                std::unique_lock<std::mutex> hold(run.lock);
                run.changed.wait(
                    hold, [&run] { return run.offered || run.gave_up || run.abandoned.load(); });
                if (run.gave_up || run.abandoned) break;
                run.offered = false;
                text = std::move(run.typed);
                wipe(run.typed);
            }
            const LoginAnswer answer = try_login(text);
            wipe(text);
            tell_dialog(run, answer);
            if (answer == LoginAnswer::accepted) return true;
            if (answer == LoginAnswer::lost || answer == LoginAnswer::refused_last) return false;
        }
        // Abandoned with the dialog still up: it ends as for a device that hung up.
        if (run.abandoned) tell_dialog(run, LoginAnswer::lost);
        return false;
    };
}

unsigned handshake_thread(void* arg) {
    const std::unique_ptr<HandshakeRunPtr> hold(static_cast<HandshakeRunPtr*>(arg));
    HandshakeRun& run = **hold;
    auto& link = run.session->links[run.slot];
    run.connected = !run.connect_first || (!run.abandoned && link.connect());
    if (run.connected && !run.abandoned)
        run.result = orv::session::handshake_steps(*run.session, run.slot, desk_prompt(run),
                                                   run.device_name);
    PostMessageW(run.notify, orv::app::kMsgHandshakeDone, WPARAM(run.number), 0);
    return 0;
}

} // namespace

HandshakeRun::~HandshakeRun() {
    wipe(typed);
}

HandshakeRunPtr start_handshake_run(ViewerProgram& program, HWND notify, uint32_t slot,
                                    uint32_t number, bool connect_first) {
    auto& p = *program.session;
    if (slot >= orv::session::kSlotCount || p.sessions[slot].handshaking) return nullptr;
    auto& rec = p.slots.record(slot);
    rec.name[0] = 0;
    auto run = std::make_shared<HandshakeRun>();
    run->session = &p;
    run->slot = slot;
    run->number = number;
    run->notify = notify;
    run->connect_first = connect_first;
    auto* arg = new HandshakeRunPtr(run);
    const uintptr_t h =
        _beginthreadex(nullptr, 0, orv::win::guarded_thread_ex<handshake_thread>, arg, 0, nullptr);
    if (h == 0) {
        delete arg;
        return nullptr;
    }
    run->thread.reset(reinterpret_cast<HANDLE>(h));
    return run;
}

void abandon_handshake_run(HandshakeRun& run) {
    {
        std::lock_guard<std::mutex> hold(run.lock);
        run.abandoned = true;
    }
    run.changed.notify_all();
    run.session->links[run.slot].abort();
}

void end_handshake_run(HandshakeRun& run) {
    abandon_handshake_run(run);
    if (run.thread) WaitForSingleObject(run.thread.get(), INFINITE);
}

bool finish_handshake_run(ViewerProgram& program, HandshakeRun& run) {
    auto& p = *program.session;
    if (run.thread) WaitForSingleObject(run.thread.get(), INFINITE); // it has posted: at once
    if (run.connected && run.result && !run.abandoned) {
        p.slots.claim(run.slot, run.device_name);
        return true;
    }
    p.links[run.slot].close();
    p.slots.record(run.slot).name[0] = 0;
    return false;
}

} // namespace orv::shell
