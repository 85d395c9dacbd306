; Bank 1 of the example. Bank 0 is full, so the linker puts this object at
; the start of bank 1. Bank 0 reaches its public labels through the far
; forms, whose handlers map bank 1 at $4000 first. A label here holds its
; offset in the bank: code that needs the absolute address of one of them
; adds $4000.
#include "constants.inc"

        .ext main_loop          ; in bank 0, which is always mapped

steps:  .db 1, 2, 3
steps_end:

; Loaded far: bank 0 copies it from the address the far load gives.
far_greeting::
        .db "HELLO FROM BANK 1", 0

; Called far: adds the step table to counter.
far_count::
        ld hl,steps+$4000       ; absolute address of a label of this bank
        ld b,steps_end-steps
        ld a,(counter)
@add:   add a,(hl)
        inc hl
        dec b
        jr nz,@add
        ld (counter),a
        ret

; Reached by a far jump: counts once more and goes back to bank 0.
far_blink::
        ld hl,counter
        inc (hl)
        jp main_loop            ; a plain jump: the target is in bank 0
