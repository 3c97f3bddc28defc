# Compile-checks every source of one folder of the program as MinGW-w64 sees it (syntax
# only), against this machine's Qt and library headers: a call that Windows does not have
# (std::aligned_alloc, a POSIX header outside the platform files) fails here, not on the
# first Windows build. Sources for other systems (*_posix.cpp) are left out.
#
#   cmake -DCOMPILER=... -DSOURCE_DIR=... -DFOLDER=ui -DINCLUDES="a|b|c" -P check_windows_program.cmake
#
# With -DPCH=<folder>/pch.h the Qt and standard headers the build precompiles are read
# from that header's .gch, as the build itself does; -DMAKE_PCH=ON makes it first from
# -DPCH_HEADERS="<QString>|<vector>|..." (the folder checks run after it, side by side).
if(NOT COMPILER OR NOT EXISTS "${COMPILER}")
  message(FATAL_ERROR "x86_64-w64-mingw32-g++ not found; install g++-mingw-w64-x86-64")
endif()
string(REPLACE "|" ";" include_dirs "${INCLUDES}")
set(flags -std=c++20 -fsyntax-only "-I${SOURCE_DIR}")
foreach(dir IN LISTS include_dirs)
  list(APPEND flags "-I${dir}")
endforeach()
# What the build defines, as a Windows build has it (the updater on, no X11).
list(APPEND flags -DQT_NO_KEYWORDS "-DTARVIK_VERSION=\"0.0.0\"" "-DTARVIK_UPDATE_ORIGIN=\"https://localhost\""
     "-DTARVIK_UPDATE_PUBLIC_KEY=\"\"" -DTARVIK_SELF_UPDATE=1)
if(MAKE_PCH)
  string(REPLACE "|" ";" headers "${PCH_HEADERS}")
  set(text "")
  foreach(header IN LISTS headers)
    string(APPEND text "#include ${header}\n")
  endforeach()
  get_filename_component(pch_dir "${PCH}" DIRECTORY)
  file(MAKE_DIRECTORY "${pch_dir}")
  set(old_text "")
  if(EXISTS "${PCH}")
    file(READ "${PCH}" old_text)
  endif()
  if(NOT old_text STREQUAL text)
    file(WRITE "${PCH}" "${text}")
  endif()
  list(REMOVE_ITEM flags -fsyntax-only)
  # Written aside and renamed: a check still reading the old one keeps it whole.
  execute_process(COMMAND "${COMPILER}" ${flags} -x c++-header "${PCH}" -o "${PCH}.gch.new"
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    file(REMOVE "${PCH}.gch.new" "${PCH}.gch")
    message(FATAL_ERROR "the precompiled headers do not compile for Windows:\n${err}")
  endif()
  file(RENAME "${PCH}.gch.new" "${PCH}.gch")
  return()
endif()
# Without a usable .gch the headers are read as text: slower, same result.
if(PCH AND EXISTS "${PCH}.gch")
  list(APPEND flags -include "${PCH}")
endif()

file(GLOB sources "${SOURCE_DIR}/${FOLDER}/*.cpp")
list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
if(NOT sources)
  message(FATAL_ERROR "no sources found under ${SOURCE_DIR}/${FOLDER}")
endif()
# -DCHUNK=i -DCHUNKS=n: only every n-th file from the i-th on, so that a big folder is
# checked by several tests side by side.
if(CHUNKS)
  set(index 0)
  set(chunk_sources "")
  foreach(src IN LISTS sources)
    math(EXPR slot "${index} % ${CHUNKS}")
    if(slot EQUAL CHUNK)
      list(APPEND chunk_sources "${src}")
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(sources ${chunk_sources})
endif()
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
