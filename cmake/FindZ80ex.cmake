# libz80ex, the Z80 core of kelvorpw-play and of the player's tests, and its
# disassembler libz80ex_dasm, which the tests check instruction costs with
# (Debian: libz80ex-dev). Gives the imported targets z80ex::z80ex and
# z80ex::dasm; their headers are included as <z80ex/z80ex.h> and
# <z80ex/z80ex_dasm.h>.
find_path(Z80EX_INCLUDE_DIR NAMES z80ex/z80ex.h)
find_library(Z80EX_LIBRARY NAMES z80ex)
find_library(Z80EX_DASM_LIBRARY NAMES z80ex_dasm)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Z80ex REQUIRED_VARS Z80EX_LIBRARY Z80EX_DASM_LIBRARY Z80EX_INCLUDE_DIR)

if(Z80ex_FOUND AND NOT TARGET z80ex::z80ex)
  add_library(z80ex::z80ex UNKNOWN IMPORTED)
  set_target_properties(z80ex::z80ex PROPERTIES
    IMPORTED_LOCATION "${Z80EX_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Z80EX_INCLUDE_DIR}")
  add_library(z80ex::dasm UNKNOWN IMPORTED)
  set_target_properties(z80ex::dasm PROPERTIES
    IMPORTED_LOCATION "${Z80EX_DASM_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Z80EX_INCLUDE_DIR}")
endif()
mark_as_advanced(Z80EX_INCLUDE_DIR Z80EX_LIBRARY Z80EX_DASM_LIBRARY)
