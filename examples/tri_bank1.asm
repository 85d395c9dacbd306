; Bank 1 of the three-bank example. `.bank 1` places it at the start of
; bank 1 and makes its labels CPU addresses: `ld hl,values` loads $40xx,
; `call add_two` calls $40xx. It calls into bank 2 with a plain `call`,
; which the linker writes as the far form.
        .bank 1
#include "constants.inc"

        .ext tri_double         ; in bank 2

tri_result = $C020              ; where the result of bank 2 goes

; Adds the two values, keeps the sum in counter, and has bank 2 double it.
tri_run::
        ld hl,values            ; a label of this bank, as the CPU sees it
        call add_two            ; a plain call within bank 1
        ld (counter),a
        call tri_double         ; bank 1 -> bank 2: rst $30, back in bank 1
        ld (tri_result),a
        ret

; A = the byte at HL + the byte after it. Changes B and HL.
add_two:
        ld a,(hl+)
        ld b,a
        ld a,(hl)
        add a,b
        ret

values: .db 1, 2
