# Veskasm's CAssemblyStorage (the parts' tables) is constant-initialised to
# zeros, so it lies in .bss and a run touches only the pages it fills; the
# small CAssembly that wires the parts (their references to one another) is
# all that lies in .data. A table with a non-zero initialiser, or a part with
# its tables and a reference in one object, would move megabytes into .data
# (written into every run's memory): fail when .data grows past LIMIT bytes.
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
