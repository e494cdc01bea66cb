// PC names from a device's listing on any bytes: a name passes only when it holds no separator,
// forbidden or control byte, is no dot name, does not end in a dot or a blank and names no
// device; a path built from a passing name stays inside its folder, and one that climbs out
// never does. The input's first zero byte splits it into a folder and a name.
#include "link/pc_names.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using orv::link::PcNameProblem;

void check_name(std::string_view name) {
    const PcNameProblem problem = orv::link::pc_name_problem(name);
    const std::string folder = "C:\\dl\\a";
    const bool within = orv::link::pc_path_within(folder, folder + "\\" + std::string(name));
    // A name with backslashes is several components, each judged on its own by the path check.
    if (name.find('\\') == std::string_view::npos && within != (problem == PcNameProblem::none))
        std::abort();
    if (orv::link::pc_path_within(folder, folder + "\\" + std::string(name) + "\\..\\x"))
        std::abort();
    if (problem != PcNameProblem::none) return;
    for (char c : name)
        if (uint8_t(c) < 0x20 || std::strchr("\\/:*?\"<>|", c)) std::abort();
    if (name == "." || name == ".." || name.back() == '.' || name.back() == ' ') std::abort();
    if (orv::link::is_reserved_device_name(name)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const size_t cut = bytes.find('\0');
    if (cut == std::string_view::npos) {
        check_name(bytes);
        return 0;
    }
    check_name(bytes.substr(cut + 1));
    (void)orv::link::pc_path_within(bytes.substr(0, cut), bytes.substr(cut + 1));
    return 0;
}
