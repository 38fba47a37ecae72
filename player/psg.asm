; kelvorpw player: the PSG (AY-3-8910 or compatible, in every MSX) as a sound
; device. Included in routines.asm and copied to RAM with it. Not timed.
;
; With channel A's tone and noise off, its volume register R#8 sets its output
; level directly, so an image made for the PSG sends every sample, a volume
; code 0-15, to the data port A1h with R#8 selected. psg_setup runs in the
; start path beside the PCM's set-up: R#7 = BFh (tones and noise off on all
; three channels; bit 7 = 1, bit 6 = 0 keep port B an output and port A an
; input, as the joystick ports need them), R#9 = R#10 = 0 (channels B and C
; silent), then R#8 step by step to PSG_SILENCE, the level of the 8-bit
; silence; R#8 stays selected. psg_off runs at the end of playback and brings
; R#8 back to 0 step by step; psg_mute does the same when the card fails.
;
; A step of 3 dB is itself a click near the top (13 is 0.5 of full level, 12
; only 0.354), so each step is made as a glide: the two codes alternate,
; chosen by a first-order sigma-delta whose share of the step's far code goes
; from 0 to 1 in 64 updates for every 1/256 of full level the step spans. The
; level thus moves at one pace, 1/256 of full level in 64 updates, and the
; alternation is noise far above what the output's coupling lets through as a
; click.

PSG_SILENCE     equ 13          ; level 0.5: what the mapping gives the silence 80h
PSG_START_WAIT  equ 7           ; updates of 227 T-states: 0 to 13 in 0.52 s
PSG_END_WAIT    equ 1           ; updates of 119 T-states: 13 to 0 in 0.27 s

psg_setup:
        ld a,7
        out (PSG_SELECT),a
        ld a,0BFh                       ; tones and noise off; port B out, port A in
        out (PSG_WRITE),a
        ld a,9
        out (PSG_SELECT),a
        xor a
        out (PSG_WRITE),a               ; channel B silent
        ld a,10
        out (PSG_SELECT),a
        xor a
        out (PSG_WRITE),a               ; channel C silent
        ld e,PSG_SILENCE
        ld a,PSG_START_WAIT
        jr psg_ramp

; A card that failed during playback: channel A down to 0 as at the end of
; playback, B and C silent (psg_setup left them so; written again all the
; same). R#8 stays selected.
psg_mute:
        ld a,9
        out (PSG_SELECT),a
        xor a
        out (PSG_WRITE),a
        ld a,10
        out (PSG_SELECT),a
        xor a
        out (PSG_WRITE),a
psg_off:
        ld e,0
        ld a,PSG_END_WAIT

; R#8 from the volume it holds to E, step by step; A = the wait of each update
; (1-255 rounds of 18 T-states beside its 101). Its envelope bit (4) is
; cleared at once. R#8 stays selected. Uses A, BC, DE, HL.
psg_ramp:
        ld (psg_wait),a
        ld a,e
        ld (psg_target),a
        ld a,8
        out (PSG_SELECT),a
        in a,(PSG_READ)
        and 0Fh
pr_code:
        out (PSG_WRITE),a               ; the code reached
        ld hl,psg_target
        cp (hl)
        ret z
        ld e,a                          ; E: the step's lower code
        ld a,0
        jr c,pr_dir                     ; below the target: up, the upper code's share rises
        dec e
        cpl                             ; down: it falls
pr_dir: ld (psg_dir),a
        ld l,e
        ld h,0
        add hl,hl
        ld bc,psg_increments
        add hl,bc
        ld c,(hl)
        inc hl
        ld b,(hl)                       ; BC: the step's pace
        ld hl,0                         ; H: how far the step has come
        ld d,80h                        ; the sigma-delta's sum
pr_update:
        add hl,bc                       ; 12
        jr c,pr_done                    ;  8
        ld a,(psg_dir)                  ; 14
        xor h                           ;  5   the upper code's share, 0-255
        add a,d                         ;  5
        ld d,a                          ;  5   carry: the upper code this time
        ld a,e                          ;  5
        adc a,0                         ;  8
        out (PSG_WRITE),a               ; 12
        ld a,(psg_wait)                 ; 14
pr_wait:
        dec a                           ;  5
        jr nz,pr_wait                   ; 13 (8 the last time)
        jr pr_update                    ; 13: 101 + 18 x wait - 5 in all
pr_done:
        ld a,(psg_dir)
        or a
        ld a,e
        jr nz,pr_code                   ; down: the lower code reached
        inc a                           ; up: the upper one
        jr pr_code

; The sector change with a sample (9500h) sends the trailer's sample to the
; port at scs_port: the image's own sound port, as its sample instructions
; do. It is taken from the image's first instruction, always the sample due
; at its start (LD A,n ; OUT (pp),A: 3Eh n D3h pp), which image_check
; (start_check.asm) has found in the image's first sector in SECTOR_BUF,
; with a port outside the VDP's 98h-9Bh.
sound_port_setup:
        ld a,(SECTOR_BUF + 3)
        ld (scs_port),a
        ret

; 65536 / (64 x 256 x (level(c + 1) - level(c))) for the step from code c, c = 0-14:
; 64 updates for every 1/256 of full level.
psg_increments:
        dw 512, 1236, 874, 618, 437, 309, 219, 155, 109, 77, 55, 39, 27, 19, 14

psg_wait:   db 0
psg_target: db 0
psg_dir:    db 0
