; kelvorpw player: the menu of the videos on a FAT card and the messages, on
; the 40-column text screen with the BIOS's font (its address at 0004h; the
; BIOS stays in page 0). The keyboard is read from its matrix (PPI ports AAh
; and A9h). Included after fat.asm; not timed.

TITLE_ROW       equ 1                   ; under the header, the machine on line 0
MENU_ROW        equ 2                   ; the first name's line
MENU_LINES      equ 20                  ; names shown at once
NOTE_ROW        equ 22                  ; what the cursor's video needs, if anything
NAME_COLS       equ 29                  ; columns 2-30
DEVICE_COL      equ 32                  ; 3 columns: PCM, PSG, a port; the size in columns 36-39
MSG_ROW         equ 2

; Shows the records in INDEX's order; up and down move the cursor (the list
; scrolls when there are more than MENU_LINES), space or Return chooses.
; Returns HL: the chosen record.
menu:
        ld a,1
        ld (menu_used),a
        call text_screen
        call machine_find               ; the header: the machine (machine.asm)
        call machine_header
        xor a
        call line_out
        ld hl,TITLE_ROW * 40
        call vram_write_at
        ld hl,txt_title
        call puts
        ld hl,23 * 40
        call vram_write_at
        ld hl,txt_help
        call puts
        call menu_ports_find            ; each video's sound device
        ld a,(menu_keep)                ; back from a question: the cursor stays
        or a
        jr z,mn_top
        xor a
        ld (menu_keep),a
        ld a,(menu_cur)
        ld hl,count
        cp (hl)
        jr c,mn_list
mn_top: xor a
        ld (menu_cur),a
        ld (menu_top),a
mn_list:
        call menu_list
menu_shown:                             ; the menu is on the screen
        call read_keys
        ld (keys_prev),a
mn_loop:
        call wait_10ms
        call read_keys
        ld c,a
        ld a,(keys_prev)
        cpl
        and c                           ; the keys pressed since the last look
        ld b,a
        ld a,c
        ld (keys_prev),a
        bit 2,b
        jr nz,mn_choose
        bit 0,b
        jr nz,mn_up
        bit 1,b
        jr nz,mn_down
        jr mn_loop
mn_up:  ld a,(menu_cur)
        or a
        jr z,mn_loop
        dec a
        ld (menu_cur),a
        ld hl,menu_top
        cp (hl)
        jr nc,mn_redraw
        ld (hl),a
        jr mn_redraw
mn_down:
        ld a,(menu_cur)
        inc a
        ld hl,count
        cp (hl)
        jr nc,mn_loop
        ld (menu_cur),a
        ld c,a
        ld a,(menu_top)
        add a,MENU_LINES
        ld b,a
        ld a,c
        cp b
        jr c,mn_redraw
        sub MENU_LINES - 1
        ld (menu_top),a
mn_redraw:
        call menu_list
        jr mn_loop
mn_choose:
        ld a,(menu_cur)
        call record_of
        ret

; HL: the record at place A of INDEX.
record_of:
        add a,a
        ld l,a
        ld h,0
        ld de,INDEX
        add hl,de
        ld a,(hl)
        inc hl
        ld h,(hl)
        ld l,a
        ret

; The lines of the list from menu_top on: cursor, name, sound device, size;
; under them the note on the cursor's video.
menu_list:
        ld b,0
ml_line:
        push bc
        call line_blank
        pop bc
        push bc
        ld a,(menu_top)
        add a,b
        ld hl,count
        cp (hl)
        jr nc,ml_out
        ld hl,menu_cur
        cp (hl)
        jr nz,ml_plain
        ld c,a
        ld a,'>'
        ld (LINE_BUF),a
        ld a,c
ml_plain:
        call record_of
        push hl
        ld de,LINE_BUF + 2
        ld b,NAME_COLS
ml_name:
        ld a,(hl)
        or a
        jr z,ml_size
        ld (de),a
        inc hl
        inc de
        djnz ml_name
ml_size:
        pop hl
        ld de,REC_SIZE
        add hl,de
        call size_text
        pop bc
        push bc
        ld a,(menu_top)
        add a,b
        ld de,LINE_BUF + DEVICE_COL
        call menu_device                ; machine.asm
