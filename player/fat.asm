; kelvorpw player: the videos on a FAT card. Included at the end of
; routines.asm and copied to RAM with the routines; it runs there because the
; card window covers page 1, where the cartridge's ROM lies. Not timed.
;
; fat_choose runs in the start path once the card is ready. It reads sector
; 0: without the 55h AAh signature the card is a raw image and plays from
; START_SECTOR as it stands. A FAT16 or FAT32 boot sector there, or in the
; first FAT partition of a partition table, is mounted; the root folder's
; .IMG files are listed (long names where the folder has them), one plays at
; once, several make a menu (menu.asm). The chosen file must be contiguous;
; START_SECTOR becomes its first sector and fat_choose returns. Everything
; else ends in a message on the screen; a key then starts the player again.

        if $ > FAT_CODE
        .error the routines run into the FAT card's code: move FAT_CODE (layout.inc)
        endif
        org FAT_CODE

fat_choose:
        xor a
        ld (fat_mode),a
        ld (text_shown),a
        ld (menu_used),a
        ld a,0FFh                       ; the FAT sector buffer holds nothing yet
        ld (fat_cached + 3),a
        ; START_SECTOR as the cartridge gave it, kept for raw cards: a chosen
        ; video overwrites it.
        ld a,(raw_saved)
        or a
        jr nz,fc_restore
        inc a
        ld (raw_saved),a
        ld hl,START_SECTOR
        ld de,raw_start
        call copy32
        jr fc_read0
fc_restore:
        ld hl,raw_start
        ld de,START_SECTOR
        call copy32
fc_read0:
        ld hl,zero32
        ld de,part_start
        call copy32
        call read_part_sector
        ld hl,(SECTOR_BUF + 510)
        ld de,0AA55h
        or a
        sbc hl,de
        ret nz                          ; no signature: a raw card
        call other_fs                   ; exFAT or NTFS without a partition table
        call parse_bpb
        jp z,mount                      ; a FAT boot sector in sector 0
        ; A partition table: four entries from 1BEh, status 00h or 80h.
        ld ix,SECTOR_BUF + 1BEh
        ld b,4
        ld de,16
fc_status:
        ld a,(ix+0)
        and 7Fh
        jp nz,fc_no_table
        add ix,de
        djnz fc_status
        ld ix,SECTOR_BUF + 1BEh
        ld b,4
fc_part:
        ld a,(ix+4)
        call is_fat_type
        jr z,fc_found
        add ix,de
        djnz fc_part
        ; No FAT partition: the first one there is named.
        ld ix,SECTOR_BUF + 1BEh
        ld b,4
fc_first:
        ld a,(ix+4)
        or a
        jr nz,fc_other
        add ix,de
        djnz fc_first
        jp fc_no_table                  ; no partitions
; No partition table either: a boot sector (it begins with a jump) whose
; fields do not fit together, or neither.
fc_no_table:
        ld a,(SECTOR_BUF)
        cp 0EBh
        jp z,msg_nonsense
        cp 0E9h
        jp z,msg_nonsense
        jp msg_neither
fc_other:
        ld (part_type),a
        cp 07h                          ; exFAT and NTFS use this type
        jp nz,msg_ptype
        call part_from_entry
        call read_part_sector
        call other_fs
        jp msg_ptype
fc_found:
        ld (part_type),a
        call part_from_entry
        call read_part_sector
        call other_fs
        call parse_bpb
        jp nz,msg_nonsense
        ; falls into mount

; The file system's root folder: the videos listed, sorted, one chosen.
mount:
        call scan_root
        ld a,(count)
        or a
        jp z,msg_none
        call sort_records
        ld a,(count)
        dec a
        jr nz,mount_menu
        ld hl,(INDEX)                   ; exactly one video: it plays at once
        jr play_record
mount_menu:
        call menu                       ; HL: the chosen record

; HL: a record. Checks the file and points START_SECTOR at its first sector.
play_record:
        push hl
        pop ix
        ld (chosen),hl
        ld a,(ix+REC_SIZE)
        or (ix+REC_SIZE+1)
        or (ix+REC_SIZE+2)
        or (ix+REC_SIZE+3)
        jp z,msg_empty
        ld de,REC_CLUSTER
        add hl,de
        ld de,cur_clus
        call copy32
        call cluster_valid
        jp nz,msg_damaged
        ; Clusters the file fills: its size over the cluster size, rounded up.
        ld hl,(chosen)
        ld de,REC_SIZE
        add hl,de
        push hl
        ld de,nclus
        call copy32
        ld a,(spc_shift)
        add a,9
        ld (tmp_shift),a
        ld hl,nclus
        call shr32
        ld hl,nclus
        ld de,tmp_a
        call copy32
        ld a,(tmp_shift)
        ld hl,tmp_a
        call shl32
        pop hl                          ; the size
        ld de,tmp_a
        call cmp32
        jr z,pr_whole
        ld hl,nclus
        call inc32                      ; a part of a cluster more
pr_whole:
        ld hl,cur_clus                  ; its last cluster if it is in one piece:
        ld de,last_file                 ; first + clusters - 1
        call copy32
        ld hl,nclus
        ld de,last_file
        call add32
        ld hl,last_file
        call dec32
        ld a,(text_shown)
        or a
        jr z,pr_check
        ld hl,22 * 40                   ; under the menu: the check may take seconds
        call vram_write_at
        ld hl,txt_checking
        call puts
