// Test help: makes a file readable by everyone, as a careless copy or an inherited folder rule
// would. Platform files: open_to_others_posix.cpp, open_to_others_win.cpp.
#pragma once

#include <string>

namespace orv::web {

bool open_to_others(const std::string& path);

} // namespace orv::web
