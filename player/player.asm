; kelvorpw player cartridge: a 16 KiB ROM at 4000h. The system starts it from
; its header; it puts RAM in page 2, copies the routines there (routines.asm,
; assembled for 9000h) with the start sector and its own slot, and runs them.
; The image's first sector is the 4-byte field after the "KELVORPW SECTOR:"
; mark at 4010h; player/set-start-sector.sh rewrites it. After the mark
; "KELVORPW RAMIMG:" at 4025h, six words say where the RAM image lies in the
; ROM and how the start path leaves the machine for the stream's first byte,
; so that a tool can run the same routines (kelvorpw-play --player).

        include "layout.inc"

        org 4000h
        db "AB"
        dw init
        dw 0, 0, 0
        ds 6, 0

        db "KELVORPW SECTOR:"           ; 4010h
start_sector:
        dw 0, 0                         ; 4020h: first sector of the image, little-endian
card_number:
        db 0                            ; 4024h: 0 the first SD slot, 1 the second

        db "KELVORPW RAMIMG:"           ; 4025h
        dw routines - 4000h             ; 4035h: ROM offset of the RAM image
        dw routines_size                ; 4037h: its length in bytes
        dw ROUTINES                     ; 4039h: the address it is copied to
        dw WINDOW                       ; 403Bh: PC at the stream's first byte
        dw HL_HOME                      ; 403Dh: HL there
        dw STACK_TOP                    ; 403Fh: SP there

init:
        ; A turbo R (MSX version 3 in the BIOS at 002Dh) runs the stream with
        ; its Z80: the counted T-states are the Z80's. The BIOS call CHGCPU
        ; (0180h) switches; earlier machines have only the Z80.
        ld a,(002Dh)
        cp 3
        jr c,z80_only
        ld a,80h                        ; Z80, with the turbo LED's state set to match
        call 0180h
z80_only:
        di
        ; Page 2 to the slot of page 3, which holds the RAM the system runs on:
        ; first the primary slot, then the subslot (an expanded slot's register
        ; at FFFFh reads back inverted; the system's stack in page 3 stays).
        in a,(0A8h)
        call page3_to_page2
        out (0A8h),a
        ld a,(0FFFFh)
        cpl
        call page3_to_page2
        ld (0FFFFh),a
        ld hl,routines
        ld de,ROUTINES
        ld bc,routines_size
        ldir
        ld hl,(start_sector)
        ld (START_SECTOR),hl
        ld hl,(start_sector + 2)
        ld (START_SECTOR + 2),hl
        ld a,(card_number)
        and 1
        ld (CARD_NUMBER),a
        in a,(0A8h)
        and 0Ch
        rrca
        rrca
        ld (CART_SLOT),a
        jp ROUTINES

; A slot-select byte with bits 5-4 (page 2) set to bits 7-6 (page 3).
page3_to_page2:
        ld b,a
        and 0CFh
        ld c,a
        ld a,b
        and 0C0h
        rrca
        rrca
        or c
        ret

routines:
        incbin "routines.bin"
routines_size equ $ - routines

        ds 8000h - $, 0FFh