pr_check:
        call chain_check
        jp nz,msg_fragmented
        ld hl,last_file                 ; in one piece, but past the volume's end
        call cluster_at_hl_valid
        jp nz,msg_damaged
        ; First sector: data region + (cluster - 2) x sectors per cluster.
        ld hl,cur_clus
        ld de,START_SECTOR
        call copy32
        ld hl,START_SECTOR
        call dec32
        ld hl,START_SECTOR
        call dec32
        ld a,(spc_shift)
        ld hl,START_SECTOR
        call shl32
        ld hl,data_start
        ld de,START_SECTOR
        call add32
        ld a,1
        ld (fat_mode),a                 ; after playback a key brings the menu back
        ld a,(text_shown)
        or a
        call nz,vdp_setup               ; the bitmap screen again, cleared
        ret

; ---------------------------------------------------------------------------
; Reading the card.

; The sector at part_start into SECTOR_BUF; a failed read ends in a message.
read_part_sector:
        ld hl,part_start
        ld de,SECTOR_BUF
        call read_sector
        ret z
        jp msg_read_failed

; CMD17 for the sector at (HL) into the 512 bytes at DE. Z when they came.
; The start token is awaited for about 1 s (49152 polls of 73 T-states);
; a data error token or no token gives NZ.
read_sector:
        push de
        push hl
        ld de,failed_sector
        call copy32
        pop hl
        call load32                     ; DE:HL = sector
        ld a,(ocr_high)
        and 40h
        jr nz,rs_block
        ld d,e                          ; standard capacity: byte address, x 512
        ld e,h
        ld h,l
        ld l,0
        sla h
        rl e
        rl d
rs_block:
        ld a,d
        ld (cmd17 + 1),a
        ld a,e
        ld (cmd17 + 2),a
        ld a,h
        ld (cmd17 + 3),a
        ld a,l
        ld (cmd17 + 4),a
        ld hl,cmd17
        call sd_command
        pop de
        or a
        ret nz
        ld bc,0C000h
rs_token:
        ld a,(WINDOW)
        cp 0FEh
        jr z,rs_data
        inc a
        ret nz                          ; not filler: a data error token
        dec bc
        ld a,b
        or c
        jr nz,rs_token
        inc a                           ; no token: NZ
        ret
rs_data:
        ld hl,WINDOW
        ld bc,512
        ldir
        ld a,(WINDOW)                   ; CRC
        ld a,(WINDOW)
        xor a
        ret

cmd17:  db 51h, 0, 0, 0, 0, 01h

; ---------------------------------------------------------------------------
; The boot sector.

; Z when A is a FAT partition type: 01h (FAT12), 04h, 06h, 0Eh (FAT16), 0Bh,
; 0Ch (FAT32).
is_fat_type:
        push hl
        push bc
        ld hl,fat_types
        ld bc,6
        cpir
        pop bc
        pop hl
        ret
fat_types:
        db 01h, 04h, 06h, 0Bh, 0Ch, 0Eh

; part_start from the partition entry at IX.
part_from_entry:
        push ix
        pop hl
        ld de,8
        add hl,de
        ld de,part_start
        jp copy32

; exFAT and NTFS name themselves at offset 3 of their boot sector.
other_fs:
        ld hl,SECTOR_BUF + 3
        ld de,id_exfat
        call cmp8
        jp z,msg_exfat
        ld hl,SECTOR_BUF + 3
        ld de,id_ntfs
        call cmp8
        jp z,msg_ntfs
        ret
id_exfat: db "EXFAT   "
id_ntfs:  db "NTFS    "

; 8 bytes at HL and DE: Z when equal.
cmp8:
        ld b,8
c8_loop:
        ld a,(de)
        cp (hl)
        ret nz
        inc hl
        inc de
        djnz c8_loop
        ret

; The BIOS parameter block of the boot sector in SECTOR_BUF (partition at
; part_start). Z when it makes sense as FAT12, FAT16 or FAT32: spc_shift,
; fat_start, data_start, last_clus and root_start / root_count (FAT12, FAT16)
; or root_clus (FAT32) are set. A volume is FAT32 when its 16-bit FAT size is
; 0, as Linux and the FAT32 boot code take it; on every type the clusters are
; counted from the sizes (the sectors after the FATs and the root folder,
; over the sectors per cluster), and the boot sector contradicts itself when
; its FATs cannot hold an entry for every cluster, or are more than twice
; the size they need (a changed cluster size), or when a FAT16 layout has a
; FAT32's count.
parse_bpb:
        ld ix,SECTOR_BUF
        ld a,(ix+0)
        cp 0EBh                         ; a jump to the boot code
        jr z,pb_jump
        cp 0E9h
        ret nz
pb_jump:
        ld a,(ix+0Bh)                   ; 512 bytes a sector
        or a
        ret nz
        ld a,(ix+0Ch)
        cp 2
        ret nz
        ld a,(ix+0Dh)                   ; sectors per cluster: a power of two
        or a
        jp z,pb_bad
        ld c,0
pb_spc: srl a
        jr c,pb_spc1
        inc c
        jr pb_spc
pb_spc1:
        or a
        jp nz,pb_bad
        ld a,c
        ld (spc_shift),a
        ld a,(ix+0Eh)                   ; reserved sectors
        or (ix+0Fh)
        jp z,pb_bad
        ld a,(ix+10h)                   ; one or two FATs
        or a
        jp z,pb_bad
        cp 3
        jp nc,pb_bad
        ld (nfats),a
        ld hl,part_start
        ld de,fat_start
        call copy32
        ld e,(ix+0Eh)
        ld d,(ix+0Fh)
        ld hl,fat_start
        call add16
        ld a,(ix+16h)
        or (ix+17h)
        jp z,pb_fat32
        ; FAT12 or FAT16: a root folder of whole sectors after the FATs.
        ld l,(ix+11h)
        ld h,(ix+12h)
        ld a,h
        or l
        jp z,pb_bad
        ld de,15
        add hl,de
        ld b,4
