# Compares the example's objects and image with their committed SHA-256
# digests, so that a change to either program that alters one byte of them
# does not go unnoticed. Run with -DDIR=<built example dir> -DEXPECTED=<list>.
file(STRINGS ${EXPECTED} lines)
set(failed FALSE)
foreach(line IN LISTS lines)
  string(REGEX MATCH "^([0-9a-f]+)  (.+)$" _ "${line}")
  set(expected ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  file(SHA256 ${DIR}/${name} actual)
  if(NOT actual STREQUAL expected)
    message(SEND_ERROR "${name} changed: ${actual}, expected ${expected}")
    set(failed TRUE)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "the example's output is not what it was")
endif()
