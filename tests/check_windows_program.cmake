# Compile-checks every source of one folder of the program as MinGW-w64 sees it (syntax
# only), against this machine's Qt and library headers: a call that Windows does not have
# (std::aligned_alloc, a POSIX header outside the platform files) fails here, not on the
# first Windows build. Sources for other systems (*_posix.cpp) are left out.
#
#   cmake -DCOMPILER=... -DSOURCE_DIR=... -DFOLDER=ui -DINCLUDES="a|b|c" -P check_windows_program.cmake
if(NOT COMPILER OR NOT EXISTS "${COMPILER}")
  message(FATAL_ERROR "x86_64-w64-mingw32-g++ not found; install g++-mingw-w64-x86-64")
endif()
file(GLOB sources "${SOURCE_DIR}/${FOLDER}/*.cpp")
list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
if(NOT sources)
  message(FATAL_ERROR "no sources found under ${SOURCE_DIR}/${FOLDER}")
endif()
string(REPLACE "|" ";" include_dirs "${INCLUDES}")
set(flags -std=c++20 -fsyntax-only "-I${SOURCE_DIR}")
foreach(dir IN LISTS include_dirs)
  list(APPEND flags "-I${dir}")
endforeach()
# What the build defines, as a Windows build has it (the updater on, no X11).
list(APPEND flags -DQT_NO_KEYWORDS "-DTARVIK_VERSION=\"0.0.0\"" "-DTARVIK_UPDATE_ORIGIN=\"https://localhost\""
     "-DTARVIK_UPDATE_PUBLIC_KEY=\"\"" -DTARVIK_SELF_UPDATE=1)
set(failed "")
foreach(src IN LISTS sources)
  execute_process(COMMAND "${COMPILER}" ${flags} "${src}" RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(APPEND failed "\n${src}:\n${err}")
  else()
    message(STATUS "ok: ${src}")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "does not compile for Windows:${failed}")
endif()
