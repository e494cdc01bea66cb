# Strict warnings for every target of the project; ORV_WERROR turns them into errors (CI builds).
option(ORV_WERROR "Treat warnings as errors" OFF)
function(orv_warnings target)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wformat=2 -Wvla -Wshadow
                               -Wnon-virtual-dtor -Wcast-align -Wpointer-arith)
        if(ORV_WERROR)
            target_compile_options(${target} PRIVATE -Werror)
        endif()
    endif()
endfunction()
