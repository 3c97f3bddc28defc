# Compile-checks the Windows-only sources with MinGW-w64, since this machine cannot
# build or run them for real.
if(NOT COMPILER OR NOT EXISTS "${COMPILER}")
  message(FATAL_ERROR "x86_64-w64-mingw32-g++ not found; install g++-mingw-w64-x86-64")
endif()
file(GLOB_RECURSE sources "${SOURCE_DIR}/app/*_win.cpp" "${SOURCE_DIR}/ui/*_win.cpp" "${SOURCE_DIR}/update/*_win.cpp"
     "${SOURCE_DIR}/store/*_win.cpp")
if(NOT sources)
  message(FATAL_ERROR "no Windows-only sources found under ${SOURCE_DIR}")
endif()
foreach(src IN LISTS sources)
  execute_process(
    COMMAND "${COMPILER}" -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I "${SOURCE_DIR}" "${src}"
    RESULT_VARIABLE rc
    ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${src} does not compile for Windows:\n${err}")
  endif()
  message(STATUS "ok: ${src}")
endforeach()
