# openMSX harness for the player on a FAT card: the menu, its keys and the
# messages. Driven by environment variables:
#   KELVORPW_OUT      folder for the results (required)
#   KELVORPW_MENU     address of menu_shown (the menu is on the screen)
#   KELVORPW_MESSAGE  address of msg_shown (a message is on the screen)
#   KELVORPW_QUESTION address of warn_shown (the player asks before a video
#                     that does not fit the machine)
#   KELVORPW_READING  address of reading_shown ("Reading the card..." is shown):
#                     its screen goes to reading.bin
#   KELVORPW_FAILED   address of card_failed (the card failed during a video)
#   KELVORPW_FAILURE  address of failure_shown (the red failure is shown)
#   KELVORPW_WORD     an address whose 16-bit word is said ("word") at each menu
#   KELVORPW_KEYS     the keys to type at each appearance of the menu or of a
#                     question, the appearances separated by "|": "down down
#                     return|up space|esc"; "dump" in a group writes
#                     screen_<n>_<k>.bin (question_<n>_<k>.bin) at its turn (k:
#                     its place in the group, from 1); "quit" ends the run
#   KELVORPW_TIMES    T-states after each video's first byte at which to dump
#                     R#2, the palette and the shown page to dump_<v>_<T>.bin
#                     (v: the video's number in the run, from 1)
#   KELVORPW_LIMIT    emulated seconds after which the run gives up (default 60)
# Writes $KELVORPW_OUT/result.txt ("key value" lines) and screen_<n>.bin for
# the n-th menu (question_<n>.bin for the n-th question, message.bin for a
# message): R#7, the palette (32 bytes), the name table (960 bytes) and the
# font (2048 bytes) of the text screen.
# After each playback (9003h), message or red failure a space press brings the
# menu back while key groups are left; otherwise the run ends.

set throttle off
set out $::env(KELVORPW_OUT)
set cpu_hz 3579545.0
set result [open [file join $out result.txt] w]
set limit 60
if {[info exists ::env(KELVORPW_LIMIT)]} { set limit $::env(KELVORPW_LIMIT) }
set groups {}
if {[info exists ::env(KELVORPW_KEYS)] && $::env(KELVORPW_KEYS) ne ""} {
    set groups [split $::env(KELVORPW_KEYS) |]
}
set menus 0
set questions 0
set turns 0
set videos 0
array set keyrow {up 8 down 8 space 8 return 7 esc 7}
array set keymask {up 0x20 down 0x40 space 0x01 return 0x80 esc 0x04}

proc now {} { return [machine_info time] }
proc say {key value} {
    global result
    puts $result "$key $value"
    flush $result
}
proc tstates_since {t0} {
    global cpu_hz
    return [expr {round(([now] - $t0) * $cpu_hz)}]
}
proc screen {name} {
    global out
    set f [open [file join $out $name] w]
    fconfigure $f -translation binary
    puts -nonewline $f [binary format c [debug read "VDP regs" 7]]
    puts -nonewline $f [debug read_block "VDP palette" 0 32]
    puts -nonewline $f [debug read_block "VRAM" 0 960]
    puts -nonewline $f [debug read_block "VRAM" 0x800 2048]
    close $f
}
# Presses each key for 0.1 s, 0.2 s apart, starting 0.1 s from now; "dump"
# writes <name>_<place>.bin.
proc type_keys {keys {name screen}} {
    global keyrow keymask
    set t 0.1
    set place 0
    foreach k $keys {
        incr place
        if {$k eq "dump"} {
            after time $t [list screen ${name}_$place.bin]
            set t [expr {$t + 0.2}]
            continue
        }
        if {$k eq "quit"} {
            after time $t finish
            return
        }
        after time $t [list keymatrixdown $keyrow($k) $keymask($k)]
        after time [expr {$t + 0.1}] [list keymatrixup $keyrow($k) $keymask($k)]
        set t [expr {$t + 0.2}]
    }
}

