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
; silence, so that the start makes no click; R#8 stays selected. psg_off runs
; at the end of playback and brings R#8 back to 0 step by step.

PSG_SILENCE     equ 13          ; level 0.5: what the mapping gives the silence 80h
PSG_STEP_LOOPS  equ 240         ; 240 x 30 T-states: about 2 ms a step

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
        jr psg_ramp

psg_off:
        ld e,0

; R#8 from the volume it holds to E, one step of 3 dB every 2 ms; its envelope
; bit (4) is cleared at once. R#8 stays selected. Uses A, BC, D.
psg_ramp:
        ld a,8
        out (PSG_SELECT),a
        in a,(PSG_READ)
        and 0Fh
        ld d,a
pr_step:
        ld a,d
        out (PSG_WRITE),a
        cp e
        ret z
        jr c,pr_up
        dec d
        jr pr_wait
pr_up:  inc d
pr_wait:
        ld bc,PSG_STEP_LOOPS
pr_loop:
        dec bc                          ; 7 = 6 + 1
        ld a,b                          ; 5
        or c                            ; 5
        jr nz,pr_loop                   ; 13 = 12 + 1
        jr pr_step