ml_out: pop bc
        push bc
        ld a,b
        add a,MENU_ROW
        call line_out
        pop bc
        inc b
        ld a,b
        cp MENU_LINES
        jr c,ml_line
        ld a,(menu_cur)
        call menu_note                  ; machine.asm
        ld a,NOTE_ROW
        jp line_out

; The size at (HL) in MB, right-aligned at the end of LINE_BUF in 4 columns
; under the title's "MB": rounded up to a tenth below 100 MB ("12.3"), to a
; whole MB from there on ("1234").
size_text:
        push hl
        ld de,sz_mb
        call copy32
        ld a,20
        ld hl,sz_mb
        call shr32                      ; whole MB
        pop hl
        ld de,sz_frac
        call copy32
        ld a,(sz_frac + 2)
        and 0Fh                         ; the 20 bits below the MB
        ld (sz_frac + 2),a
        xor a
        ld (sz_frac + 3),a
        ld hl,sz_frac                   ; x 10 = x 8 + x 2
        ld de,sz_x2
        call copy32
        ld a,1
        ld hl,sz_x2
        call shl32
        ld a,3
        ld hl,sz_frac
        call shl32
        ld hl,sz_x2
        ld de,sz_frac
        call add32
        ld hl,sz_round                  ; + 2^20 - 1, then the tenths
        ld de,sz_frac
        call add32
        ld a,20
        ld hl,sz_frac
        call shr32
        ld a,(sz_frac)
        cp 10
        jr c,st_tenth
        ld hl,sz_mb                     ; 10 tenths: the next MB
        call inc32
        xor a
st_tenth:
        ld hl,LINE_BUF + 39
        ld c,a
        ld a,(sz_mb + 1)
        or a
        jr nz,st_whole
        ld a,(sz_mb)
        cp 100
        jr nc,st_whole
        ld a,c
        add a,'0'
        ld (hl),a
        dec hl
        ld (hl),'.'
        dec hl
        jr st_digit
st_whole:
        ld a,c                          ; 100 MB and more: whole MB, rounded up
        or a
        jr z,st_digit
        push hl
        ld hl,sz_mb
        call inc32
        pop hl
st_digit:
        push hl
        ld hl,sz_mb
        call div32_10
        pop hl
        add a,'0'
        ld (hl),a
        dec hl
        push hl
        ld hl,sz_mb
        call is_zero32
        pop hl
        jr nz,st_digit
        ret

sz_round: dw 0FFFFh, 000Fh

line_blank:
        ld hl,LINE_BUF
        ld (hl),' '
        ld de,LINE_BUF + 1
        ld bc,39
        ldir
        ret

; LINE_BUF to the text line A.
line_out:
        ld l,a
        ld h,0
        add hl,hl
        add hl,hl
        add hl,hl
        ld d,h
        ld e,l
        add hl,hl
        add hl,hl
        add hl,de                       ; x 40
        call vram_write_at
        ld hl,LINE_BUF
        ld b,40
lo_loop:
        ld a,(hl)
        out (98h),a
        inc hl
        djnz lo_loop
        ret

