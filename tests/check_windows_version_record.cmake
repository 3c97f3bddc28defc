# Compiles the configured version record (tarvik.rc, made from app/tarvik.rc.in exactly as
# a Windows build makes it) with MinGW's windres into a .res file, which
# test_windows_version_record then reads back.
# Arguments: -DWINDRES=<windres> -DRC_FILE=<tarvik.rc> -DOUTPUT=<tarvik.res>
if(NOT WINDRES OR NOT EXISTS "${WINDRES}")
  message(FATAL_ERROR "x86_64-w64-mingw32-windres not found; install binutils-mingw-w64-x86-64")
endif()
if(NOT EXISTS "${RC_FILE}")
  message(FATAL_ERROR "${RC_FILE} missing: configure the build first")
endif()
# A .res left over from an earlier run must not stand in for this one.
file(REMOVE "${OUTPUT}")
get_filename_component(out_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${out_dir}")
execute_process(
  COMMAND "${WINDRES}" --input-format=rc --output-format=res -i "${RC_FILE}" -o "${OUTPUT}"
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT EXISTS "${OUTPUT}")
  message(FATAL_ERROR "windres failed on ${RC_FILE}:\n${out}${err}")
endif()
if(err)
  # windres warns, for instance, about text it cannot convert; treat that as a failure.
  message(FATAL_ERROR "windres warned on ${RC_FILE}:\n${err}")
endif()
message(STATUS "ok: ${OUTPUT}")
