# Installs the build tree at BUILD_DIR into SCRATCH/prefix, then assembles and
# links a small program with the installed Veskasm and Vesklink. Veskasm must
# find the installed veskinstr.tab beside itself: without it, it fails.
#
# Inputs: BUILD_DIR, SCRATCH, TABLE (the instruction table of the sources).

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

set(prefix ${SCRATCH}/prefix)
set(work ${SCRATCH}/work)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${work})

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  fail("cmake --install failed (${status}):\n${out}")
endif()

set(bin ${prefix}/bin)
foreach(file Veskasm Vesklink veskinstr.tab)
  if(NOT EXISTS ${bin}/${file})
    fail("${file} is not installed in ${bin}")
  endif()
endforeach()
file(READ ${TABLE} shipped)
file(READ ${bin}/veskinstr.tab installed)
if(NOT shipped STREQUAL installed)
  fail("the installed veskinstr.tab differs from ${TABLE}")
endif()

# Three statements whose encodings come from the table: ld hl,nn (21 nn),
# rst $38 (FF) and bit 7,a (CB 7F).
file(WRITE ${work}/demo.asm "start:: ld hl,$1234\n        rst $38\n        bit 7,a\n")
execute_process(COMMAND ${bin}/Veskasm demo.asm demo.ovesk WORKING_DIRECTORY ${work}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  fail("the installed Veskasm failed (${status}):\n${out}")
endif()
string(FIND "${out}" "Loading instruction table \"${bin}/veskinstr.tab\"" at)
if(at EQUAL -1)
  fail("the installed Veskasm did not read the table beside it:\n${out}")
endif()
file(READ ${work}/demo.ovesk object HEX)
# code size 6, the code, no relocations or externals, the public start at 0,
# and one line record per statement.
set(expected "0600" "213412ffcb7f" "0000" "0000" "0100" "057374617274000000"
             "0300" "01000000" "02000300" "03000400")
string(JOIN "" expected ${expected})
# Then the symbol section: tag, version 1, one record: start, offset 0,
# address label and public.
set(section "f5564b53" "01" "0100" "05737461727400" "00000000" "03")
string(JOIN "" section ${section})
string(LENGTH "${expected}" length)
string(SUBSTRING "${object}" 0 ${length} through_lines)
string(SUBSTRING "${object}" ${length} -1 sections)
if(NOT through_lines STREQUAL expected OR NOT sections STREQUAL section)
  fail("demo.ovesk holds\n  ${object}\nexpected\n  ${expected}${section}")
endif()

execute_process(COMMAND ${bin}/Vesklink demo.vesk demo.ovesk WORKING_DIRECTORY ${work}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(SIZE ${work}/demo.vesk size)
if(NOT status EQUAL 0 OR NOT size EQUAL 32768)
  fail("the installed Vesklink failed (${status}, image of ${size} bytes):\n${out}")
endif()

# Without its table the installed Veskasm assembles nothing.
file(REMOVE ${bin}/veskinstr.tab ${work}/demo.ovesk)
execute_process(COMMAND ${bin}/Veskasm demo.asm demo.ovesk WORKING_DIRECTORY ${work}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(FIND "${out}" "Unable to open instruction table file \"${bin}/veskinstr.tab\"" at)
if(status EQUAL 0 OR at EQUAL -1 OR EXISTS ${work}/demo.ovesk)
  fail("the installed Veskasm did not depend on its own table:\n${out}")
endif()

file(REMOVE_RECURSE ${SCRATCH})
