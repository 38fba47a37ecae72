# The cartridge must be exactly 16 KiB: a larger block of routines would push
# player.asm past 8000h.
file(SIZE ${ROM} size)
if(NOT size EQUAL 16384)
  file(REMOVE ${ROM})
  message(FATAL_ERROR "player.rom is ${size} bytes, not 16384")
endif()
