    .foo
    .db
    .db "abc
    .pad lab
    .dbs undefined
    .incbin missing.bin
    .incbin  "data.bin"
    .ext my-sym
    .ext 1x
    .dbs -2
    .dws 3
    .byte 1,,2
    .word 1,
@x: nop
toolongtoolongtoolongtoolongtoolongtoolongtoolongtoolongtoolongtoo: nop
: nop
dup: nop
dup: .db 1