; VRAM writes from address HL (below 4000h; R#14 is 0).
vram_write_at:
        ld a,l
        out (99h),a
        ld a,h
        and 3Fh
        or 40h
        out (99h),a
        ret

; The NUL-terminated text at HL from the VRAM address set.
puts:   ld a,(hl)
        or a
        ret z
        out (98h),a
        inc hl
        jr puts

; The 40 x 24 text screen: white on blue, the BIOS's font at 0800h, the names
; at 0000h, all spaces.
text_screen:
        ld a,1
        ld (text_shown),a
        in a,(99h)                      ; a register write left half done is forgotten
        ld hl,text_regs
ts_reg: ld a,(hl)
        inc hl
        cp 0FFh
        jr z,ts_palette
        ld b,a
        ld a,(hl)
        inc hl
        call vdp_register
        jr ts_reg
ts_palette:
        xor a
        ld b,16
        call vdp_register               ; palette pointer to entry 0
        ld hl,text_palette
        ld b,32
ts_pal: ld a,(hl)
        out (9Ah),a
        inc hl
        djnz ts_pal
        ld hl,0800h
        call vram_write_at
        ld hl,(0004h)                   ; the BIOS's font
        ld de,2048
ts_font:
        ld a,(hl)
        out (98h),a
        inc hl
        dec de
        ld a,d
        or e
        jr nz,ts_font
        ld hl,0
        call vram_write_at
        ld de,960
ts_clear:
        ld a,' '
        out (98h),a
        dec de
        ld a,d
        or e
        jr nz,ts_clear
        ld a,50h                        ; display on, text mode
        ld b,1
        jp vdp_register

text_regs:
        db 1, 10h                       ; display off, text mode
        db 0, 00h
        db 2, 00h                       ; names at 0000h
        db 4, 01h                       ; font at 0800h
        db 7, 0F4h                      ; white on blue
        db 8, 08h
        db 9, 00h
        db 14, 00h
        db 23, 00h
        db 0FFh
text_palette:                           ; the MSX2 standard palette
        db 00h, 0, 00h, 0, 11h, 6, 33h, 7, 17h, 1, 27h, 3, 51h, 1, 27h, 6
        db 71h, 1, 73h, 3, 61h, 6, 64h, 6, 11h, 4, 65h, 2, 55h, 5, 77h, 7

; The menu's keys down now: bit 0 up, bit 1 down, bit 2 space or Return,
; bit 3 Esc.
read_keys:
        ld a,8
        call key_row
        ld c,a
        ld a,7
        call key_row
        ld d,a
        xor a
        bit 5,c
        jr z,rk_down
        or 1
rk_down:
        bit 6,c
        jr z,rk_space
        or 2
rk_space:
        bit 0,c
        jr z,rk_return
        or 4
rk_return:
        bit 7,d
        jr z,rk_esc
        or 4
rk_esc: bit 2,d
        ret z
        or 8
        ret

; The keys of matrix row A, a bit set for each one down.
key_row:
        ld b,a
        in a,(0AAh)
        and 0F0h
        or b
        out (0AAh),a
        in a,(0A9h)
        cpl
        ret

; NZ when any key of rows 0-8 is down.
any_key:
        ld e,0
        ld d,0
ak_row: ld a,e
        call key_row
        or d
        ld d,a
        inc e
        ld a,e
        cp 9
        jr c,ak_row
        ld a,d
        or a
        ret

; About 10 ms: 1200 x 30 T-states.
wait_10ms:
        ld bc,1200
w10_loop:
        dec bc
        ld a,b
        or c
        jr nz,w10_loop
        ret

; After a video from the card, and after a message: once every key is up, the
; next key starts the player again, which reads the card afresh.
fat_after_video:
wait_key:
        call wait_10ms
        call any_key
        jr nz,wait_key
wk_press:
        call wait_10ms
        call any_key
        jr z,wk_press
        jp ROUTINES

; ---------------------------------------------------------------------------
; Messages: text from MSG_ROW on, wrapped at the spaces; the last line says
; what a key does.

msg_begin:
        call text_screen
        ld hl,MSG_ROW * 40
        call vram_write_at
        xor a
        ld (msg_col),a
        ret

; The NUL-terminated text at HL, wrapped at word boundaries.
puts_wrap:
pw_word:
        ld a,(hl)
        or a
        ret z
        push hl
        ld c,0
pw_len: ld a,(hl)
        or a
        jr z,pw_have
        cp ' '
        jr z,pw_have
        inc hl
        inc c
        jr pw_len
pw_have:
        pop hl
        ld a,(msg_col)
        or a
        jr z,pw_chars
        add a,c
        cp 41
        jr c,pw_chars
        call msg_newline
pw_chars:
        ld a,c
        or a
        jr z,pw_space
pw_char:
        ld a,(hl)
        call msg_putc
        inc hl
        dec c
        jr nz,pw_char
pw_space:
        ld a,(hl)
        cp ' '
        jr nz,pw_word
        inc hl
        ld a,(msg_col)
        or a
        jr z,pw_word                    ; no space at a line's start
        ld a,' '
        call msg_putc
        jr pw_word

msg_putc:
        out (98h),a
        ld a,(msg_col)
        inc a
        cp 40
        jr c,mp_col
        xor a
mp_col: ld (msg_col),a
        ret

msg_newline:
        ld a,(msg_col)
        or a
        ret z
        ld a,' '
        call msg_putc
        jr msg_newline

; The message's last line, then a key starts again.
msg_end:
        ld hl,23 * 40
        call vram_write_at
        ld hl,txt_again
        ld a,(menu_used)
        or a
        jr z,me_last
        ld hl,txt_back                  ; the card's menu comes back
me_last:
        call puts
msg_shown:                              ; the message is on the screen
        jp fat_after_video

; A message of one text.
msg_text:
        push hl
        call msg_begin
        pop hl
        call puts_wrap
        jp msg_end

msg_none:
        ld hl,txt_none
        jp msg_text
msg_exfat:
        ld hl,txt_exfat
        jp msg_text
msg_ntfs:
        ld hl,txt_ntfs
        jp msg_text
msg_nonsense:
        ld hl,txt_nonsense
        jp msg_text
msg_neither:
        ld hl,txt_neither
        jp msg_text
msg_ptype:
        call msg_begin
        ld hl,txt_ptype1
        call puts_wrap
        ld a,(part_type)
        call hex_text
        call puts_wrap
        ld hl,txt_ptype2
        call puts_wrap
        jp msg_end
msg_empty:
        ld de,txt_empty
        jp msg_named
msg_fragmented:
        ld de,txt_fragmented
        jp msg_named
msg_loop:
        call msg_begin
        ld hl,txt_root_loop
        ld a,(depth)
        or a
        jr z,ml_text
        ld hl,txt_folder
        call puts_wrap
        ld hl,(prefix)
        call puts_wrap
        ld hl,txt_folder_loop
ml_text:
        call puts_wrap
        jp msg_end
msg_damaged:
        ld de,txt_damaged
; The chosen file's name, then the text at DE.
msg_named:
        push de
        call msg_begin
        ld hl,(chosen)
        call puts_wrap
        pop hl
        call puts_wrap
        jp msg_end
msg_read_failed:
        call msg_begin
        ld hl,txt_read1
        call puts_wrap
        ld hl,failed_sector
        call decimal_text               ; start_check.asm
        call puts_wrap
        ld hl,txt_read2
        call puts_wrap
        jp msg_end

; HL: A as two hex digits and "h", NUL-terminated, in NUM_BUF.
hex_text:
        ld hl,NUM_BUF
        push af
        rrca
        rrca
        rrca
        rrca
        call hex_digit
        pop af
        call hex_digit
        ld (hl),'h'
        inc hl
        ld (hl),0
        ld hl,NUM_BUF
        ret
hex_digit:
        and 0Fh
        add a,'0'
        cp '9' + 1
        jr c,hd_put
        add a,'A' - '9' - 1
hd_put: ld (hl),a
        inc hl
        ret

txt_title:      db "Videos on this card:          sound   MB", 0
txt_help:       db "Up/Down: choose   Space/Return: play", 0
txt_again:      db "Press a key to read the card again.", 0
txt_back:       db "Press a key to go back to the menu.", 0
txt_reading:    db "Reading the card...", 0
txt_root_loop:  db "The card's root folder is damaged: its chain of clusters runs in a loop. Check the card on a computer.", 0
txt_folder:     db "The folder ", 0
txt_folder_loop: db " is damaged: its chain of clusters runs in a loop. Check the card on a computer.", 0
txt_checking:   db "Checking that the video is in one piece", 0
txt_none:       db "no .IMG files on this card", 0
txt_exfat:      db "This card is formatted as exFAT, which the player does not read: format the card as FAT32.", 0
txt_ntfs:       db "This card is formatted as NTFS, which the player does not read: format the card as FAT32.", 0
txt_nonsense:   db "The card's FAT partition holds no FAT file system that makes sense: format the card as FAT32.", 0
txt_neither:    db "Sector 0 of the card is neither a FAT boot sector nor a partition table: format the card as FAT32.", 0
txt_ptype1:     db "The card's partition has type ", 0
txt_ptype2:     db ", which is no FAT file system the player reads: format the card as FAT32.", 0
txt_empty:      db " is empty: copy the video again.", 0
txt_fragmented: db " is fragmented: copy it again to a freshly formatted card", 0
txt_damaged:    db " has a damaged folder entry: check the card on a computer.", 0
txt_read1:      db "The card did not deliver sector ", 0
txt_read2:      db ": check the card or try another one.", 0

menu_used:      db 0                    ; 1: the menu was shown since the card was read
menu_cur:       db 0
menu_top:       db 0
keys_prev:      db 0
msg_col:        db 0
sz_mb:          dw 0, 0
sz_frac:        dw 0, 0
sz_x2:          dw 0, 0
fat_code_end:
        if fat_code_end > FAT_CODE_END
        .error the FAT card's code runs past FAT_CODE_END (layout.inc)
        endif
