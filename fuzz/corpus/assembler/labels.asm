start::
main: nop
@loop: jr @loop
k = 5 + 3 * 2
@k = $10
ab$c: nop
1abc
    .ext far
    call far \ jp far+2 \ ld hl,far
lk = far + 1
    ld hl,lk
    ld a,(hl)
    ld a,k
    bit 3,b
    .db "AB",0,k,'\'',-1,300
    .dw start, $1234, 70000, @loop
    .dbs 4
    .dws 2
    .pad $80
    .incbin "data.bin"
#include "inc.asm"
#define X 1
#pragma once
    .end
after: nop
