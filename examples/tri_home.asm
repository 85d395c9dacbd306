; Bank 0 of the three-bank example: the far-call handler, the image header
; and the start-up. It comes first on the linker's command line, so it holds
; the header at $0100. Banks 1 and 2 are named by their sources (.bank), so
; their labels are the addresses the CPU sees there: nowhere a +$4000.
#include "constants.inc"

        .ext tri_run            ; in bank 1

; A call from any bank into another bank other than 0 becomes rst $30,
; followed by the target's offset in its bank (2 bytes) and its bank.
        .pad $0030
        jp far_call             ; rst $30

        .pad $0100
        nop
        jp start
        .pad $0147
        .db 1                   ; bank controller 1: bank number written to $2000
        .pad $0150

; rst $30: calls the target with its bank selected, then returns after the
; 3 bytes with the caller's bank selected again. Changes no register and no
; flag: A, BC, DE, HL and F reach the routine as they were at the rst, and
; the caller gets them back as the routine left them. The same handler as
; main.asm's; the stack offsets count from SP.
far_call:                       ; SP+0: the address of the 3 bytes
        push hl
        push de
        push af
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

; Selects the caller's bank again and returns after the 3 bytes.
far_return:                     ; SP+0: the caller's bank, SP+2: where to return
        push af
        push hl
        ld hl,sp+4
        ld a,(hl)
        call select_bank
        pop hl
        pop af
        inc sp
        inc sp
        ret

; Reads the 3 bytes at HL: DE = offset + BANK_WINDOW, A = bank.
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
        call tri_run            ; bank 0 -> bank 1: rst $30
done:   halt
        jp done
