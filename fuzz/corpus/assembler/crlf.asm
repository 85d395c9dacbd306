x: nop
  ld a,5
	ld b,c ; comment
