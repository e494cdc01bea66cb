// The relay's Asio: Boost.Asio, header-only, the same one the web console runs on. Boost.System's
// error codes come with it.
#pragma once

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>; C++20 finds it
// missing.
#include <utility>

#include <boost/asio.hpp>

namespace orv::relay {

namespace asio = boost::asio;
using boost::system::error_code;

} // namespace orv::relay