pb_root:
        srl h
        rr l
        djnz pb_root
        ld (root_count),hl
        ld e,(ix+16h)
        ld d,(ix+17h)
        ld hl,fat_sectors
        call set16
        ld hl,fat_start
        ld de,root_start
        call copy32
        ld hl,root_start
        call add_fats
        ld hl,root_start
        ld de,data_start
        call copy32
        ld de,(root_count)
        ld hl,data_start
        call add16
        xor a                           ; not FAT32
        jr pb_count
pb_fat32:
        ld a,(ix+11h)                   ; no fixed root folder
        or (ix+12h)
        jp nz,pb_bad
        ld hl,SECTOR_BUF + 24h          ; sectors per FAT
        ld de,fat_sectors
        call copy32
        ld hl,fat_sectors
        call is_zero32
        jp z,pb_bad
        ld hl,fat_start
        ld de,data_start
        call copy32
        ld hl,data_start
        call add_fats
        ld hl,SECTOR_BUF + 2Ch          ; the root folder's first cluster
        ld de,root_clus
        call copy32
        ld a,1
pb_count:
        ld (fat32),a
        ; Clusters: (total sectors - sectors before the data) >> spc_shift.
        ld e,(ix+13h)
        ld d,(ix+14h)
        ld hl,tmp_a
        call set16
        ld a,d
        or e
        jr nz,pb_total
        ld hl,SECTOR_BUF + 20h
        ld de,tmp_a
        call copy32
pb_total:
        ld hl,part_start                ; tmp_c = data_start - part_start
        ld de,tmp_b
        call copy32
        ld hl,data_start
        ld de,tmp_c
        call copy32
        ld hl,tmp_b
        ld de,tmp_c
        call sub32
        ld hl,tmp_c
        ld de,tmp_a
        call sub32
        jp c,pb_bad                     ; the data region would begin past the end
        ld a,(spc_shift)
        ld hl,tmp_a
        call shr32
        ld hl,tmp_a
        call is_zero32
        jp z,pb_bad                     ; not one cluster
        ld a,(fat32)
        or a
        jr z,pb_count16
        ld a,(tmp_a + 3)
        cp 0Fh
        jp nc,pb_bad                    ; past any FAT32 card: the cluster numbers' end
        xor a
        jr pb_type
pb_count16:
        ld hl,(tmp_a + 2)
        ld a,h
        or l
        jp nz,pb_bad                    ; more clusters than FAT16 has
        ld hl,(tmp_a)
        ld de,65525
        or a
        sbc hl,de
        jp nc,pb_bad
        ld hl,(tmp_a)                   ; below 4085 clusters: FAT12
        ld de,4085
        or a
        sbc hl,de
        ld a,0
        adc a,a
pb_type:
        ld (fat12),a
        ld hl,tmp_a                     ; the clusters are 2 to count + 1
        ld de,last_clus
        call copy32
        ld hl,last_clus
        call inc32
        ; The FAT's sectors for count + 2 entries of 4, 2 or 1.5 bytes,
        ; rounded up, into tmp_b.
        ld hl,last_clus
        ld de,tmp_b
        call copy32
        ld hl,tmp_b
        call inc32
        ld a,(fat12)
        or a
        jr z,pb_entry
        ld hl,tmp_b                     ; FAT12: n + n / 2, rounded up
        ld de,tmp_c
        call copy32
        ld hl,tmp_c
        call inc32
        ld a,1
        ld hl,tmp_c
        call shr32
        ld hl,tmp_c
        ld de,tmp_b
        call add32
        jr pb_bytes
pb_entry:
        ld a,(fat32)                    ; x 4 or x 2
        inc a
        ld hl,tmp_b
        call shl32
pb_bytes:
        ld de,511
        ld hl,tmp_b
        call add16
        ld a,9
        ld hl,tmp_b
        call shr32                      ; tmp_b: the sectors needed
        ld hl,fat_sectors               ; no fewer than needed
        ld de,tmp_c
        call copy32
        ld hl,tmp_b
        ld de,tmp_c
        call sub32
        jp c,pb_bad
        ld a,1                          ; no more than twice that and one
        ld hl,tmp_b
        call shl32
        ld hl,tmp_b
        call inc32
        ld hl,fat_sectors
        ld de,tmp_b
        call sub32
        jp c,pb_bad
        ld a,(fat32)
        or a
        ret z                           ; Z
        ld hl,root_clus
        jp cluster_at_hl_valid
pb_bad: or 1                            ; NZ
        ret

; (HL) += nfats x fat_sectors.
add_fats:
        ld a,(nfats)
        ld b,a
af_loop:
        push bc
        push hl
        ex de,hl
        ld hl,fat_sectors
        call add32
        pop hl
        pop bc
        djnz af_loop
        ret

; Z when cur_clus is a cluster number a file can start at: 2 to last_clus.
cluster_valid:
        ld hl,cur_clus
; Z when (HL) is a cluster of the volume, 2 to last_clus (HL kept).
cluster_at_hl_valid:
        push hl
        inc hl
        ld a,(hl)
        inc hl
        or (hl)
        inc hl
        or (hl)
        pop hl
        jr nz,cv_last
        ld a,(hl)
        cp 2
        jr c,cv_bad
cv_last:
        push hl
        ld de,last_clus                 ; last_clus - (HL) must not go below 0
        ld b,4
        or a
cv_sub: ld a,(de)
        sbc a,(hl)
        inc hl
        inc de
        djnz cv_sub
        pop hl
        jr c,cv_bad
        xor a
        ret
