# openMSX test harness for the kelvorpw player. Driven by environment variables:
#   KELVORPW_OUT     folder for the results (required)
#   KELVORPW_TIMES   T-states after the stream's first byte at which to dump
#                    R#2, the palette and the shown page (space-separated)
#   KELVORPW_WAV     record the sound to this wave file (optional)
#   KELVORPW_ROUTINES 1: measure every routine's T-states between breakpoints
#   KELVORPW_LIMIT   emulated seconds after which the run gives up (default 60)
#   KELVORPW_PEEK    an address whose byte is read at the stream's first byte ("peek")
#   KELVORPW_INJECT  "K:N ..." the card sends N filler bytes (FFh, 1 to 255)
#                    before the start token of block K (K = 1 after the image's
#                    first sector): at the K-th sector change, once the routine
#                    has read both CRC bytes, the machine is saved, the card's
#                    transferDelayCounter set to N in the saved state, and the
#                    state loaded again. "K:error": the card answers with an
#                    error token there instead.
#   KELVORPW_SYMBOLS the routines' symbol file (needed with KELVORPW_INJECT)
#   KELVORPW_PCM_LOG every write to the PCM ports A4h and A5h to this file, one
#                    "port T-state value" line each (T-states from the stream's
#                    first byte; the wave recording ends at a load)
# Writes $KELVORPW_OUT/result.txt ("key value" lines) and dump_<T>.bin files:
# R#2 (1 byte), the palette (16 entries of 2 bytes: 0RRR0BBB, 00000GGG), then
# the 24576 bytes of the page R#2 shows.

set throttle off
set out $::env(KELVORPW_OUT)
set cpu_hz 3579545.0
set result [open [file join $out result.txt] w]
set limit 60
if {[info exists ::env(KELVORPW_LIMIT)]} { set limit $::env(KELVORPW_LIMIT) }

proc now {} { return [machine_info time] }
# Seconds from now to the emulated time `at`, 0 when that has passed.
proc later {at} {
    set d [expr {$at - [now]}]
    return [expr {$d > 0 ? $d : 0}]
}
proc say {key value} {
    global result
    puts $result "$key $value"
    flush $result
}
# T-states from the emulated time t0 to now, rounded to the nearest.
proc tstates_since {t0} {
    global cpu_hz
    return [expr {round(([now] - $t0) * $cpu_hz)}]
}

# Dumps still to come, by T-state: a loaded state has lost its timed events,
# so they are set again after each load (inject_filler).
array set pending_dumps {}
proc schedule_dumps {} {
    foreach t [array names ::pending_dumps] {
        after time [later [expr {$::t0 + $t / $::cpu_hz}]] [list dump $t]
    }
}
proc dump {t} {
    global out
    if {![info exists ::pending_dumps($t)]} return
    unset ::pending_dumps($t)
    set f [open [file join $out dump_$t.bin] w]
    fconfigure $f -translation binary
    set r2 [debug read "VDP regs" 2]
    puts -nonewline $f [binary format c $r2]
    puts -nonewline $f [debug read_block "VDP palette" 0 32]
    set base [expr {($r2 & 0x60) << 10}]
    puts -nonewline $f [debug read_block "VRAM" $base 24576]
    close $f
    say dump "$t [tstates_since $::t0] [format %02X $r2]"
}

# --- the routines' own counts, between breakpoints -------------------------
# 9400h and 9500h hand back at 4000h (the next sector's byte 0), 9600h at 4400h,
# 9580h at the return address it was called from.
array set entered {}
array set costs {}
proc routine_entry {addr} {
    global entered
    set entered($addr) [now]
    if {$addr == 0x9580} {
        set sp [reg sp]
        set ret [expr {[debug read memory $sp] | ([debug read memory [expr {$sp + 1}]] << 8)}]
        set ::return_bp [debug set_bp $ret {} {routine_exit 0x9580}]
    }
}
proc routine_exit {addr} {
    global entered costs
    if {![info exists entered($addr)]} return
    set c [tstates_since $entered($addr)]
    unset entered($addr)
    lappend costs($addr) $c
    if {$addr == 0x9580} { debug remove_bp $::return_bp }
}
proc window_start {} {
    global entered
    foreach a {0x9400 0x9500} {
        if {[info exists entered($a)]} { routine_exit $a }
    }
}

# The PSG's 16 registers in hex, when the machine's PSG can be read.
proc psg_regs {key} {
    if {[catch {debug read_block "PSG regs" 0 16} regs]} return
    say $key [binary encode hex $regs]
}

