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
; to. Only the sector changes can take longer, by 21 T-states for every
; filler byte the card sends past the third before a sector. OUTI and
; OUTD in the stream read their byte at HL, so every sector change puts HL
; back into the middle of the card window: however many OUTIs a sector holds,
; their reads stay inside 4000h-4FFFh.

        include "layout.inc"

        org ROUTINES

; 9000h: the start path.
        jp setup                        ; not timed

; 9003h: the stream's last instruction jumps here. Playback ends: the PSG's
; volume goes down to 0 step by step, the PCM output goes to its middle level
; and is muted, the card leaves its multiple-block read, and the picture stays
; as it is.
playback_end:
        call psg_off
        ld a,80h
        out (PCM_DATA),a
        xor a
        out (PCM_CONTROL),a             ; muted
        call sd_stop                    ; STOP_TRANSMISSION
        ld a,(fat_mode)
        or a
        jp nz,fat_after_video           ; from a FAT card: a key brings the menu back
held:   jr held                         ; the picture is held; nothing runs but this

; The sector changes. After a sector's 512 bytes the card sends two CRC bytes
; (read away, never looked at: a CRC can be FEh), then FFh filler bytes, as
; many as it needs (at least one on a real card, none in openMSX), then the
; FEh start token of the next sector. The token is polled with CP (HL), A =
; FEh: carry set is a filler byte (FFh, the only byte above FEh), Z the token,
; anything else (a data error token 0000xxxxb or a broken card) fails. The
; first three filler bytes cost nothing: they are read by the probes that
; stand in the routine's padding. From the fourth on every filler byte costs
; 21 T-states, in a loop of five probes whose exits are evened out by NOPs.
; TOKEN_ROUNDS bounds the wait; the card then counts as dead (card_failed).
;
; Probe n (n = 1..4) finding the token: every earlier probe 16 (CP (HL) 8,
; JR NC not taken 8), its own 21 (8, JR NC taken 13), then the landing
; sc_at<n> / scs_at<n>, 16 T-states shorter for every later probe.
; The loop: 5 x 16 + DJNZ 14 + JP NZ 11 = 105 per five bytes, and at the end
; of a round DJNZ 9 + DEC D 5 + JP NZ 11, also 25: 21 a byte. Its k-th probe
; (k = 0..4) jumps to sc_x<k>, k NOPs before the end: 16k + 21 + 5k = 21k + 21.
TOKEN_ROUNDS    equ 41              ; D; B starts at D too: 41 + 40 x 256 = 10281 rounds of 5 probes
TOKEN_FILLER_MAX equ 3 + 5 * (TOKEN_ROUNDS + (TOKEN_ROUNDS - 1) * 256)  ; 51408 filler bytes, 0.30 s

; Sector change without a sample (trailer NOP ; JP 9400h).
        ds 9400h - $, 0
sector_change:                          ; T-states
        ld hl,HL_HOME                   ; 11 = 5 + 3 + 3   the card window
        ld a,(hl)                       ;  8 = 5 + 3       CRC, first byte
        ld a,(hl)                       ;  8 = 5 + 3       CRC, second byte
sc_token:                                                ; the filler and the token follow
        ld a,0FEh                       ;  8 = 5 + 3
        cp (hl)                         ;  8 = 5 + 3       probe 1
        jr nc,sc_at1                    ;  8 = 5 + 3       (13 = 5 + 3 + 5 taken)
        cp (hl)                         ;  8               probe 2
        jr nc,sc_at2                    ;  8
        cp (hl)                         ;  8               probe 3
        jr nc,sc_at3                    ;  8
        cp (hl)                         ;  8               probe 4
        jr nc,sc_at4                    ;  8
        ld d,TOKEN_ROUNDS               ;  8 = 5 + 3       four filler bytes: the loop
        ld b,d                          ;  5
        nop                             ;  5
        nop                             ;  5
        nop                             ;  5
        nop                             ;  5
sc_wait:
        cp (hl)                         ;  8
        jr nc,sc_x0                     ;  8 (13)
        cp (hl)                         ;  8
        jr nc,sc_x1                     ;  8 (13)
        cp (hl)                         ;  8
        jr nc,sc_x2                     ;  8 (13)
        cp (hl)                         ;  8
        jr nc,sc_x3                     ;  8 (13)
        cp (hl)                         ;  8
        jr nc,sc_x4                     ;  8 (13)
        djnz sc_next                    ; 14 = 6 + 3 + 5   (9 = 6 + 3 at the end of a round)
        dec d                           ;  5
sc_next:
        jp nz,sc_wait                   ; 11 = 5 + 3 + 3   NZ from CP (HL) or from DEC D
        jp card_failed                  ;                  no start token within the bound
sc_x4:  nop                             ;  5
sc_x3:  nop                             ;  5
sc_x2:  nop                             ;  5
sc_x1:  nop                             ;  5
sc_x0:
sc_end: jr nz,sc_fail                   ;  8 = 5 + 3       not FEh: a data error token
        jp WINDOW                       ; 11 = 5 + 3 + 3
