; kelvorpw player: the machine the player runs on and what a video needs of
; it. The menu's header names the machine (the MSX version from the BIOS), its
; VDP wait as measured, and the sound devices there; each menu line names the
; device a video's samples go to; a video for the turbo R's PCM chosen where
; there is none asks first. Included in routines.asm after psg.asm; it uses
; fat.asm's card reads and numbers and menu.asm's screen. Not timed, except
; the loop that measures the VDP wait: its count is the measurement.

MSX_VERSION     equ 002Dh       ; in the BIOS: 0 MSX, 1 MSX2, 2 MSX2+, 3 turbo R

; ---------------------------------------------------------------------------
; The VDP wait. Machines with the T9769 engine add a wait state to every VDP
; port write (one with subtype C, the turbo R's and the FS-A1WSX's; openMSX
; gives its other subtypes two); an ordinary MSX2 adds none. The VDP's own
; frame does not depend on the CPU's waits: at 60 Hz it is 262 lines of 1368
; ticks of the VDP's clock, six times the Z80's on every MSX, so 262 x 228 =
; 59736 T-states, and the vertical retrace flag of S#2 (bit 6) rises once in
; it. Between two rising edges the loop below runs as many rounds as fit; a
; round is 8 writes to port 99h and one read of S#2, 150 T-states and the
; wait of each write. (The horizontal retrace flag marks the lines, but it is
; up for 52 T-states of a line in a bitmap mode and 67 in text mode, less
; than a round with writes in it takes: a loop of writes misses lines.)
WAIT_FRAME      equ 262 * 228   ; T-states from one rising edge of VR to the next
WAIT_ROUND      equ 150         ; a round without waits (counted beside vw_blank)
WAIT_WRITES     equ 8           ; VDP port writes in a round
WAIT_COUNT_0    equ WAIT_FRAME / WAIT_ROUND                     ; 398 rounds: no wait
WAIT_COUNT_1    equ WAIT_FRAME / (WAIT_ROUND + WAIT_WRITES)     ; 378: one a write
WAIT_COUNT_2    equ WAIT_FRAME / (WAIT_ROUND + 2 * WAIT_WRITES) ; 359: two
WAIT_COUNT_3    equ WAIT_FRAME / (WAIT_ROUND + 3 * WAIT_WRITES) ; 343: three
; A count from the first of these on is the wait of its row, half-way to the
; next count each (the last ones half a step beyond); outside them the Z80
; does not run at the VDP's pace (not at 3.58 MHz): unknown.
WAIT_FROM_FAST  equ WAIT_COUNT_0 + (WAIT_COUNT_0 - WAIT_COUNT_1) / 2 + 1   ; 409
WAIT_FROM_0     equ (WAIT_COUNT_0 + WAIT_COUNT_1) / 2 + 1                   ; 389
WAIT_FROM_1     equ (WAIT_COUNT_1 + WAIT_COUNT_2) / 2 + 1                   ; 369
WAIT_FROM_2     equ (WAIT_COUNT_2 + WAIT_COUNT_3) / 2 + 1                   ; 352
WAIT_UNKNOWN    equ 0FFh

; What the player finds: msx_version, has_pcm, vdp_waits (0-2 or
; WAIT_UNKNOWN) and wait_count. About two frames (33 ms).
machine_find:
        ld a,(MSX_VERSION)
        ld (msx_version),a
        call pcm_find
        ; falls into vdp_wait_find

; R#15 = 2 for S#2; after the edge the rounds are counted in HL up to the
; next edge. The frame is the 60 Hz one: vdp_setup chose it (R#9, also on a
; machine that starts at 50 Hz) more than 20 frames before, while it cleared
; the pages. Both loops cost the same, so a round is 150 T-states wherever
; the edge falls: the count is the frame over the round, less one at most.
vdp_wait_find:
        ld a,2
        ld b,15
        call vdp_register               ; S#2 is read
        ld bc,0299h                     ; B: 2, C: the control port
        ld d,8Fh                        ; a write to R#15
vw_shown0:
        in a,(99h)
        and 40h
        jr nz,vw_shown0                 ; the display's lines
vw_blank0:
        in a,(99h)
        and 40h
        jr z,vw_blank0                  ; VR rises: the frame begins
        ld hl,0
vw_blank:                               ; T-states (each OUT and the wait of its write)
        out (c),b                       ; 14 = 5 + 5 + 4   R#15 = 2 again: 2,
        out (c),d                       ; 14 = 5 + 5 + 4   8Fh
        out (c),b                       ; 14
        out (c),d                       ; 14
        out (c),b                       ; 14
        out (c),d                       ; 14
        out (c),b                       ; 14
        out (c),d                       ; 14
        inc hl                          ;  7 = 7           a round
        in a,(99h)                      ; 12 = 5 + 3 + 4   S#2
        and 40h                         ;  8 = 5 + 3       VR
        jp nz,vw_blank                  ; 11 = 5 + 3 + 3