cv_bad: or 1
        ret

; ---------------------------------------------------------------------------
; The FAT.

; HL: a cluster number. Reads the FAT sector that holds its entry (unless
; FAT_BUF holds it) and returns HL at the entry in FAT_BUF.
fat_locate:
        push hl
        ld de,tmp_f
        call copy32
        ld a,(fat32)
        or a
        ld a,7                          ; 128 entries a sector in FAT32
        jr nz,fl_shift
        ld a,8                          ; 256 in FAT16
fl_shift:
        ld hl,tmp_f
        call shr32
        ld hl,fat_start
        ld de,tmp_f
        call add32
        ld hl,tmp_f
        ld de,fat_cached
        call cmp32
        jr z,fl_have
        ld hl,tmp_f
        ld de,fat_cached
        call copy32
        call read_fat_sector
fl_have:
        pop hl
        ld l,(hl)                       ; the cluster's low byte
        ld h,0
        ld a,(fat32)
        or a
        jr z,fl_16
        res 7,l
        add hl,hl
fl_16:  add hl,hl
        ld de,FAT_BUF
        add hl,de
        ret

read_fat_sector:
        ld hl,fat_cached
        ld de,FAT_BUF
        call read_sector
        ret z
        jp msg_read_failed

; Follows cur_clus's chain for nclus clusters (at least 1): Z when every
; cluster is followed by the next one. The FAT's entries are walked in place:
; DE points at the entry, BC holds the next cluster's low word (exp_hi its
; high word), cnt_lo / cnt_hi the links still to check; about 290 T-states a
; link (FAT32), with a sector of the FAT read every 128 (256) links.
chain_check:
        ld a,(fat12)
        or a
        jp nz,chain_check12
        ld hl,nclus
        call dec32                      ; links: one fewer than clusters
        ld hl,(nclus)
        ld (cnt_lo),hl
        ld hl,(nclus + 2)
        ld (cnt_hi),hl
        ld hl,cur_clus
        call fat_locate
        ex de,hl                        ; DE: the first cluster's entry
        ld hl,(cur_clus + 2)
        ld bc,(cur_clus)
        inc bc                          ; the cluster that must come next
        ld a,b
        or c
        jr nz,cc_hi
        inc hl
cc_hi:  ld (exp_hi),hl
cc_loop:
        ld hl,(cnt_lo)
        ld a,h
        or l
        jr z,cc_lo0
        dec hl
        ld (cnt_lo),hl
cc_link:
        ld a,(de)
        cp c
        ret nz
        inc de
        ld a,(de)
        cp b
        ret nz
        inc de
        ld a,(fat32)
        or a
        jr z,cc_16
        ld hl,(exp_hi)
        ld a,(de)
        cp l
        ret nz
        inc de
        ld a,(de)
        and 0Fh                         ; the top 4 bits are not part of the entry
        cp h
        ret nz
        inc de
        jr cc_next
cc_16:  ld hl,(exp_hi)                  ; a FAT16 link never goes past 65535
        ld a,h
        or l
        ret nz
cc_next:
        inc bc
        ld a,b
        or c
        jr nz,cc_pos
        ld hl,(exp_hi)
        inc hl
        ld (exp_hi),hl
cc_pos: ld a,d
        cp high (FAT_BUF + 512)
        jr nz,cc_loop
        push bc                         ; on into the next sector of the FAT
        ld hl,fat_cached
        call inc32
        call read_fat_sector
        pop bc
        ld de,FAT_BUF
        jr cc_loop
cc_lo0: ld hl,(cnt_hi)
        ld a,h
        or l
        ret z                           ; every link checked
        dec hl
        ld (cnt_hi),hl
        ld hl,0FFFFh
        ld (cnt_lo),hl
        jr cc_link

; FAT12: the chain of cur_clus (below 4085) for nclus clusters (below 4085
; too); Z when every cluster is followed by the next one.
chain_check12:
        ld hl,(cur_clus)
c12_loop:
        push hl
        ld hl,nclus
        call dec32
        ld hl,nclus
        call is_zero32
        pop hl
        ret z
        call fat12_entry
        inc hl
        ld a,e
        cp l
        ret nz
        ld a,d
        cp h
        ret nz
        jr c12_loop

; DE: the FAT12 entry of cluster HL (HL kept). The entry's 12 bits lie at
; byte HL + HL / 2 of the FAT, the low ones first; an entry may span two
; sectors.
fat12_entry:
        push hl
        ld d,h
        ld e,l
        srl d
        rr e
        add hl,de                       ; the byte offset
        push hl
        ld a,h
        srl a                           ; the FAT's sector
        call fat12_load
        pop hl
        ld a,h
        and 1
        ld h,a
        ld de,FAT_BUF
        add hl,de
        ld e,(hl)
        inc hl
        ld a,h
        cp high (FAT_BUF + 512)
        jr nz,f12_high
        push de
        ld hl,fat_cached                ; the high byte in the next sector
        call inc32
        call read_fat_sector
        pop de
        ld hl,FAT_BUF
f12_high:
        ld d,(hl)
        pop hl
        bit 0,l
        jr z,f12_even
        ld b,4                          ; odd cluster: the high 12 bits
f12_shift:
        srl d
        rr e
        djnz f12_shift
        ret
f12_even:
        ld a,d
        and 0Fh
        ld d,a
        ret

; FAT_BUF: sector A of the FAT (read unless it is there).
fat12_load:
        ld e,a
        ld d,0
        ld hl,tmp_f
        call set16
        ld hl,fat_start
        ld de,tmp_f
        call add32
        ld hl,tmp_f
        ld de,fat_cached
        call cmp32
        ret z
        ld hl,tmp_f
        ld de,fat_cached
        call copy32
        jp read_fat_sector

