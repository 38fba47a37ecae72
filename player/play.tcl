# openMSX script for scripts/play-msx.sh. Runs fast through the system's start
# and the player's set-up, then in real time. With KELVORPW_RECORD set it
# records picture and sound from the player's start to a little after the
# end of playback, then quits; otherwise openMSX stays open until closed.
set throttle off
proc kelvorpw_setup {} {
    set ::throttle on
    if {[info exists ::env(KELVORPW_RECORD)]} {
        record start $::env(KELVORPW_RECORD)
    }
}
proc kelvorpw_end {} {
    puts stderr "kelvorpw: playback ended"
    if {[info exists ::env(KELVORPW_RECORD)]} {
        after time 1 { record stop; exit }
    }
}
debug set_bp 0x9000 {} kelvorpw_setup
debug set_bp 0x9003 {} kelvorpw_end