sc_fail:
        jp card_failed
sc_at1: ld b,0                          ;  8               landings: padding
        ld b,0                          ;  8
sc_at2: ld b,0                          ;  8
        ld b,0                          ;  8
sc_at3: ld b,0                          ;  8
        ld b,0                          ;  8
sc_at4: nop                             ;  5
        nop                             ;  5
        nop                             ;  5
        jr sc_end                       ; 13 = 5 + 3 + 5
                                        ; total 11 + 24 + 8 + 13 + 48 + 28 + 8 + 11 = 151
                                        ; filler 4 and more: 151 + 21 x (filler - 3)
                                        ; = 11 + 24 + 64 + 33 + 21 x (filler - 4) + 21 + 19

; Sector change with a sample (trailer JP 9500h, sample byte). The byte after
; the JP's operand is the sample; it is kept in A' and goes out to the PCM
; port at the end, after the token, just before the jump back: the moment the
; stream counts for it, and later by what filler the card sent.
        ds 9500h - $, 0
sector_change_sample:                   ; T-states
        ld hl,HL_HOME                   ; 11 = 5 + 3 + 3   the card window
        ld a,(hl)                       ;  8 = 5 + 3       the trailer's sample byte
        ex af,af'                       ;  5               kept in A'
        ld a,(hl)                       ;  8 = 5 + 3       CRC, first byte
        ld a,(hl)                       ;  8 = 5 + 3       CRC, second byte
scs_token:                                               ; the filler and the token follow
        ld a,0FEh                       ;  8 = 5 + 3
        cp (hl)                         ;  8 = 5 + 3       probe 1
        jr nc,scs_at1                   ;  8 = 5 + 3       (13 = 5 + 3 + 5 taken)
        cp (hl)                         ;  8               probe 2
        jr nc,scs_at2                   ;  8
        cp (hl)                         ;  8               probe 3
        jr nc,scs_at3                   ;  8
        cp (hl)                         ;  8               probe 4
        jr nc,scs_at4                   ;  8
        ld d,TOKEN_ROUNDS               ;  8 = 5 + 3       four filler bytes: the loop
        ld b,d                          ;  5
        nop                             ;  5
        nop                             ;  5
scs_wait:
        cp (hl)                         ;  8
        jr nc,scs_x0                    ;  8 (13)
        cp (hl)                         ;  8
        jr nc,scs_x1                    ;  8 (13)
        cp (hl)                         ;  8
        jr nc,scs_x2                    ;  8 (13)
        cp (hl)                         ;  8
        jr nc,scs_x3                    ;  8 (13)
        cp (hl)                         ;  8
        jr nc,scs_x4                    ;  8 (13)
        djnz scs_next                   ; 14 = 6 + 3 + 5   (9 = 6 + 3 at the end of a round)
        dec d                           ;  5
scs_next:
        jp nz,scs_wait                  ; 11 = 5 + 3 + 3   NZ from CP (HL) or from DEC D
        jp card_failed                  ;                  no start token within the bound
scs_x4: nop                             ;  5
scs_x3: nop                             ;  5
scs_x2: nop                             ;  5
scs_x1: nop                             ;  5
scs_x0:
scs_end:
        jr nz,scs_fail                  ;  8 = 5 + 3       not FEh: a data error token
        ex af,af'                       ;  5               the sample
scs_port equ $ + 1                      ;                  the image's own sound port (sound_port_setup)
        out (PCM_DATA),a                ; 12 = 5 + 3 + 4
        jp WINDOW                       ; 11 = 5 + 3 + 3
scs_fail:
        jp card_failed
scs_at1: ld b,0                         ;  8               landings: padding
        ld b,0                          ;  8
scs_at2: ld b,0                         ;  8
        ld b,0                          ;  8
scs_at3: ld b,0                         ;  8
        ld b,0                          ;  8
scs_at4: nop                            ;  5
        jr scs_end                      ; 13 = 5 + 3 + 5
                                        ; total 11 + 8 + 5 + 24 + 21 + 48 + 18 + 36 = 171
                                        ; filler 4 and more: 171 + 21 x (filler - 3)
                                        ; = 48 + 64 + 23 + 21 x (filler - 4) + 21 + 36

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
        call psg_setup                  ; the PSG at its silence, R#8 selected (psg.asm)
        call select_sd_interface
        call sd_init
        jr nz,failed
        call fat_choose                 ; a FAT card: the video to play (fat.asm)
        call image_check                ; a kelvorpw image starts there, or a message (start_check.asm)
        call video_fits                 ; from a FAT card, a PCM video without the PCM asks first (machine.asm)
        call sound_port_setup           ; the trailers' samples to the image's port (psg.asm)
        call sd_start_read
        jr nz,failed
        ld c,98h                        ; the stream starts with C = 98h
        ld hl,HL_HOME
        jp WINDOW                       ; the stream's first byte

