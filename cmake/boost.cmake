# orv_boost: Boost's headers (Debian's Boost 1.74, header-only use: Asio, Beast, and Boost.System,
# which is header-only since 1.69), for the relay and the web console alike.
# The cross compiler must not search /usr/include, so a build-tree folder offers it just Boost.
add_library(orv_boost INTERFACE)
if(CMAKE_CROSSCOMPILING)
    set(orv_boost_dir ${CMAKE_BINARY_DIR}/boost_include)
    file(MAKE_DIRECTORY ${orv_boost_dir})
    if(NOT EXISTS ${orv_boost_dir}/boost)
        file(CREATE_LINK /usr/include/boost ${orv_boost_dir}/boost SYMBOLIC)
    endif()
    target_include_directories(orv_boost SYSTEM INTERFACE ${orv_boost_dir})
    target_link_libraries(orv_boost INTERFACE ws2_32 mswsock)
else()
    find_package(Boost 1.74 REQUIRED)
    find_package(Threads REQUIRED)
    target_link_libraries(orv_boost INTERFACE Boost::boost Threads::Threads)
endif()
