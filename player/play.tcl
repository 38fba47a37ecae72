# openMSX script for scripts/play-msx.sh. Runs fast through the system's start
# and the player's set-up, then in real time. With KELVORPW_RECORD set it
# records picture and sound from the player's start to a little after the
# end of playback, then quits; otherwise openMSX stays open until closed.
# With KELVORPW_PICK=N and KELVORPW_MENU (the address of menu_shown) set, the
# player's menu of a FAT card gets N-1 presses of the down key and Return,
# which plays its N-th video; with KELVORPW_COUNT (the address of the number
# of videos listed) a pick past the last one is named.
# With KELVORPW_TIME_LIMIT set (seconds of emulated time from power-on), a
# playback that has not ended by then stops the recording and quits openMSX
# with exit status 1.
set throttle off
set kelvorpw_recording 0
set kelvorpw_limit_id ""
proc kelvorpw_setup {} {
    set ::throttle on
    if {[info exists ::env(KELVORPW_RECORD)]} {
        record start $::env(KELVORPW_RECORD)
        set ::kelvorpw_recording 1
    }
}
proc kelvorpw_end {} {
    puts stderr "kelvorpw: playback ended"
    if {$::kelvorpw_limit_id ne ""} {
        after cancel $::kelvorpw_limit_id
    }
    if {[info exists ::env(KELVORPW_RECORD)]} {
        after time 1 { record stop; exit }
    }
}
proc kelvorpw_time_up {} {
    puts stderr "kelvorpw: playback has not ended after $::env(KELVORPW_TIME_LIMIT) s, longer than\
        the image can play; the recording is stopped. Likely causes: the player cartridge reads\
        from another start sector than the one the image is at (set-start-sector.sh, --sector),\
        the card did not answer (a red screen), or the file is not a kelvorpw image."
    if {$::kelvorpw_recording} {
        record stop
    }
    exit 1
}
proc kelvorpw_pick {} {
    debug remove_bp $::kelvorpw_menu_bp
    if {[info exists ::env(KELVORPW_COUNT)]} {
        set listed [debug read memory $::env(KELVORPW_COUNT)]
        if {$::env(KELVORPW_PICK) > $listed} {
            puts stderr "kelvorpw: the card's menu lists $listed videos: --pick $::env(KELVORPW_PICK) chooses\
                the last one"
        }
    }
    set t 0.2
    for {set i 1} {$i < $::env(KELVORPW_PICK)} {incr i} {
        after time $t {keymatrixdown 8 0x40}
        after time [expr {$t + 0.1}] {keymatrixup 8 0x40}
        set t [expr {$t + 0.2}]
    }
    after time $t {keymatrixdown 7 0x80}
    after time [expr {$t + 0.1}] {keymatrixup 7 0x80}
}
if {[info exists ::env(KELVORPW_PICK)] && [info exists ::env(KELVORPW_MENU)]} {
    set kelvorpw_menu_bp [debug set_bp $::env(KELVORPW_MENU) {} kelvorpw_pick]
}
debug set_bp 0x9000 {} kelvorpw_setup
debug set_bp 0x9003 {} kelvorpw_end
if {[info exists ::env(KELVORPW_TIME_LIMIT)]} {
    set kelvorpw_limit_id [after time $::env(KELVORPW_TIME_LIMIT) kelvorpw_time_up]
}
