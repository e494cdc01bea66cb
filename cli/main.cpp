// orv: a command-line client for Orvane devices. Parses the command line and runs one command;
// everything else lives in the portable files of this folder.
#include "cli/commands.h"
#include "cli/outcome.h"
#include "cli/output.h"
#include "cli/platform.h"

#include <cstdlib>
#include <iostream>
#include <streambuf>

namespace {

// Passes orv's UTF-8 output to a stream in the terminal's encoding: whole lines (or whatever a
// flush ends, such as the progress line), so no character is cut in two.
class TerminalBuf final : public std::streambuf {
  public:
    explicit TerminalBuf(std::ostream& to) : saved_(to.rdbuf()) {}
    ~TerminalBuf() override { sync(); }
    std::streambuf* target() const { return saved_; }

  protected:
    int_type overflow(int_type c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        pending_ += char(c);
        if (c == '\n') sync();
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        pending_.append(s, size_t(n));
        if (pending_.find('\n') != std::string::npos) sync();
        return n;
    }
    int sync() override {
        if (pending_.empty()) return 0;
        const std::string shown = orv::cli::utf8_to_terminal(pending_);
        pending_.clear();
        saved_->sputn(shown.data(), std::streamsize(shown.size()));
        return saved_->pubsync();
    }

  private:
    std::streambuf* saved_;
    std::string pending_;
};

} // namespace

int main(int argc, char** argv) {
    using namespace orv::cli;
    std::vector<std::string> args(argv + 1, argv + argc);
    const EnvLookup env = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        return std::string(v);
    };
    std::optional<TerminalBuf> out_buf, err_buf;
    if (!terminal_is_utf8()) {
        out_buf.emplace(std::cout);
        err_buf.emplace(std::cerr);
        std::cout.rdbuf(&*out_buf);
        std::cerr.rdbuf(&*err_buf);
    }
    Options o;
    std::string error;
    int code = kExitUsage;
    if (!parse_options(args, env, o, error)) {
        bool json = false;
        for (const auto& a : args)
            json = json || a == "--json";
        std::cerr << format_error(kExitUsage, error, json);
    } else
        code = run_command(o, env, std::cout, std::cerr);
    std::cout.flush();
    std::cerr.flush();
    if (out_buf) std::cout.rdbuf(out_buf->target());
    if (err_buf) std::cerr.rdbuf(err_buf->target());
    return code;
}