vw_shown:                               ; the same round while VR is low
        out (c),b                       ; 14
        out (c),d                       ; 14
        out (c),b                       ; 14
        out (c),d                       ; 14
        out (c),b                       ; 14
        out (c),d                       ; 14
        out (c),b                       ; 14
        out (c),d                       ; 14
        inc hl                          ;  7
        in a,(99h)                      ; 12
        and 40h                         ;  8
        jp z,vw_shown                   ; 11
                                        ; a round 8 x 14 + 7 + 12 + 8 + 11 = 150
        ld (wait_count),hl
        xor a
        ld b,15
        call vdp_register               ; S#0 again
        ld de,wait_classes
vw_class:
        ex de,hl
        ld c,(hl)
        inc hl
        ld b,(hl)
        inc hl
        ld a,(hl)                       ; the wait from this count on
        inc hl
        ex de,hl
        push hl
        or a
        sbc hl,bc
        pop hl
        jr c,vw_class
        ld (vdp_waits),a
        ret

wait_classes:
        dw WAIT_FROM_FAST
        db WAIT_UNKNOWN
        dw WAIT_FROM_0
        db 0
        dw WAIT_FROM_1
        db 1
        dw WAIT_FROM_2
        db 2
        dw 0
        db WAIT_UNKNOWN

; A turbo R has the PCM. Elsewhere it is tried: the turbo R's PCM reads its
; control bits 0-4 back at A5h; where there is no device the port reads FFh.
; It is tried with the filter on and off, the start path's D/A and unmute
; kept. has_pcm: 1 when it is there.
pcm_find:
        ld a,(MSX_VERSION)
        cp 3
        ld a,1
        jr nc,pf_set
        ld a,06h                        ; filtered
        call pf_try
        ld b,a
        ld a,02h                        ; as the start path left it
        call pf_try
        and b
pf_set: ld (has_pcm),a
        ret
pf_try: ld c,a
        out (PCM_CONTROL),a
        in a,(PCM_CONTROL)
        and 1Fh
        cp c
        ld a,0
        ret nz
        inc a
        ret

; ---------------------------------------------------------------------------
; The sound port of a video: the stream's first instruction is the sample due
; at its start (LD A,n ; OUT (pp),A), as image_check (start_check.asm) finds
; it and sound_port_setup takes it.

; MENU_PORTS: for each place of INDEX, whether its video starts as a kelvorpw
; image does (1, else 0) and its sound port. The first sector of each is read;
; after a read that failed no more are tried (each waits up to 1 s), and the
; choice will tell.
menu_ports_find:
        xor a
        ld (mp_place),a
        ld (mp_failed),a
mpf_video:
        ld a,(mp_place)
        ld hl,count
        cp (hl)
        ret nc
        ld a,(mp_failed)
        or a
        ld a,0
        jr nz,mpf_store
        ld a,(mp_place)
        call record_of
        ld de,REC_CLUSTER
        add hl,de
        call first_sector               ; mp_sector
        ld a,0
        jr nz,mpf_store                 ; no cluster of the data region
        ld hl,mp_sector
        ld de,SECTOR_BUF
        call read_sector
        ld a,0
        jr z,mpf_read
        inc a
        ld (mp_failed),a
        xor a
        jr mpf_store
mpf_read:
        call image_start                ; start_check.asm
        ld a,(SECTOR_BUF + 3)
        ld c,a
        ld a,0
        jr nz,mpf_store
        inc a
mpf_store:
        ld b,a
        ld a,(mp_place)
        call menu_port_at               ; HL: its two bytes
        ld (hl),b
        inc hl
        ld (hl),c
        ld hl,mp_place
        inc (hl)
        jr mpf_video

; HL: the two MENU_PORTS bytes of place A.
menu_port_at:
        add a,a
        ld l,a
        ld h,0
        ld de,MENU_PORTS
        add hl,de
        ret

; mp_sector: the first sector of the cluster at (HL), data_start + (cluster -
; 2) x sectors per cluster. NZ for a cluster below 2 (no sector of the data
; region).
first_sector:
        push hl
        call cluster_at_hl_valid
        pop hl
        ret nz
        ld de,mp_sector
        call copy32
        ld hl,mp_sector
        call dec32
        ld hl,mp_sector
        call dec32
        ld a,(spc_shift)
        ld hl,mp_sector
        call shl32
        ld hl,data_start
        ld de,mp_sector
        call add32
        xor a
        ret

; ---------------------------------------------------------------------------
; Texts.

; The menu's header, "MSX2, VDP wait: no, sound: PSG", in LINE_BUF.
machine_header:
        call line_blank
        ld de,LINE_BUF
        ld a,(msx_version)
        ld hl,txt_msx
        or a
        jr z,mh_name
        ld hl,txt_msx2
        dec a
        jr z,mh_name
        ld hl,txt_msx2p
        dec a
        jr z,mh_name
        ld hl,txt_turbor
