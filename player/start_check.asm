; kelvorpw player: the check before a video plays. Included in routines.asm
; after psg.asm and copied to RAM with it; runs in the start path, not timed.
;
; The first sector at START_SECTOR (a chosen file's, or the raw card's) must
; be the start of a kelvorpw image: it begins with the sample due at the
; stream's T-state 0 (LD A,n ; OUT (pp),A, pp none of the VDP's ports 98h-9Bh)
; and, as every sector of an image but its last, ends in a sector trailer
; (NOP ; JP 9400h, or JP 9500h and the sample byte). A file that is none (a
; disk image, a video file renamed, random bytes) is named in a message, and
; a raw card that is none, which has no FAT file system in sector 0 either
; (an erased card, a new one, an unknown layout), gets a message of its own:
; "blank" when that sector holds one byte value, 00h or FFh, throughout. A key
; then reads the card again. The sector stays in SECTOR_BUF for
; sound_port_setup (psg.asm).

image_check:
        ld hl,START_SECTOR
        ld de,SECTOR_BUF
        call read_sector                ; fat.asm
        jp nz,msg_read_failed
        call image_start
        ret z
        ld a,(fat_mode)
        or a
        ld de,txt_not_video
        jp nz,msg_named                 ; a file chosen on a FAT card (menu.asm)
        ; A raw card: blank, or something else.
        ld hl,SECTOR_BUF
        ld a,(hl)
        ld bc,512
ic_same:
        cpi
        jr nz,ic_other
        jp pe,ic_same
        inc a
        cp 2
        jr nc,ic_other                  ; one value throughout, but not 00h or FFh
        call msg_begin
        ld hl,txt_blank1
        call puts_wrap
        call start_sector_text
        call puts_wrap
        ld hl,txt_blank_only
        call puts_wrap
        ld a,(SECTOR_BUF)
        call hex_text
        call puts_wrap
        ld hl,txt_blank2
        call puts_wrap
        jp msg_end
ic_other:
        call msg_begin
        ld hl,txt_raw1
        call puts_wrap
        call start_sector_text
        call puts_wrap
        ld hl,txt_raw2
        call puts_wrap
        jp msg_end

; HL: START_SECTOR in decimal, NUL-terminated (in NUM_BUF).
start_sector_text:
        ld hl,START_SECTOR
; HL: the 32-bit number at (HL) in decimal, NUL-terminated, in NUM_BUF.
decimal_text:
        ld de,NUM_BUF
        call copy32
        ld hl,NUM_BUF + 15
        ld (hl),0
dt_digit:
        push hl
        ld hl,NUM_BUF
        call div32_10
        pop hl
        dec hl
        add a,'0'
        ld (hl),a
        push hl
        ld hl,NUM_BUF
        call is_zero32
        pop hl
        jr nz,dt_digit
        ret

; Z when SECTOR_BUF holds the first sector of a kelvorpw image.
image_start:
        ld a,(SECTOR_BUF)
        cp 3Eh                          ; LD A,n
        ret nz
        ld a,(SECTOR_BUF + 2)
        cp 0D3h                         ; OUT (pp),A
        ret nz
        ld a,(SECTOR_BUF + 3)
        and 0FCh
        xor 98h                         ; 98h-9Bh: Z, refused below
        jr z,is_no
        ld hl,SECTOR_BUF + 508
        ld de,trailer_plain
        ld b,4
        ld a,(hl)
        or a
        jr z,is_cmp                     ; 00h: NOP ; JP 9400h
        ld de,trailer_sample
        dec b                           ; JP 9500h, then any sample byte
is_cmp: ld a,(de)
        cp (hl)
        ret nz
        inc hl
        inc de
        djnz is_cmp
        ret                             ; Z
is_no:  inc a                           ; NZ
        ret

trailer_plain:  db 00h, 0C3h, 00h, 94h
trailer_sample: db 0C3h, 00h, 95h

txt_not_video:  db " is not a kelvorpw video", 0
txt_blank1:     db "The card is blank: sector ", 0
txt_blank_only: db " holds only ", 0
txt_blank2:     db " bytes. Format it as FAT32 and copy the videos onto it.", 0
txt_raw1:       db "The card holds neither a FAT file system nor a kelvorpw video at sector ", 0
txt_raw2:       db ": format it as FAT32 and copy the videos onto it.", 0