proc dump {name} {
    global out
    set f [open [file join $out $name] w]
    fconfigure $f -translation binary
    set r2 [debug read "VDP regs" 2]
    puts -nonewline $f [binary format c $r2]
    puts -nonewline $f [debug read_block "VDP palette" 0 32]
    puts -nonewline $f [debug read_block "VRAM" [expr {($r2 & 0x60) << 10}] 24576]
    close $f
}
proc at_setup {} {
    say setup [now]
    # A start that went back to the menu before its video played left its
    # breakpoint: one is enough.
    if {[info exists ::first_bp]} { catch {debug remove_bp $::first_bp} }
    set ::first_bp [debug set_bp 0x4000 {} at_first_byte]
}
proc at_first_byte {} {
    global videos cpu_hz
    set ::t0 [now]
    incr videos
    say first_byte $::t0
    debug remove_bp $::first_bp
    if {[info exists ::env(KELVORPW_TIMES)]} {
        foreach t $::env(KELVORPW_TIMES) {
            after time [expr {$t / $cpu_hz}] [list dump dump_${videos}_$t.bin]
        }
    }
}
# The next group of keys, at a menu or a question.
proc next_turn {name} {
    global turns groups
    incr turns
    if {$turns > [llength $groups]} {
        say turn_without_keys $turns
        finish
        return
    }
    type_keys [lindex $groups [expr {$turns - 1}]] $name
}
proc at_menu {} {
    global menus
    incr menus
    screen screen_$menus.bin
    say menu "$menus [now]"
    if {[info exists ::env(KELVORPW_WORD)]} {
        set a $::env(KELVORPW_WORD)
        say word [expr {[debug read memory $a] | ([debug read memory [expr {$a + 1}]] << 8)}]
    }
    next_turn screen_$menus
}
proc at_question {} {
    global questions
    incr questions
    screen question_$questions.bin
    say question "$questions [now]"
    next_turn question_$questions
}
proc at_message {} {
    global turns groups
    screen message.bin
    say message [now]
    if {$turns < [llength $groups]} {
        type_keys space
    } else {
        finish
    }
}
proc at_reading {} {
    screen reading.bin
    say reading [now]
}
# The PSG's 16 registers in hex.
proc psg_regs {} {
    return [binary encode hex [debug read_block "PSG regs" 0 16]]
}
proc at_failed {} {
    say card_failed "[now] [psg_regs]"
}
proc at_failure {} {
    global turns groups
    say failure "[now] [psg_regs] [binary encode hex [debug read_block "VDP palette" 0 2]]"
    if {$turns < [llength $groups]} {
        type_keys space
    } else {
        finish
    }
}
proc at_end {} {
    global turns groups
    say stream_tstates [tstates_since $::t0]
    # The end routine brings the PSG down first (0.27 s).
    if {$turns < [llength $groups]} {
        after time 0.3 { type_keys space }
    } else {
        after time 0.3 {
            say held_pc [format %04X [reg pc]]
            finish
        }
    }
}
proc finish {} {
    global result
    say done 1
    close $result
    exit
}

debug set_bp 0x9000 {} at_setup
debug set_bp 0x9003 {} at_end
if {[info exists ::env(KELVORPW_MENU)]} { debug set_bp $::env(KELVORPW_MENU) {} at_menu }
if {[info exists ::env(KELVORPW_MESSAGE)]} { debug set_bp $::env(KELVORPW_MESSAGE) {} at_message }
if {[info exists ::env(KELVORPW_QUESTION)]} { debug set_bp $::env(KELVORPW_QUESTION) {} at_question }
foreach {name handler} {KELVORPW_READING at_reading KELVORPW_FAILED at_failed KELVORPW_FAILURE at_failure} {
    if {[info exists ::env($name)]} { debug set_bp $::env($name) {} $handler }
}
after time $limit {
    say timeout [format %04X [reg pc]]
    finish
}