; ---------------------------------------------------------------------------
; The root folder.

; Lists the .IMG files of the root folder and of the folders in it (one level;
; at most MAX_FOLDERS of them) as records, at most MAX_VIDEOS. A file in a
; folder is named "FOLDER/NAME". Hidden and system entries and names that
; begin with a dot (".", "..", macOS's "._" files) are left out.
scan_root:
        ld hl,0
        ld (dir_reads),hl
        xor a
        ld (count),a
        ld (folders),a
        ld (depth),a
        ld a,(fat32)
        ld (chained),a                  ; FAT32's root folder is a cluster chain
        or a
        jr z,sr_16
        ld hl,root_clus
        ld de,dir_clus
        call copy32
        call dir_cluster_start
        jr sr_root
sr_16:  ld hl,root_start
        ld de,dir_sector
        call copy32
        ld hl,(root_count)
        ld (dir_left),hl
sr_root:
        call scan_folder
        ld a,1
        ld (depth),a
        ld (chained),a
        ld hl,FOLDERS
sr_folder:
        ld a,(folders)
        or a
        ret z
        dec a
        ld (folders),a
        ld (prefix),hl
        push hl
        ld de,NAME_MAX + 1
        add hl,de
        ld de,dir_clus                  ; the folder's first cluster
        call copy32
        ld hl,dir_clus
        call cluster_at_hl_valid
        jr nz,sr_next
        call dir_cluster_start
        call scan_folder
sr_next:
        pop hl
        ld de,FOLDER_BYTES
        add hl,de
        jr sr_folder

; The entries of the folder that dir_sector and dir_left (and, when chained,
; dir_clus) start, up to its end or 4096 sectors, the most a folder holds (a
; broken chain ends too). A chain that comes back to a cluster it passed is a
; damaged folder, found by Brent's method: every cluster is compared with
; loop_saved, which moves on to the cluster reached after 1, 2, 4, 8 ...
; steps; a loop of any length is found within a few times its length.
scan_folder:
        xor a
        ld (lfn_ok),a
        ld hl,4096
        ld (dir_budget),hl
        ld hl,dir_clus
        ld de,loop_saved
        call copy32
        ld hl,1
        ld (loop_power),hl
        dec hl
        ld (loop_steps),hl
sf_loop:
        ld hl,(dir_budget)
        ld a,h
        or l
        ret z
        dec hl
        ld (dir_budget),hl
        ld hl,(dir_left)
        ld a,h
        or l
        jr nz,sf_read
        ld a,(chained)
        or a
        ret z                           ; the FAT16 root folder's end
        call next_dir_cluster
        ret nz                          ; the chain's end
        call loop_check
        call dir_cluster_start
sf_read:
        ld hl,(dir_left)
        dec hl
        ld (dir_left),hl
        ld hl,dir_sector
        ld de,SECTOR_BUF
        call read_sector
        jp nz,msg_read_failed
        ld hl,(dir_reads)               ; a long read shows a line
        inc hl
        ld (dir_reads),hl
        ld a,l
        cp READING_AFTER
        jr nz,sf_entries
        ld a,h
        or a
        call z,show_reading
sf_entries:
        ld hl,dir_sector
        call inc32
        ld ix,SECTOR_BUF
        ld b,16
sf_entry:
        push bc
        call dir_entry
        pop bc
        ret c                           ; the folder's end
        ld de,32
        add ix,de
        djnz sf_entry
        jr sf_loop

READING_AFTER   equ 16              ; folder sectors read before "Reading the card..." shows

; The text screen with a line that says the card is being read, unless the
; text screen is up already.
show_reading:
        ld a,(text_shown)
        or a
        ret nz
        call text_screen
        ld hl,MSG_ROW * 40
        call vram_write_at
        ld hl,txt_reading
        call puts
reading_shown:                          ; the line is on the screen
        ret

; dir_clus has come after loop_steps + 1 more steps since loop_saved: a loop
; ends in a message.
loop_check:
        ld hl,dir_clus
        ld de,loop_saved
        call cmp32
        jp z,msg_loop
        ld hl,(loop_steps)
        inc hl
        ld (loop_steps),hl
        ld de,(loop_power)
        or a
        sbc hl,de
        ret nz
        ld (loop_steps),hl              ; 0
        ex de,hl
        add hl,hl
        ld (loop_power),hl
        ld hl,dir_clus
        ld de,loop_saved
        jp copy32

; dir_clus becomes the next cluster of its chain; Z when that is a cluster,
; NZ at the chain's end (or a broken entry).
next_dir_cluster:
        ld a,(fat12)
        or a
        jr z,nd_16or32
        ld hl,(dir_clus)
        call fat12_entry
        ex de,hl
        ld de,0FF7h
        or a
        sbc hl,de
        add hl,de
        jr nc,nd_end                    ; bad cluster, chain end
        ex de,hl
        ld hl,dir_clus
        call set16
        jr nd_check
nd_16or32:
        ld hl,dir_clus
        call fat_locate
        ld a,(fat32)
        or a
        jr z,nd_16
        ld de,dir_clus
        ld bc,4
        ldir
        ld a,(dir_clus + 3)
        and 0Fh
        ld (dir_clus + 3),a
        jr nd_check
nd_16:  ld e,(hl)
        inc hl
        ld d,(hl)
        ld hl,dir_clus
        call set16
        ld a,d                          ; FFF7h on: bad cluster, chain end
        and e
        inc a
        jr z,nd_end
        ld a,d
        inc a
        jr nz,nd_check
        ld a,e
        cp 0F7h
        jr nc,nd_end
nd_check:
        ld hl,dir_clus
        jp cluster_at_hl_valid
nd_end: or 1
        ret

; dir_sector and dir_left for the cluster dir_clus.
dir_cluster_start:
        ld hl,dir_clus
        ld de,dir_sector
        call copy32
        ld hl,dir_sector
        call dec32
        ld hl,dir_sector
        call dec32
        ld a,(spc_shift)
        ld hl,dir_sector
        call shl32
        ld hl,data_start
        ld de,dir_sector
        call add32
        ld a,(spc_shift)
        ld b,a
        ld hl,1
        inc b
        jr dcs_next
dcs_loop:
        add hl,hl
dcs_next:
        djnz dcs_loop
        ld (dir_left),hl
        ret

; The 32-byte folder entry at IX. Carry set at the folder's end.
dir_entry:
        ld a,(ix+0)
        or a
        scf
        ret z                           ; no entries after this one
        cp 0E5h
        jp z,de_skip                    ; deleted
        ld a,(ix+0Bh)
        and 3Fh
        cp 0Fh
        jp z,lfn_entry
        ld a,(ix+0Bh)
        and 0Eh
        jp nz,de_skip                   ; hidden, system, the volume's label
        call entry_name                 ; HL: the whole name
        ld a,(hl)
        cp '.'
        jp z,de_skip                    ; ".", "..", "._NAME"
        bit 4,(ix+0Bh)
        jp nz,de_folder
        push hl
        call ends_in_img
        pop hl
        jp nz,de_skip
        ld a,(count)
        cp MAX_VIDEOS
        jp nc,de_skip
        push hl
        call record_addr
        ex de,hl                        ; DE: the record
        ld b,NAME_MAX
        ld a,(depth)
        or a
        jr z,de_own
        ld hl,(prefix)                  ; in a folder: "FOLDER/" first
de_prefix:
        ld a,(hl)
        or a
        jr z,de_slash
        ld (de),a
        inc hl
        inc de
        djnz de_prefix
        jr de_full
de_slash:
        ld a,'/'
        ld (de),a
        inc de
        dec b
        jr z,de_full
de_own: pop hl
        push hl
de_name:
        ld a,(hl)
        ld (de),a
        or a
        jr z,de_named
        inc hl
        inc de
        djnz de_name
de_full:
        xor a
        ld (de),a
de_named:
        pop hl
        ld a,(count)                    ; the record again, for its numbers
        call record_addr
        ld de,REC_CLUSTER
        add hl,de
        ld a,(ix+1Ah)                   ; first cluster, low word
        ld (hl),a
        inc hl
        ld a,(ix+1Bh)
        ld (hl),a
        inc hl
        xor a
        ld (hl),a
        inc hl
        ld (hl),a
        ld a,(fat32)
        or a
        jr z,de_size
        ld a,(ix+15h)                   ; FAT32: the high word
        ld (hl),a
        dec hl
        ld a,(ix+14h)
        ld (hl),a
        inc hl
de_size:
        inc hl
        ld a,(ix+1Ch)
        ld (hl),a
        inc hl
        ld a,(ix+1Dh)
        ld (hl),a
        inc hl
        ld a,(ix+1Eh)
        ld (hl),a
        inc hl
        ld a,(ix+1Fh)
        ld (hl),a
        ld hl,count
        inc (hl)
de_skip:
        xor a                           ; carry clear
        ld (lfn_ok),a
        ret
; A folder in the root folder: its name and first cluster, for later.
de_folder:
        ld a,(depth)
        or a
        jr nz,de_skip                   ; one level only
        ld a,(folders)
        cp MAX_FOLDERS
        jr nc,de_skip
        push hl
        ld l,a
        ld h,0
        ld d,h
        ld e,l
        add hl,hl
        add hl,de
        add hl,hl
        add hl,hl
        add hl,hl
        add hl,hl                       ; x 48
        ld de,FOLDERS
        add hl,de
        ex de,hl
        pop hl
        ld bc,NAME_MAX
        ldir                            ; the name, NUL-terminated or cut
        xor a
        ld (de),a
        inc de
        ld a,(ix+1Ah)                   ; the first cluster
        ld (de),a
        inc de
        ld a,(ix+1Bh)
        ld (de),a
        inc de
        xor a
        ld (de),a
        inc de
        ld (de),a
        ld a,(fat32)
        or a
        jr z,df_done
        ld a,(ix+15h)
        ld (de),a
        dec de
        ld a,(ix+14h)
        ld (de),a
df_done:
        ld hl,folders
        inc (hl)
        jr de_skip

; HL: record A, at RECORDS + A x 48.
record_addr:
        ld l,a
        ld h,0
        add hl,hl
        add hl,hl
        add hl,hl
        add hl,hl
        ld d,h
        ld e,l
        add hl,hl
        add hl,de
        ld de,RECORDS
        add hl,de
        ret

; A long-name entry: its 13 characters go to their place in LFN_BUF. The
; parts come last first; each must carry the same checksum and the next lower
; number, or the name is dropped.
lfn_entry:
        ld a,(ix+0)
        bit 6,a
        jr z,le_more
        and 1Fh                         ; the last part: a new name
        jp z,le_bad
        cp 21
        jp nc,le_bad
        ld (lfn_seq),a
        ld a,(ix+0Dh)
        ld (lfn_sum),a
        ld hl,LFN_BUF
        ld (hl),0
        ld de,LFN_BUF + 1
        ld bc,LFN_SIZE - 1
        ldir
        ld a,1
        ld (lfn_ok),a
        jr le_store
le_more:
        ld a,(lfn_ok)
        or a
        ret z
        ld a,(ix+0Dh)
        ld hl,lfn_sum
        cp (hl)
        jr nz,le_bad
        ld a,(ix+0)
        and 1Fh
        inc a
        ld hl,lfn_seq
        cp (hl)
        jr nz,le_bad
        dec a
        ld (hl),a
le_store:
        ld a,(lfn_seq)
        dec a
        ld l,a
        ld h,0
        ld d,h
        ld e,l
        add hl,hl
        add hl,de                       ; x 3
        add hl,hl
        add hl,hl                       ; x 12
        add hl,de                       ; x 13
        ld de,LFN_BUF
        add hl,de
        ex de,hl                        ; DE: where the part's characters go
        ld hl,lfn_offsets
        ld b,13
le_char:
        push bc
        push hl
        ld c,(hl)
        ld b,0
        push ix
        pop hl
        add hl,bc
        ld a,(hl)                       ; UTF-16: low byte
        inc hl
        ld c,(hl)                       ; high byte
        ld b,a
        and c
        inc a
        jr z,le_end                     ; FFFFh: padding after the name
        ld a,c
        or a
        ld a,b
        jr nz,le_other
        or a
        jr z,le_put                     ; 0000h ends the name
        cp 20h
        jr c,le_other                   ; control characters
        cp 7Fh
        jr c,le_put                     ; ASCII
le_other:
        ld a,'?'                        ; beyond ASCII
        jr le_put
le_end: xor a
le_put: ld (de),a
        inc de
        pop hl
        inc hl
        pop bc
        djnz le_char
        or a                            ; carry clear
        ret
le_bad: xor a
        ld (lfn_ok),a
        ret

lfn_offsets:
        db 1, 3, 5, 7, 9, 0Eh, 10h, 12h, 14h, 16h, 18h, 1Ch, 1Eh

; HL: the name of the file entry at IX, NUL-terminated: the long name when
; one came complete before it with the entry's checksum, else the 8.3 name
; (lower case where Windows' flags in byte 0Ch say so).
entry_name:
        ld a,(lfn_ok)
        or a
        jr z,en_short
        ld a,(lfn_seq)
        cp 1
        jr nz,en_short
        push ix
        pop hl
        ld b,11
        xor a
en_sum: rrca
        add a,(hl)
        inc hl
        djnz en_sum
        ld hl,lfn_sum
        cp (hl)
        jr nz,en_short
        ld hl,LFN_BUF
        ret
en_short:
        ld de,SHORT_BUF
        push ix
        pop hl
        ld b,8
        ld c,08h
        call en_part
        ld a,(ix+8)
        cp ' '
        jr z,en_done
        ld a,'.'
        ld (de),a
        inc de
        push ix
        pop hl
        ld bc,8
        add hl,bc
        ld b,3
        ld c,10h
        call en_part
en_done:
        xor a
        ld (de),a
        ld hl,SHORT_BUF
        ret
; B characters from HL to DE without the spaces; lower case when byte 0Ch
; has the bit C. Bytes beyond ASCII (a code page's letters, or 05h for a
; first E5h) and control characters show as '?'.
en_part:
        ld a,(hl)
        inc hl
        cp ' '
        jr z,ep_next
        jr c,ep_other
        cp 7Fh
        jr c,ep_ascii
ep_other:
        ld a,'?'
        jr ep_put
ep_ascii:
        push af
        ld a,(ix+0Ch)
        and c
        jr z,ep_keep
        pop af
        call to_lower
        jr ep_put
ep_keep:
        pop af
ep_put: ld (de),a
        inc de
ep_next:
        djnz en_part
        ret

; Z when the NUL-terminated name at HL ends in ".img" (any case).
ends_in_img:
        ld bc,0
ei_len: ld a,(hl)
        or a
        jr z,ei_end
        inc hl
        inc bc
        jr ei_len
ei_end: ld a,b
        or a
        jr nz,ei_long
        ld a,c
        cp 4
        jr c,ei_no
ei_long:
        dec hl
        ld a,(hl)
        call to_lower
        cp 'g'
        ret nz
        dec hl
        ld a,(hl)
        call to_lower
        cp 'm'
        ret nz
        dec hl
        ld a,(hl)
        call to_lower
        cp 'i'
        ret nz
        dec hl
        ld a,(hl)
        cp '.'
        ret
ei_no:  or 1
        ret

to_lower:
        cp 'A'
        ret c
        cp 'Z' + 1
        ret nc
        add a,20h
        ret

; INDEX: the records in alphabetical order, not case-sensitive.
sort_records:
        ld a,(count)
        ld b,a
        ld hl,RECORDS
        ld de,INDEX
so_index:
        ld a,l
        ld (de),a
        inc de
        ld a,h
        ld (de),a
        inc de
        push bc
        ld bc,REC_BYTES
        add hl,bc
        pop bc
        djnz so_index
so_pass:
        ld a,(count)
        dec a
        ret z
        ld b,a
        ld hl,INDEX
        xor a
        ld (swapped),a
so_pair:
        push bc
        push hl
        ld e,(hl)
        inc hl
        ld d,(hl)
        inc hl
        ld a,(hl)
        inc hl
        ld h,(hl)
        ld l,a                          ; DE: this name, HL: the next
        call name_cmp
        pop hl
        jr nc,so_next
        ld e,(hl)                       ; the next one sorts first: swap
        inc hl
        ld d,(hl)
        inc hl
        ld c,(hl)
        inc hl
        ld b,(hl)
        ld (hl),d
        dec hl
        ld (hl),e
        dec hl
        ld (hl),b
        dec hl
        ld (hl),c
        ld a,1
        ld (swapped),a
so_next:
        inc hl
        inc hl
        pop bc
        djnz so_pair
        ld a,(swapped)
        or a
        jr nz,so_pass
        ret

; Carry when the name at HL sorts before the name at DE.
name_cmp:
        ld a,(de)
        call to_lower
        ld c,a
        ld a,(hl)
        call to_lower
        cp c
        ret nz
        or a
        ret z                           ; equal
        inc hl
        inc de
        jr name_cmp

; ---------------------------------------------------------------------------
; 32-bit numbers in memory, little-endian.

copy32:                                 ; (DE) = (HL)
        ld bc,4
        ldir
        ret
add32:                                  ; (DE) += (HL)
        ld b,4
        or a
a32_l:  ld a,(de)
        adc a,(hl)
        ld (de),a
        inc hl
        inc de
        djnz a32_l
        ret
sub32:                                  ; (DE) -= (HL); carry: it went below 0
        ld b,4
        or a
s32_l:  ld a,(de)
        sbc a,(hl)
        ld (de),a
        inc hl
        inc de
        djnz s32_l
        ret
set16:                                  ; (HL) = DE
        ld (hl),e
        inc hl
        ld (hl),d
        inc hl
        ld (hl),0
        inc hl
        ld (hl),0
        ret
add16:                                  ; (HL) += DE
        push hl
        ld hl,tmp_d
        call set16
        pop de
        ld hl,tmp_d
        jr add32
shl32:                                  ; (HL) <<= A
        or a
        ret z
        ld b,a
shl_l:  sla (hl)
        inc hl
        rl (hl)
        inc hl
        rl (hl)
        inc hl
        rl (hl)
        dec hl
        dec hl
        dec hl
        djnz shl_l
        ret
shr32:                                  ; (HL) >>= A
        or a
        ret z
        ld b,a
        inc hl
        inc hl
        inc hl
shr_l:  srl (hl)
        dec hl
        rr (hl)
        dec hl
        rr (hl)
        dec hl
        rr (hl)
        inc hl
        inc hl
        inc hl
        djnz shr_l
        ret
inc32:
        inc (hl)
        ret nz
        inc hl
        inc (hl)
        ret nz
        inc hl
        inc (hl)
        ret nz
        inc hl
        inc (hl)
        ret
dec32:
        ld b,4
d32_l:  ld a,(hl)
        sub 1
        ld (hl),a
        ret nc
        inc hl
        djnz d32_l
        ret
is_zero32:                              ; Z when (HL) is 0
        ld a,(hl)
        inc hl
        or (hl)
        inc hl
        or (hl)
        inc hl
        or (hl)
        ret
cmp32:                                  ; Z when (HL) = (DE)
        ld b,4
c32_l:  ld a,(de)
        cp (hl)
        ret nz
        inc hl
        inc de
        djnz c32_l
        ret
load32:                                 ; DE:HL = (HL)
        ld e,(hl)
        inc hl
        ld d,(hl)
        inc hl
        ld a,(hl)
        inc hl
        ld h,(hl)
        ld l,a
        ex de,hl
        ret
div32_10:                               ; (HL) /= 10, A = the remainder
        ld b,32
        xor a
dv_l:   sla (hl)
        inc hl
        rl (hl)
        inc hl
        rl (hl)
        inc hl
        rl (hl)
        dec hl
        dec hl
        dec hl
        rla
        cp 10
        jr c,dv_n
        sub 10
        inc (hl)
dv_n:   djnz dv_l
        ret

; ---------------------------------------------------------------------------
; Variables. fat_choose sets every one it relies on, but raw_saved, which is
; 0 only at power-on.

zero32:       dw 0, 0
raw_saved:    db 0
raw_start:    dw 0, 0
fat_mode:     db 0                      ; 1: the playing video came from a FAT card
text_shown:   db 0                      ; 1: the text screen replaced the bitmap
part_type:    db 0
part_start:   dw 0, 0
fat_start:    dw 0, 0
data_start:   dw 0, 0
root_start:   dw 0, 0
root_count:   dw 0
root_clus:    dw 0, 0
spc_shift:    db 0
nfats:        db 0
fat32:        db 0
fat12:        db 0                      ; 1: FAT12 (fat32 is 0 then)
fat_sectors:  dw 0, 0                   ; sectors of one FAT
last_clus:    dw 0, 0                   ; the volume's last cluster: count + 1
fat_cached:   dw 0, 0
failed_sector: dw 0, 0
dir_clus:     dw 0, 0
dir_sector:   dw 0, 0
dir_left:     dw 0
dir_budget:   dw 0
dir_reads:    dw 0                      ; folder sectors read
loop_saved:   dw 0, 0                   ; the cluster the chain is compared with
loop_power:   dw 0
loop_steps:   dw 0
chained:      db 0                      ; 1: the folder is a cluster chain
depth:        db 0                      ; 0: the root folder, 1: a folder in it
folders:      db 0
prefix:       dw 0                      ; the folder's name while it is read
lfn_ok:       db 0
lfn_seq:      db 0
lfn_sum:      db 0
count:        db 0
swapped:      db 0
chosen:       dw 0
cur_clus:     dw 0, 0
last_file:    dw 0, 0                   ; the chosen file's last cluster
nclus:        dw 0, 0
exp_hi:       dw 0
cnt_lo:       dw 0
cnt_hi:       dw 0
tmp_shift:    db 0
tmp_a:        dw 0, 0
tmp_b:        dw 0, 0
tmp_c:        dw 0, 0
tmp_d:        dw 0, 0
tmp_f:        dw 0, 0
