# openMSX test harness for the kelvorpw player. Driven by environment variables:
#   KELVORPW_OUT     folder for the results (required)
#   KELVORPW_TIMES   T-states after the stream's first byte at which to dump
#                    R#2, the palette and the shown page (space-separated)
#   KELVORPW_WAV     record the sound to this wave file (optional)
#   KELVORPW_ROUTINES 1: measure every routine's T-states between breakpoints
#   KELVORPW_LIMIT   emulated seconds after which the run gives up (default 60)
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

proc dump {t} {
    global out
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
    if {[info exists ::env(KELVORPW_TIMES)]} {
        foreach t $::env(KELVORPW_TIMES) {
            after time [expr {$t / $::cpu_hz}] [list dump $t]
        }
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
proc at_end {} {
    global costs
    say end [now]
    say stream_tstates [tstates_since $::t0]
    foreach a [lsort [array names costs]] {
        set l [lsort -integer -unique $costs($a)]
        say routine "[format %04X $a] [llength $costs($a)] $l"
    }
    # The end routine goes on: it must stop the card and then hold the picture.
    after time 0.05 {
        say held_pc [format %04X [reg pc]]
        say held_r2 [format %02X [debug read "VDP regs" 2]]
        finish
    }
}
proc finish {} {
    global result
    if {[info exists ::env(KELVORPW_WAV)]} { record stop }
    say done 1
    close $result
    exit
}

debug set_bp 0x9000 {} at_setup
debug set_bp 0x9003 {} at_end
if {[info exists ::env(KELVORPW_WAV)]} {
    record start -audioonly $::env(KELVORPW_WAV)
}
after time $limit {
    say timeout [format %04X [reg pc]]
    say palette0 [binary encode hex [debug read_block "VDP palette" 0 2]]
    finish
}
