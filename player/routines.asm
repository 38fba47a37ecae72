; kelvorpw player: the routines the stream enters, and the start path that
; prepares the machine and starts the card. Copied to RAM at 9000h by the
; cartridge start code (player.asm) and run there.
;
; Costs are T-states on an MSX: every M1 (opcode fetch) cycle has one wait
; state, so each instruction is written as its machine cycles with the wait
; in its M1 cycle (4 + 1 = 5; DJNZ's M1 cycle is 5 + 1 = 6). DJNZ is
; 6 + 3 + 5 = 14 when it jumps and 6 + 3 = 9 when it falls through, so
; LD B,n with DJNZ $ costs 8 + 14 x (n - 1) + 9. A routine's count runs from
; its first instruction to the first instruction of the stream it hands back
; to. Nothing in these routines waits for a length that can vary. OUTI and
; OUTD in the stream read their byte at HL, so every sector change puts HL
; back into the middle of the card window: however many OUTIs a sector holds,
; their reads stay inside 4000h-4FFFh.

        include "layout.inc"

        org ROUTINES

; 9000h: the start path.
        jp setup                        ; not timed

; 9003h: the stream's last instruction jumps here. Playback ends: the PCM
; output goes to its middle level and is muted, the card leaves its
; multiple-block read, and the picture stays as it is.
playback_end:
        ld a,80h
        out (PCM_DATA),a
        xor a
        out (PCM_CONTROL),a             ; muted
        ld hl,cmd12
        call sd_command                 ; STOP_TRANSMISSION
        call sd_wait_not_busy
held:   jr held                         ; the picture is held; nothing runs but this

; Sector change without a sample (trailer NOP ; JP 9400h). The card has sent
; the sector's 512 bytes; before the next sector's byte 0 it sends two CRC
; bytes and the FEh start token, which are read away here.
        ds 9400h - $, 0
sector_change:                          ; T-states
        ld a,(WINDOW)                   ; 14 = 5 + 3 + 3 + 3   CRC, first byte
        ld a,(WINDOW)                   ; 14 = 5 + 3 + 3 + 3   CRC, second byte
        ld a,(WINDOW)                   ; 14 = 5 + 3 + 3 + 3   start token FEh
        ld b,6                          ;  8 = 5 + 3
sc_pad: djnz sc_pad                     ; 79 = 5 x (6 + 3 + 5) + (6 + 3)
        ld hl,HL_HOME                   ; 11 = 5 + 3 + 3
        jp WINDOW                       ; 11 = 5 + 3 + 3
                                        ; total 42 + 8 + 79 + 11 + 11 = 151

; Sector change with a sample (trailer JP 9500h, sample byte). The byte after
; the JP's operand is the sample; it goes out to the PCM port, then the CRC
; bytes and the start token are read away.
        ds 9500h - $, 0
sector_change_sample:                   ; T-states
        ld a,(WINDOW)                   ; 14 = 5 + 3 + 3 + 3   the trailer's sample byte
        out (PCM_DATA),a                ; 12 = 5 + 3 + 4
        ld a,(WINDOW)                   ; 14 = 5 + 3 + 3 + 3   CRC, first byte
        ld a,(WINDOW)                   ; 14 = 5 + 3 + 3 + 3   CRC, second byte
        ld a,(WINDOW)                   ; 14 = 5 + 3 + 3 + 3   start token FEh
        ld a,0                          ;  8 = 5 + 3
        ld b,5                          ;  8 = 5 + 3
scs_pad: djnz scs_pad                   ; 65 = 4 x (6 + 3 + 5) + (6 + 3)
        ld hl,HL_HOME                   ; 11 = 5 + 3 + 3
        jp WINDOW                       ; 11 = 5 + 3 + 3
                                        ; total 14 + 12 + 42 + 8 + 8 + 65 + 11 + 11 = 171

; Delay (CALL 9580h, 18 T-states for the CALL itself).
        ds 9580h - $, 0
delay:                                  ; T-states
        ld b,10                         ;   8 = 5 + 3
dl_pad: djnz dl_pad                     ; 135 = 9 x (6 + 3 + 5) + (6 + 3)
        add ix,bc                       ;  17 = 5 + 5 + 4 + 3   (two M1 cycles: DD prefix, opcode)
        ret                             ;  11 = 5 + 3 + 3
                                        ; total 8 + 135 + 17 + 11 = 171

; End of a frame pair (JP 9600h). The stream goes on with the byte after the
; JP; it is taken from 4400h on, so that the routine's return can be told
; apart from a sector change's.
        ds 9600h - $, 0
frame_end:                              ; T-states
        nop                             ;  5 = 5
        nop                             ;  5 = 5
        nop                             ;  5 = 5
        nop                             ;  5 = 5
        ld hl,HL_HOME                   ; 11 = 5 + 3 + 3
        jp WINDOW + 400h                ; 11 = 5 + 3 + 3
                                        ; total 20 + 11 + 11 = 42

; ---------------------------------------------------------------------------
; The start path: not timed. Runs with interrupts off from RAM in page 2.

setup:
        di
        ld sp,STACK_TOP
        call vdp_setup
        ld a,80h
        out (PCM_DATA),a                ; middle level before unmuting
        ld a,02h
        out (PCM_CONTROL),a             ; D/A, unmuted, unfiltered
        call select_sd_interface
        call sd_init
        jr nz,failed
        call sd_start_read
        jr nz,failed
        ld c,98h                        ; the stream starts with C = 98h
        ld hl,HL_HOME
        jp WINDOW                       ; the stream's first byte

; The card did not answer as expected: the cleared screen turns red (palette
; entry 0, whose pointer vdp_setup left at entry 0), and nothing more runs.
failed:
        ld a,70h                        ; red 7, blue 0
        out (9Ah),a
        xor a                           ; green 0
        out (9Ah),a
        jp held

; The 256-pixel 16-colour bitmap (G4), 192 lines, sprites off, page 0 shown;
; both pages' first 24576 bytes cleared; the palette all black with its
; pointer back at entry 0; R#17 pointing at R#2 without auto-increment.
vdp_setup:
        ld hl,vdp_table
vs_reg: ld a,(hl)
        inc hl
        cp 0FFh
        jr z,vs_clear
        ld b,a
        ld a,(hl)
        inc hl
        call vdp_register
        jr vs_reg
vs_clear:
        ld a,0                          ; page 0: R#14 = 0, address 0
        call vram_clear_page
        ld a,2                          ; page 1: R#14 = 2 (address 8000h), address 0
        call vram_clear_page
        xor a
        ld b,16
        call vdp_register               ; palette pointer R#16 = 0
        ld b,32
vs_pal: xor a
        out (9Ah),a
        djnz vs_pal                     ; 16 entries black; the pointer wraps back to 0
        ld a,82h
        ld b,17
        call vdp_register               ; R#17 = R#2, no auto-increment
        ld a,40h                        ; R#1: display on, no interrupts, 8x8 sprites
        ld b,1
        jp vdp_register

vdp_table:
        db 1, 00h                       ; display off while clearing
        db 0, 06h                       ; G4 (M4, M3)
        db 8, 2Ah                       ; TP (colour 0 from the palette), SPD (sprites off), VR
        db 9, 00h                       ; 192 lines, 60 Hz, no interlace
        db 2, 1Fh                       ; page 0 shown
        db 7, 00h                       ; border colour 0
        db 23, 00h                      ; no vertical scroll
        db 18, 00h                      ; no display adjust
        db 0FFh

; A = value, B = register number.
vdp_register:
        out (99h),a
        ld a,b
        or 80h
        out (99h),a
        ret

; A = R#14 value of the page; writes 24576 zero bytes from its start.
vram_clear_page:
        ld b,14
        call vdp_register
        xor a
        out (99h),a
        ld a,40h                        ; address 0, write
        out (99h),a
        ld de,24576
vc_loop:
        xor a
        out (98h),a
        dec de
        ld a,d
        or e
        jr nz,vc_loop
        ret

; Page 1 (4000h-7FFFh) to subslot 3 of the cartridge's slot, and bank 40h
; there: the SD interface. The subslot register at FFFFh answers only while
; the cartridge's slot is in page 3, so page 3 is switched for a moment; the
; code and its variables are in page 2, and nothing uses the stack meanwhile.
select_sd_interface:
        in a,(0A8h)
        ld b,a                          ; slots as they are
        and 3Fh
        ld c,a
        ld a,(CART_SLOT)
        rrca
        rrca                            ; slot number to bits 7-6
        or c
        out (0A8h),a                    ; page 3: the cartridge
        ld a,(0FFFFh)
        cpl                             ; its subslot register reads back inverted
        and 0F3h
        or 0Ch                          ; page 1: subslot 3
        ld (0FFFFh),a
        ld a,b
        out (0A8h),a                    ; page 3 back to RAM
        ld a,SD_BANK
        ld (BANK_4000),a                ; 4000h-5FFFh: the SD interface
        ld a,(CARD_NUMBER)
        ld (CARD_SELECT),a
        ret

; SPI start-up: clocks with the card deselected, CMD0, CMD8, ACMD41 until the
; card is ready, CMD58 for its addressing. Z set when the card is ready.
sd_init:
        ld b,20
si_clk: ld a,(5000h)                    ; deselected: 8 clocks each
        djnz si_clk
        ld hl,cmd0
        call sd_command
        cp 01h
        ret nz                          ; not idle: no card
        ld hl,cmd8
        call sd_command
        call sd_skip4                   ; R7 tail, or nothing useful for an older card
        ld de,0                         ; ACMD41 tries
si_acmd41:
        ld hl,cmd55
        call sd_command
        ld hl,acmd41
        call sd_command
        or a
        jr z,si_ready
        dec de
        ld a,d
        or e
        jr nz,si_acmd41
        inc a                           ; NZ: the card never became ready
        ret
si_ready:
        ld hl,cmd58
        call sd_command
        or a
        ret nz
        ld a,(WINDOW)                   ; OCR bits 31-24: bit 6 is CCS
        ld (ocr_high),a
        call sd_skip3
        xor a
        ret

; CMD18 from the start sector: block address for SDHC/SDXC cards, byte
; address (sector x 512) for standard-capacity ones. Returns with Z set once
; the start token of the first block has been read.
sd_start_read:
        ld hl,(START_SECTOR)
        ld de,(START_SECTOR + 2)        ; DE:HL = sector
        ld a,(ocr_high)
        and 40h
        jr nz,sr_block
        ld d,e                          ; x 512: shift left by 9
        ld e,h
        ld h,l
        ld l,0
        sla h
        rl e
        rl d
sr_block:
        ld a,d
        ld (cmd18 + 1),a
        ld a,e
        ld (cmd18 + 2),a
        ld a,h
        ld (cmd18 + 3),a
        ld a,l
        ld (cmd18 + 4),a
        ld hl,cmd18
        call sd_command
        or a
        ret nz
        ld de,0
sr_token:
        ld a,(WINDOW)
        cp 0FEh
        ret z
        dec de
        ld a,d
        or e
        jr nz,sr_token
        inc a
        ret

; Sends the 6-byte command at HL after one idle byte; returns its R1 in A
; (FFh when the card does not answer).
sd_command:
        ld a,(WINDOW)
        ld b,6
sc_send:
        ld a,(hl)
        ld (WINDOW),a
        inc hl
        djnz sc_send
        ld b,0
sc_resp:
        ld a,(WINDOW)
        cp 0FFh
        ret nz
        djnz sc_resp
        ret

sd_skip4:
        ld a,(WINDOW)
sd_skip3:
        ld a,(WINDOW)
        ld a,(WINDOW)
        ld a,(WINDOW)
        ret

; After CMD12 the card may hold the line low while it finishes.
sd_wait_not_busy:
        ld de,0
wb_loop:
        ld a,(WINDOW)
        or a
        ret nz
        dec de
        ld a,d
        or e
        jr nz,wb_loop
        ret

cmd0:   db 40h, 0, 0, 0, 0, 95h
cmd8:   db 48h, 0, 0, 01h, 0AAh, 87h
cmd55:  db 77h, 0, 0, 0, 0, 01h
acmd41: db 69h, 40h, 0, 0, 0, 01h
cmd58:  db 7Ah, 0, 0, 0, 0, 01h
cmd12:  db 4Ch, 0, 0, 0, 0, 01h
cmd18:  db 52h, 0, 0, 0, 0, 01h
ocr_high: db 0

routines_end:
