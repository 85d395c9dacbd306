; Bank 0 of the example: the far-reference handlers, the image header, the
; start-up code and the main loop. This object comes first on the linker's
; command line, so it starts at address $0000. It pads itself to a whole
; bank, which puts the next object (bank1.asm) at the start of bank 1.
#include "constants.inc"

; External symbols are declared before their first use.
        .ext far_count          ; in bank 1
        .ext far_blink
        .ext far_greeting

; The linker turns a jp, call or ld hl from here into bank 1 into rst $28,
; rst $30 or rst $38, followed by the target's offset in its bank (2 bytes)
; and its bank number (1 byte). These vectors lead to the handlers.
        .pad $0028
        jp far_jump             ; rst $28
        .pad $0030
        jp far_call             ; rst $30
        .pad $0038
        jp far_load             ; rst $38

; Image header. Execution starts at $0100; the linker writes the size code
; at $0148 and the checksums at $014D-$014F.
        .pad $0100
        nop
        jp start
        .pad $0147
        .db 1                   ; bank controller 1: bank number written to $2000
        .pad $0150

; rst $28: jumps to the target. The return address is dropped.
far_jump:
        pop hl                  ; HL -> offset, bank
        call far_operand
        call select_bank
        ld h,d \ ld l,e
        jp hl

; rst $30: calls the target, then returns after the 3 bytes with the
; caller's bank selected again. The routine's A and flags are lost.
far_call:
        pop hl
        call far_operand
        push hl                 ; return address: the byte after the 3 bytes
        ld h,a
        ld a,(cur_bank)
        push af                 ; the caller's bank
        ld a,h
        call select_bank
        ld h,d \ ld l,e
        call @enter
        pop af
        jp select_bank          ; its ret goes back to the caller
@enter: jp hl

; rst $38: HL = the target's address, with its bank selected, then goes on
; after the 3 bytes. DE and A are changed.
far_load:
        pop hl
        call far_operand
        push hl
        call select_bank
        ld h,d \ ld l,e
        ret

; Reads the 3 bytes at HL: DE = offset + BANK_WINDOW, A = bank. HL steps
; past them.
far_operand:
        ld e,(hl)
        inc hl
        ld a,(hl+)
        add a,BANK_WINDOW>>8
        ld d,a
        ld a,(hl+)
        ret

; Maps bank A at $4000 and remembers it.
select_bank:
        ld (cur_bank),a
        ld (BANK_SELECT),a
        ret

start:
        di
        ld sp,STACK_TOP
        ld a,1
        call select_bank
        xor a
        ld (counter),a
        ld hl,copy_jobs         ; copy the data tables to work RAM
@job:   ld e,(hl) \ inc hl \ ld d,(hl) \ inc hl     ; DE = source
        ld a,d
        or e
        jr z,main_loop          ; a zero source ends the list
        ld c,(hl) \ inc hl \ ld b,(hl) \ inc hl     ; BC = destination
        ld a,(hl+)              ; length, below 256
        inc hl
        push hl
        ld h,d \ ld l,e
        ld d,b \ ld e,c
        ld b,a
        call copy
        pop hl
        jr @job

; Each far form once: a call that comes back here, a load of data that
; lives in bank 1, and a jump whose target jumps back to main_loop.
main_loop::
        call far_count          ; becomes rst $30
        ld hl,far_greeting      ; becomes rst $38: HL -> the text in bank 1
        ld de,text_buf
        call copy_text
        jp far_blink            ; becomes rst $28

; Copies the zero-terminated text at HL to DE.
copy_text:
        ld a,(hl+)
        ld (de),a
        inc de
        or a
        jr nz,copy_text
        ret

; Copies B bytes from HL to DE.
copy:
        ld a,(hl+)
        ld (de),a
        inc de
        dec b
        jr nz,copy
        ret

; Start-up copies: source, destination, length; a zero source ends the list.
copy_jobs:
        .dw tile, tile_buf, tile_end-tile
        .dw palette, palette_buf, palette_end-palette
        .dw 0

palette:
        .db $00, $55, $AA, $FF
palette_end:
tile:   .incbin "tile.bin"      ; an 8x8 tile, two bits a pixel
tile_end:

; Fill the rest of bank 0.
        .pad 16384
