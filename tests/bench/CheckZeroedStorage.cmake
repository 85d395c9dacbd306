# The assembler's one state object is constant-initialised to zeros, so its
# tables lie in .bss and a run touches only the pages it fills. A member with
# a non-zero initialiser would move the whole object into .data (megabytes
# written into every run's memory): fail when .data grows past LIMIT bytes.
# Run with -DFILE=<program> -DLIMIT=<bytes>.
execute_process(COMMAND size -A -d ${FILE} OUTPUT_VARIABLE sections RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "size could not read ${FILE}")
endif()
string(REGEX MATCH "\n\\.data +([0-9]+)" _ "${sections}")
if(CMAKE_MATCH_1 STREQUAL "")
  message(FATAL_ERROR "no .data section in the output of size for ${FILE}")
endif()
if(CMAKE_MATCH_1 GREATER LIMIT)
  message(FATAL_ERROR "${FILE}: .data holds ${CMAKE_MATCH_1} bytes (limit ${LIMIT}): "
                      "a static object left zeroed storage")
endif()
