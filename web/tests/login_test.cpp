// The login request through the console's request handler: its password check runs off the
// calling (network) thread, and the growing delay after a failure still holds.
#include "web/console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace orv::web {
namespace {

// A console with one user, "ann", and nothing else.
struct LoginConsole {
    std::filesystem::path dir;
    std::unique_ptr<AuditLog> audit;
    Fleet fleet;
    Console c;

    LoginConsole() {
        dir = std::filesystem::temp_directory_path() / ("orv-login-" + random_hex(6));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "users")
            << format_user_line({"ann", hash_password("pw-ann-123")}) << "\n";
        c.settings.state_dir = dir.string();
        audit = std::make_unique<AuditLog>((dir / "audit.log").string());
        c.audit = audit.get();
        c.fleet = &fleet;
    }
    ~LoginConsole() {
        c.login_workers.join();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    struct Outcome {
        bool answered_in_call = false; // the reply came before handle() returned
        int status = 0;
    };
    Outcome login(const std::string& password) {
        Request req{http::verb::post, "/api/login", 11};
        req.body() = R"({"user":"ann","password":")" + password + "\"}";
        req.prepare_payload();
        std::mutex m;
        std::condition_variable cv;
        int status = 0;
        bool returned = false, early = false;
        handle(c, std::move(req), "10.0.0.7", [&](Response r) {
            std::lock_guard<std::mutex> hold(m);
            early = !returned;
            status = int(r.result_int());
            cv.notify_all();
        });
        std::unique_lock<std::mutex> hold(m);
        returned = true;
        cv.wait_for(hold, std::chrono::seconds(10), [&] { return status != 0; });
        return {early, status};
    }
};

TEST(Login, PasswordIsCheckedOffTheCallingThreadAndFailuresStillDelay) {
    LoginConsole lc;
    struct Case {
        const char* password;
        int status;
    };
    // A success, a failure, then the next attempt (even the right password) waits its delay.
    for (const Case& k :
         {Case{"pw-ann-123", 200}, Case{"wrong-one", 401}, Case{"pw-ann-123", 429}}) {
        const auto o = lc.login(k.password);
        EXPECT_EQ(o.status, k.status) << k.password;
        if (k.status != 429) {
            EXPECT_FALSE(o.answered_in_call) << k.password;
        }
    }
}

} // namespace
} // namespace orv::web
