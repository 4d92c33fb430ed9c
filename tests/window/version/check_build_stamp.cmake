# Runs the build-stamp generator with SOURCE_DATE_EPOCH set and checks that
# the stamp is that moment in UTC, and that a second run leaves the file
# untouched (a reproducible build recompiles nothing).
#
#   cmake -DGENERATOR=<generate_build_stamp.cmake> -DWORK=<folder> -P check_build_stamp.cmake

set(out "${WORK}/build_stamp_check.cpp")
file(REMOVE "${out}")
set(ENV{SOURCE_DATE_EPOCH} 1625515833)
execute_process(COMMAND ${CMAKE_COMMAND} -DOUT=${out} -P ${GENERATOR} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the generator failed: ${result}")
endif()
file(READ "${out}" text)
foreach(want "kBuildDate[] = \"2021/07/05\";" "kBuildTime[] = \"20:10:33\";")
  string(FIND "${text}" "${want}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing ${want} in:\n${text}")
  endif()
endforeach()

file(TIMESTAMP "${out}" first "%s")
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
execute_process(COMMAND ${CMAKE_COMMAND} -DOUT=${out} -P ${GENERATOR} RESULT_VARIABLE result)
file(TIMESTAMP "${out}" second "%s")
if(NOT result EQUAL 0 OR NOT first STREQUAL second)
  message(FATAL_ERROR "the same stamp rewrote the file (${first} then ${second})")
endif()
file(REMOVE "${out}")
