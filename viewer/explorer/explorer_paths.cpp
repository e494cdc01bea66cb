// Explorer paths: see explorer_paths.h.
#include "viewer/explorer/explorer_paths.h"

namespace orv::explorer {
namespace {

bool is_drive_root(std::string_view p) {
    return p.size() == 3 && p[1] == ':' && p[2] == '\\';
}

// The folder names below the drive root (PC) or the root (device).
std::vector<std::string_view> components(std::string_view rest) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start < rest.size()) {
        size_t end = rest.find('\\', start);
        if (end == std::string_view::npos) end = rest.size();
        if (end > start) out.push_back(rest.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The folder levels below the top, indented and with the current one marked.
void add_levels(std::vector<PathMenuEntry>& menu, const std::vector<std::string_view>& names) {
    for (size_t i = 0; i < names.size(); ++i) {
        std::string indent(2 * (i + 1), ' ');
        const bool current = i + 1 == names.size();
        if (current) indent.replace(indent.size() - 2, 2, "* ");
        menu.push_back({indent + std::string(names[i]), int(names.size() - 1 - i)});
    }
}

} // namespace

std::string join_path(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (out.empty() || out.back() != '\\') out += '\\';
    out += name;
    return out;
}

std::string pc_parent(std::string_view path) {
    if (path.empty() || is_drive_root(path)) return {};
    const size_t cut = path.rfind('\\');
    if (cut == std::string_view::npos) return {};
    // C:\A: the cut is the root's own backslash, so the parent is the root itself.
    if (cut <= 2) return std::string(path.substr(0, cut + 1));
    return std::string(path.substr(0, cut));
}

std::string device_parent(std::string_view path) {
    const size_t cut = path.rfind('\\');
    return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut));
}

std::string pc_up(std::string_view path, int levels) {
    std::string p(path);
    for (int i = 0; i < levels && !p.empty(); ++i)
        p = pc_parent(p);
    return p;
}

std::string device_up(std::string_view path, int levels) {
    std::string p(path);
    for (int i = 0; i < levels && !p.empty(); ++i)
        p = device_parent(p);
    return p;
}

std::string drive_root(int drive) {
    return std::string(1, char('A' + drive)) + ":\\";
}

std::vector<PathMenuEntry> pc_path_menu(std::string_view path) {
    std::vector<PathMenuEntry> menu;
    if (path.size() < 3) {
        menu.push_back({"* My Computer", 0});
        return menu;
    }
    const std::vector<std::string_view> names = components(path.substr(3));
    const int depth = int(names.size());
    menu.push_back({"My Computer", depth + 1});
    menu.push_back({(depth == 0 ? "* " : "") + std::string(path.substr(0, 3)), depth});
    add_levels(menu, names);
    return menu;
}

std::vector<PathMenuEntry> device_path_menu(std::string_view path) {
    std::vector<PathMenuEntry> menu;
    const std::vector<std::string_view> names = components(path);
    const int depth = int(names.size());
    menu.push_back({depth == 0 ? "* My Device" : "My Device", depth});
    add_levels(menu, names);
    return menu;
}

std::string path_caption(std::string_view path, bool device) {
    if (path.empty()) return device ? "My Device" : "My Computer";
    if (path.size() == 3 && !device) return std::string(path);
    const size_t cut = path.rfind('\\');
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string new_folder_name(int n) {
    return n == 0 ? std::string("New Folder") : "New Folder(" + std::to_string(n) + ")";
}

bool is_program_name(std::string_view name) {
    if (name.size() < 4) return false;
    const std::string_view tail = name.substr(name.size() - 4);
    static constexpr char kExe[] = ".EXE";
    for (size_t i = 0; i < 4; ++i) {
        char c = tail[i];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c != kExe[i]) return false;
    }
    return true;
}

} // namespace orv::explorer