proc at_setup {} {
    say setup_entered [now]
    set ::first_bp [debug set_bp 0x4000 {} at_first_byte]
}
proc at_first_byte {} {
    global t0
    if {[info exists t0]} {
        window_start
        return
    }
    set t0 [now]
    say first_byte $t0
    psg_regs psg_start
    if {[info exists ::env(KELVORPW_PEEK)]} {
        say peek [format %02X [debug read memory $::env(KELVORPW_PEEK)]]
    }
    if {[info exists ::env(KELVORPW_TIMES)]} {
        foreach t $::env(KELVORPW_TIMES) { set ::pending_dumps($t) 1 }
        schedule_dumps
    }
    if {[info exists ::env(KELVORPW_ROUTINES)] && $::env(KELVORPW_ROUTINES)} {
        foreach a {0x9400 0x9500 0x9580 0x9600} {
            debug set_bp $a {} [list routine_entry $a]
        }
        debug set_bp 0x4400 {} {routine_exit 0x9600}
    } else {
        debug remove_bp $::first_bp
    }
}
proc at_pcm_write {} {
    if {![info exists ::t0]} return
    puts $::pcm_log "[format %02X [expr {$::wp_last_address & 0xFF}]] [tstates_since $::t0] [format %02X $::wp_last_value]"
}
# Watchpoints do not survive a load: watch_pcm sets it again after one.
proc watch_pcm {} {
    if {![info exists ::pcm_log]} return
    if {[info exists ::pcm_wp]} { catch {debug remove_watchpoint $::pcm_wp} }
    set ::pcm_wp [debug set_watchpoint write_io {0xA4 0xA5} {} at_pcm_write]
}
if {[info exists ::env(KELVORPW_PCM_LOG)]} {
    set pcm_log [open $::env(KELVORPW_PCM_LOG) w]
    watch_pcm
}
proc at_end {} {
    global costs
    say end [now]
    say stream_tstates [tstates_since $::t0]
    foreach a [lsort [array names costs]] {
        set l [lsort -integer -unique $costs($a)]
        say routine "[format %04X $a] [llength $costs($a)] $l"
    }
    # The end routine goes on: it brings the PSG down (0.27 s), stops the card
    # and then holds the picture.
    after time 0.3 {
        say held_pc [format %04X [reg pc]]
        say held_r2 [format %02X [debug read "VDP regs" 2]]
        psg_regs psg_end
        finish
    }
}
proc finish {} {
    global result
    if {[info exists ::env(KELVORPW_WAV)]} { record stop }
    if {[info exists ::pcm_log]} { close $::pcm_log }
    say done 1
    close $result
    exit
}

# --- filler before chosen blocks, a failing card, through the saved state ---
array set inject {}
set sector_changes 0
proc symbol {name} {
    set f [open $::env(KELVORPW_SYMBOLS)]
    set text [read $f]
    close $f
    if {![regexp -line "^$name\\s+EQU\\s+0*(\[0-9A-Fa-f\]+)H" $text -> hex]} { error "no symbol $name" }
    return [expr {"0x$hex"}]
}
proc at_token {} {
    global sector_changes inject
    # The load puts the machine back on this breakpoint: that is not another sector change.
    if {[info exists ::injected_at] && [now] == $::injected_at} return
    incr sector_changes
    # Saved and loaded outside the breakpoint, with the machine stopped: a state
    # loaded inside it leaves the emulated time seen by later breakpoints
    # standing still for a while.
    if {[info exists inject($sector_changes)]} {
        debug break
        after realtime 0 [list inject_state $sector_changes $inject($sector_changes) [format %04X [reg pc]]]
    }
}
# Sets one field of the first card in the saved state; 0 when it was not there.
proc set_card_field {xmlVar field value} {
    upvar $xmlVar xml
    set re "(<sdCard0>.*?<$field>)(\[0-9-\]+)(</$field>)"
    if {![regexp $re $xml -> head before tail]} { return 0 }
    regsub $re $xml "\\1$value\\3" xml
    return 1
}
# `what` is the number of filler bytes, or "error": the card's current sector
# is then set far beyond its end, and it answers with its error token where
# the start token belongs.
proc inject_state {block what pc} {
    set name [savestate kelvorpw_inject]
    set path [file join $::env(HOME) .openMSX savestates $name.oms]
    set f [open $path rb]
    set xml [zlib gunzip [read $f]]
    close $f
    if {$what eq "error"} {
        set ok [set_card_field xml currentSector 16000000]
    } else {
        set ok [expr {[regexp {<sdCard0>.*?<transferDelayCounter>0</transferDelayCounter>} $xml] &&
                      [set_card_field xml transferDelayCounter $what]}]
    }
    if {!$ok} {
        say inject_failed "$block $what"
        debug cont
        return
    }
    set f [open $path wb]
    puts -nonewline $f [zlib gzip $xml]
    close $f
    set ::injected_at [now]
    loadstate $name
    say injected "$block $what $pc [tstates_since $::t0]"
    schedule_dumps
    schedule_limit
    watch_pcm
    debug cont
}
if {[info exists ::env(KELVORPW_INJECT)]} {
    foreach item $::env(KELVORPW_INJECT) {
        lassign [split $item :] block what
        set inject($block) $what
    }
    debug set_bp [symbol sc_token] {} at_token
    debug set_bp [symbol scs_token] {} at_token
    debug set_bp [symbol card_failed] {} {say card_failed "$::sector_changes [tstates_since $::t0]"}
}

debug set_bp 0x9000 {} at_setup
debug set_bp 0x9003 {} at_end
if {[info exists ::env(KELVORPW_WAV)]} {
    record start -audioonly $::env(KELVORPW_WAV)
}
set limit_at [expr {[now] + $limit}]
proc schedule_limit {} {
    after time [later $::limit_at] {
        say timeout [format %04X [reg pc]]
        say palette0 [binary encode hex [debug read_block "VDP palette" 0 2]]
        finish
    }
}
schedule_limit
