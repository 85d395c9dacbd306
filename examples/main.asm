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

; The three handlers below keep A, BC, DE and HL as they were at the rst
; (far_load gives HL its result); the stack offsets in their comments count
; from SP.

; rst $28: jumps to the target with its bank selected. Changes no register
; and no flag: A, BC, DE, HL and F reach the target as they were.
far_jump:                       ; SP+0: the address of the 3 bytes
        push hl
        push de
        push af                 ; SP+6: the address of the 3 bytes
        ld hl,sp+6
        ld a,(hl+)
        ld h,(hl)
        ld l,a
        call far_operand        ; DE = target, A = its bank
        call select_bank
        ld hl,sp+6              ; the target replaces the return address
        ld (hl),e
        inc hl
        ld (hl),d
        pop af
        pop de
        pop hl
        ret                     ; to the target

; rst $30: calls the target with its bank selected, then returns after the
; 3 bytes with the caller's bank selected again. Changes no register and no
; flag: A, BC, DE, HL and F reach the routine as they were at the rst, and
; the caller gets them back as the routine left them.
far_call:                       ; SP+0: the address of the 3 bytes
        push hl                 ; two copies of HL, DE, AF: the upper one is
        push de                 ; restored for the routine, the lower one's
        push af                 ; slots become its frame
        push hl
        push de
        push af                 ; SP+12: the address of the 3 bytes
        ld hl,sp+12
        ld a,(hl+)
        ld h,(hl)
        ld l,a
        call far_operand        ; DE = target, A = its bank, HL = return address
        push af
        push hl                 ; the frame now lies at SP+10 to SP+17
        ld hl,sp+10             ; SP+10: the target, for the ret below
        ld (hl),e
        inc hl
        ld (hl),d
        ld de,far_return        ; SP+12: the routine's return address
        inc hl
        ld (hl),e
        inc hl
        ld (hl),d
        inc hl                  ; SP+14: the caller's bank
        ld a,(cur_bank)
        ld (hl+),a
        inc hl                  ; SP+16: the address after the 3 bytes
        pop de
        ld (hl),e
        inc hl
        ld (hl),d
        pop af
        call select_bank
        pop af
        pop de
        pop hl
        ret                     ; to the target, which returns to far_return

; The routine called through far_call returns here: selects the caller's
; bank again and returns after the 3 bytes. Changes no register and no flag.
far_return:                     ; SP+0: the caller's bank, SP+2: where to return
        push af
        push hl
        ld hl,sp+4
        ld a,(hl)
        call select_bank
        pop hl
        pop af
        inc sp                  ; drops the bank (inc sp leaves the flags)
        inc sp
        ret

; rst $38: HL = the target's address, with its bank selected, then goes on
; after the 3 bytes. Changes HL only: A, BC, DE and F stay as they were.
far_load:                       ; SP+0: the address of the 3 bytes
        push de
        push af                 ; SP+4: the address of the 3 bytes
        ld hl,sp+4
        ld a,(hl+)
        ld h,(hl)
        ld l,a
        call far_operand        ; DE = target, A = its bank, HL = return address
        call select_bank
        push de                 ; SP+6: the address of the 3 bytes
        ld d,h
        ld e,l
        ld hl,sp+6              ; returns after the 3 bytes
        ld (hl),e
        inc hl
        ld (hl),d
        pop hl                  ; HL = the target
        pop af
        pop de
        ret

; Reads the 3 bytes at HL: DE = offset + BANK_WINDOW, A = bank. HL steps
; past them. Changes A, DE, HL and the flags.
far_operand:
        ld e,(hl)
        inc hl
        ld a,(hl+)
        add a,BANK_WINDOW>>8
        ld d,a
        ld a,(hl+)
        ret

; Maps bank A at $4000 and remembers it. Changes no register and no flag.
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