mh_name:
        call append
        ld hl,txt_wait
        call append
        ld a,(vdp_waits)
        ld hl,txt_wait_no
        or a
        jr z,mh_wait
        ld hl,txt_wait_yes
        dec a
        jr z,mh_wait
        ld hl,txt_wait_2
        dec a
        jr z,mh_wait
        ld hl,txt_wait_unknown
mh_wait:
        call append
        ld hl,txt_sound
        call append
        ld a,(has_pcm)
        or a
        ld hl,txt_psg
        jr z,mh_sound
        ld hl,txt_pcm_psg
mh_sound:
        jp append

; The NUL-terminated text at HL to DE on, DE past it.
append: ld a,(hl)
        or a
        ret z
        ld (de),a
        inc hl
        inc de
        jr append

; The device of place A of the menu to DE on (3 characters): PCM, PSG, the
; port in hex, or "?" when the file does not start as a kelvorpw image.
menu_device:
        push de
        call menu_port_at
        ld a,(hl)
        inc hl
        ld c,(hl)
        pop de
        ld hl,txt_unknown
        or a
        jr z,append
        ld a,c
        ld hl,txt_pcm
        cp PCM_DATA
        jr z,append
        ld hl,txt_psg
        cp PSG_WRITE
        jr z,append
        push de
        call hex_text
        pop de
        jr append

; LINE_BUF: the note under the menu for place A, where the video's samples
; go when no device here plays them; blank otherwise.
menu_note:
        push af
        call line_blank
        pop af
        call menu_port_at
        ld a,(hl)
        inc hl
        or a
        ret z                           ; no kelvorpw image: the choice will tell
        ld a,(hl)
        ld de,LINE_BUF
        cp PSG_WRITE
        ret z
        cp PCM_DATA
        jr nz,mn_port
        ld a,(has_pcm)
        or a
        ret nz
        ld hl,txt_no_pcm_note
        jp append
mn_port:
        push de
        call hex_text
        pop de
        push hl
        ld hl,txt_port_note1
        call append
        pop hl
        call append
        ld hl,txt_port_note2
        jp append

; ---------------------------------------------------------------------------
; The chosen video against the machine: one from a FAT card for the PCM,
; where there is none, asks first; a raw card plays as it always has. Runs
; after image_check, which left the video's first sector in SECTOR_BUF.
; Returns to play it (the bitmap screen set up again after the question);
; back goes to the menu again, its cursor kept.
video_fits:
        ld a,(fat_mode)
        or a
        ret z
        call pcm_find
        ld a,(has_pcm)
        or a
        ret nz
        ld a,(SECTOR_BUF + 3)
        cp PCM_DATA
        ret nz
        call msg_begin
        ld hl,(chosen)
        call puts_wrap
        ld hl,txt_needs_pcm
        call puts_wrap
        ld hl,23 * 40
        call vram_write_at
        ld hl,txt_anyway
        call puts
warn_shown:                             ; the question is on the screen
        call wait_10ms
vf_up:  call wait_10ms
        call any_key
        jr nz,vf_up                     ; every key up first
vf_key: call wait_10ms
        call read_keys
        bit 2,a
        jp nz,vdp_setup                 ; space or Return: it plays, on the bitmap screen
        bit 3,a
        jr z,vf_key
        ld a,1
        ld (menu_keep),a                ; Esc: the menu again where it was
        jp ROUTINES

txt_msx:        db "MSX", 0
txt_msx2:       db "MSX2", 0
txt_msx2p:      db "MSX2+", 0
txt_turbor:     db "turbo R", 0
txt_wait:       db ", VDP wait: ", 0
txt_wait_no:    db "no", 0
txt_wait_yes:   db "yes", 0
txt_wait_2:     db "2", 0
txt_wait_unknown: db "?", 0
txt_sound:      db ", sound: ", 0
txt_psg:        db "PSG", 0
txt_pcm_psg:    db "PCM, PSG", 0
txt_pcm:        db "PCM", 0
txt_unknown:    db "?", 0
txt_no_pcm_note: db "Needs the turbo R's PCM: no sound here", 0
txt_port_note1: db "Its samples go to port ", 0
txt_port_note2: db ": no sound", 0
txt_needs_pcm:  db " needs the turbo R's PCM; on this machine convert it with kelvorpw-video --machine msx2", 0
txt_anyway:     db "Space/Return: play it anyway  Esc: back", 0

msx_version:    db 0
has_pcm:        db 0
vdp_waits:      db 0
wait_count:     dw 0
menu_keep:      db 0                    ; 1: the menu comes back with its cursor
mp_place:       db 0
mp_failed:      db 0
mp_sector:      dw 0, 0