; The card did not answer as expected: the cleared screen turns red (palette
; entry 0, whose pointer vdp_setup left at entry 0). From a raw card nothing
; more runs; on a FAT card (fat_mode is kept from the last video until the
; card is read again) a key starts the player again, which initialises the
; card afresh and shows the menu.
failed:
        ld a,70h                        ; red 7, blue 0
        out (9Ah),a
        xor a                           ; green 0
        out (9Ah),a
        ld a,(fat_mode)
        or a
        jp z,held
failure_shown:                          ; the red failure is on the screen; a key goes on
        jp fat_after_video

; A sector change found no start token within its bound, or a data error
; token: the card failed during playback. The sound is muted (the PCM at once,
; the PSG's channel A brought down to 0 as at the end of playback, B and C
; silent), the card's read is stopped, and the held picture gets a red
; border: palette entry 0, the border's colour, black in every picture (its
; pixels turn red too). The VDP may have been left between the two bytes of a
; register write or inside a palette write: reading the status register
; resets the first, R#16 = 0 the second. Not timed.
card_failed:
        ld a,80h
        out (PCM_DATA),a
        xor a
        out (PCM_CONTROL),a             ; muted
        call psg_mute                   ; psg.asm
        call sd_stop
        in a,(99h)                      ; the control port expects a first byte again
        xor a
        ld b,16
        call vdp_register               ; palette pointer R#16 = 0
        jr failed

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

; SPI start-up: clocks with the card deselected, CMD0 (retried, after a CMD12,
; when a reset left the card inside a read), CMD8, ACMD41 until the card is
; ready, CMD58 for its addressing and, for a byte-addressed card, CMD16 for
; 512-byte blocks. Z set when the card is ready.
sd_init:
        ld b,0
si_clk: ld a,(5000h)                    ; deselected: 256 x 8 clocks (the card needs 74)
        djnz si_clk
        ; A card still inside a multiple-block read (the machine was reset
        ; during playback) sends its data to every clock, where an idle card
        ; sends FFh: it is stopped first, or the R1 search after CMD0 would
        ; take one of its data bytes.
        ld b,32
si_look:
        ld a,(WINDOW)
        inc a
        jr nz,si_stop
        djnz si_look
        jr si_cmd0_first
si_stop:
        call sd_stop
si_cmd0_first:
        ld c,4                          ; CMD0 tries (sd_stop keeps C)
si_cmd0:
        ld hl,cmd0
        call sd_command
        cp 01h
        jr z,si_idle
        call sd_stop                    ; perhaps a read was still on: stop it, then again
        dec c
        jr nz,si_cmd0
        inc c                           ; NZ: not idle, no card
        ret
si_idle:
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
        ld a,(ocr_high)
        and 40h
        jr nz,si_blocks                 ; block-addressed (SDHC, SDXC): 512 bytes always
        ld hl,cmd16                     ; byte-addressed: blocks of 512 bytes
        call sd_command
        or a
        ret
si_blocks:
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
        ld de,0                         ; 65536 x 66 T-states, 1.2 s: the first block may take 100 ms
sr_token:
        ld a,(WINDOW)
        cp 0FEh
        ret z
        jr c,sr_stop                    ; below FEh: a data error token
        dec de
        ld a,d
        or e
        jr nz,sr_token
sr_stop:
        call sd_stop                    ; the read was accepted: end it
        or 1                            ; NZ
        ret

; Sends the 6-byte command at HL after one idle byte; returns its R1 in A
; (FFh when the card does not answer).
sd_command:
        call sd_send
; R1: the first byte with bit 7 clear within 256 bytes; FFh if none came.
sd_response:
        ld b,0
sc_resp:
        ld a,(WINDOW)
        or a
        ret p
        djnz sc_resp
        ld a,0FFh
        ret

sd_send:
        ld a,(WINDOW)
        ld b,6
sc_send:
        ld a,(hl)
        ld (WINDOW),a
        inc hl
        djnz sc_send
        ret

; CMD12 (STOP_TRANSMISSION) during a read: the byte right after the command is
; a stuff byte, which may look like an R1, and is skipped; then R1, then the
; card may hold the line low while it finishes. Returns the R1 in A.
sd_stop:
        ld hl,cmd12
        call sd_send
        ld a,(WINDOW)                   ; the stuff byte
        call sd_response
        push af
        call sd_wait_not_busy
        pop af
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
cmd16:  db 50h, 0, 0, 02h, 0, 01h
cmd18:  db 52h, 0, 0, 0, 0, 01h
ocr_high: db 0

        include "psg.asm"
        include "machine.asm"
        include "start_check.asm"

routines_end:
        if routines_end > STACK_TOP - 100h
        .error the routines run into the stack: move code to the FAT card's part
        endif

        include "fat.asm"
        include "menu.asm"

