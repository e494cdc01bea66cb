// Reading a script of 10,000 events, as playback does each time a script pass begins. Goal: under
// 20 ms for the whole file. The script is what a long recording saves: clicks, drags and keys
// with a SLEEP line wherever time passed, plus a few comments and launch lines written by hand.
#include "client/script_format.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string long_script() {
    std::string s = "; a recorded session\r\n";
    for (int i = 0; s.size() < (1u << 22); ++i) {
        const int x = (i * 37) % 800, y = (i * 53) % 480;
        switch (i % 6) {
        case 0:
            s += "SLEEP," + std::to_string(20 + i % 400) + "\r\n";
            s += "MOUSEDOWN," + std::to_string(x) + "," + std::to_string(y) + "\r\n";
            break;
        case 1:
        case 2:
            s += "MOUSEMOVE," + std::to_string(x) + "," + std::to_string(y) + "\r\n";
            break;
        case 3:
            s += "MOUSEUP," + std::to_string(x) + "," + std::to_string(y) + "\r\n";
            break;
        case 4:
            s += "KEYDOWN," + std::to_string(65 + i % 26) + "\r\n";
            break;
        default:
            s += (i % 600 == 5) ? "LAUNCH,\\Windows\\calc.exe\r\n"
                                : "KEYUP," + std::to_string(65 + i % 26) + "\r\n";
            break;
        }
        if (i >= 10000) break;
    }
    return s;
}

void BM_ParseTenThousandEvents(benchmark::State& state) {
    const std::string text = long_script();
    size_t events = 0;
    for (auto _ : state) {
        orv::client::Script script = orv::client::parse_script(text);
        events = script.events.size();
        benchmark::DoNotOptimize(script);
    }
    state.counters["events"] = double(events);
    state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_ParseTenThousandEvents)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
