; A one-bank program written with the block structure of the source: a
; macro, a repetition and a conditional driven by -D. Build it with
; -D LIVES=N (the Makefile and the build pass -D LIVES=5).

; Writes `value` into the `count` bytes from `dst` on. Each expansion gets a
; @loop of its own (start.loop@1, start.loop@2 in the symbol file).
        .macro  fill dst, value, count
        ld      hl,dst
        ld      b,count
        ld      a,value
@loop:  ld      (hl+),a
        dec     b
        jr      nz,@loop
        .endm

        .pad $0100
        nop
        jp start
        .pad $0147
        .db 0                   ; no bank controller: one bank
        .pad $0150

start:  fill    $C000, 0, 16    ; clear a buffer
        fill    $C010, $FF, 8   ; and mark the next one
        .if LIVES > 3
        ld      a,LIVES         ; a generous start
        .else
        ld      a,3
        .endif
        ld      ($C020),a
@halt:  halt
        jr      @halt

; The squares of 0 to 15, one byte each.
squares:
        .rept 16, n
        .db n * n
        .endr
