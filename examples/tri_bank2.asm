; Bank 2 of the three-bank example: `.bank 2` places it at the start of
; bank 2, and its labels are CPU addresses ($4000 and up).
        .bank 2

; A = 2 * A + bonus. Changes B and HL.
tri_double::
        ld b,a
        add a,b
        ld hl,bonus             ; a label of this bank, as the CPU sees it
        ld b,(hl)
        add a,b
        ret

bonus:  .db 100
