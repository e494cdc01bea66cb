// PC names from the link: see pc_names.h.
#include "link/pc_names.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace orv::link {
namespace {

bool is_separator(char c) {
    return c == '\\' || c == '/' || c == ':';
}

bool is_forbidden(char c) {
    return uint8_t(c) < 0x20 || std::strchr("*?\"<>|", c) != nullptr;
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool same_word(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return upper(x) == upper(y); });
}

// The digit of COMn and LPTn: 0-9, or a superscript 1-3 in one ANSI byte or in UTF-8.
bool is_port_digit(std::string_view d) {
    if (d.size() == 1) {
        const uint8_t c = uint8_t(d[0]);
        return (c >= '0' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3;
    }
    return d == "\xC2\xB9" || d == "\xC2\xB2" || d == "\xC2\xB3";
}

} // namespace

bool is_reserved_device_name(std::string_view name) {
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    for (std::string_view d : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (same_word(base, d)) return true;
    if (base.size() < 4) return false;
    const std::string_view port = base.substr(0, 3);
    return (same_word(port, "COM") || same_word(port, "LPT")) && is_port_digit(base.substr(3));
}

PcNameProblem pc_name_problem(std::string_view name) {
    if (name.empty()) return PcNameProblem::empty;
    if (name == "." || name == "..") return PcNameProblem::dot_name;
    if (std::any_of(name.begin(), name.end(), is_separator)) return PcNameProblem::separator;
    if (std::any_of(name.begin(), name.end(), is_forbidden))
        return PcNameProblem::forbidden_character;
    if (name.back() == '.' || name.back() == ' ') return PcNameProblem::ends_in_dot_or_blank;
    if (is_reserved_device_name(name)) return PcNameProblem::device_name;
    return PcNameProblem::none;
}

bool pc_path_within(std::string_view folder, std::string_view path) {
    if (folder.empty() || path.size() <= folder.size() || path.substr(0, folder.size()) != folder)
        return false;
    std::string_view rest = path.substr(folder.size());
    if (folder.back() != '\\') {
        if (rest.front() != '\\') return false;
        rest.remove_prefix(1);
    }
    // Every component, the last one too, must be a name of its own: no "..", no empty step.
    while (true) {
        const size_t cut = rest.find('\\');
        if (pc_name_problem(rest.substr(0, cut)) != PcNameProblem::none) return false;
        if (cut == std::string_view::npos) return true;
        rest.remove_prefix(cut + 1);
    }
}

} // namespace orv::link
