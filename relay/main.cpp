// orv_relay: holds the devices that dial in to it and lends each to one viewer at a time.
//
//   orv_relay [--devices [ADDR:]PORT] [--viewers [ADDR:]PORT] [--secret-file FILE]
//             [--secret-delay MS] [--opening-limit MS] [--ping-interval MS]
//             [--places-per-address N] [--quiet]
//
// Once both ports are bound it prints one line, "orv_relay: devices on PORT, viewers on PORT",
// on standard output (port 0 asks the system for a free port, which that line then names).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "relay/relay_server.h"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using orv::relay::RelayConfig;

void usage() {
    std::fputs("usage: orv_relay [--devices [ADDR:]PORT] [--viewers [ADDR:]PORT]\n"
               "                 [--secret-file FILE] [--secret-delay MS] [--opening-limit MS]\n"
               "                 [--ping-interval MS] [--places-per-address N] [--quiet]\n"
               "  --devices      where devices dial in (default 0.0.0.0:1897)\n"
               "  --viewers      where viewers list and attach (default 0.0.0.0:1900)\n"
               "  --secret-file  viewers must present the secret on the file's first line\n"
               "  --secret-delay ms before a source's next try after a wrong secret (default\n"
               "                 1000, doubling with each failure up to 16000)\n"
               "  --opening-limit  ms a viewer or device may take to open (default 5000)\n"
               "  --ping-interval  ms a held device may be silent before it is asked to answer\n"
               "                 (default 20000)\n"
               "  --places-per-address  devices held from one address (default 64)\n"
               "  --quiet        no log lines\n",
               stderr);
}

std::optional<tcp::endpoint> parse_endpoint(const std::string& text) {
    std::string host = "0.0.0.0", port = text;
    if (auto colon = text.rfind(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    unsigned long n = std::stoul(port);
    boost::system::error_code ec;
    auto address = asio::ip::make_address_v4(host, ec);
    if (ec || n > 65535) return std::nullopt;
    return tcp::endpoint(address, static_cast<unsigned short>(n));
}

std::optional<std::string> read_secret(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    if (line.empty() || line.size() > orv::client::kMaxProxySecret) return std::nullopt;
    return line;
}

// Fills the configuration from the arguments; false (after a message) when one is wrong.
bool parse_arguments(int argc, char** argv, RelayConfig& config) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if ((arg == "--devices" || arg == "--viewers") && has_value) {
            auto ep = parse_endpoint(argv[++i]);
            if (!ep) {
                std::fprintf(stderr, "orv_relay: %s takes [ADDR:]PORT\n", arg.c_str());
                return false;
            }
            (arg == "--devices" ? config.devices : config.viewers) = *ep;
        } else if (arg == "--secret-file" && has_value) {
            auto secret = read_secret(argv[++i]);
            if (!secret) {
                std::fprintf(stderr,
                             "orv_relay: the secret file's first line must hold 1 to %zu bytes\n",
                             orv::client::kMaxProxySecret);
                return false;
            }
            config.secret = *secret;
        } else if (arg == "--opening-limit" && has_value) {
            // Milliseconds a viewer or a device may take over its opening exchange.
            long ms = std::atol(argv[++i]);
            if (ms < 100 || ms > 600000) {
                std::fputs("orv_relay: --opening-limit takes 100 to 600000 ms\n", stderr);
                return false;
            }
            config.opening_limit = std::chrono::milliseconds(ms);
        } else if (arg == "--secret-delay" && has_value) {
            // The wait after a source's first wrong secret (doubling up to 16 s).
            long ms = std::atol(argv[++i]);
            if (ms < 10 || ms > 16000) {
                std::fputs("orv_relay: --secret-delay takes 10 to 16000 ms\n", stderr);
                return false;
            }
            config.secret_delay = std::chrono::milliseconds(ms);
        } else if (arg == "--ping-interval" && has_value) {
            // Milliseconds a held device may stay silent before it is asked to answer.
            long ms = std::atol(argv[++i]);
            if (ms < 100 || ms > 600000) {
                std::fputs("orv_relay: --ping-interval takes 100 to 600000 ms\n", stderr);
                return false;
            }
            config.ping_interval = std::chrono::milliseconds(ms);
        } else if (arg == "--places-per-address" && has_value) {
            long n = std::atol(argv[++i]);
            if (n < 1 || n > long(orv::client::kMaxProxyRecords)) {
                std::fputs("orv_relay: --places-per-address takes 1 to 256\n", stderr);
                return false;
            }
            config.max_places_per_address = uint32_t(n);
        } else if (arg == "--quiet") {
            config.log = false;
        } else {
            usage();
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    RelayConfig config;
    if (!parse_arguments(argc, argv, config)) return 2;
    try {
        asio::io_context io(1);
        orv::relay::Relay relay(io, config);
        relay.start();
        asio::signal_set signals(io, SIGINT, SIGTERM);
        signals.async_wait([&](boost::system::error_code, int) { relay.stop(); });
        std::printf("orv_relay: devices on %u, viewers on %u\n", unsigned(relay.device_port()),
                    unsigned(relay.viewer_port()));
        std::fflush(stdout);
        io.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orv_relay: %s\n", e.what());
        return 1;
    }
    return 0;
}
