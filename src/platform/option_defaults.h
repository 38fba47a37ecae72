// The converter's settings as they stand when the command line does not give
// them: the option parser starts from these, and so does every subsystem that
// keeps a setting of its own.
#pragma once

#include <cstdint>

#include "target/ports.h"

namespace kelvorpw::defaults {

inline constexpr char kOutputPath[] = "KELVORPW.IMG";  // /O
#ifdef _WIN32
inline constexpr char kInputDir[] = ".\\img";          // /I: the pictures and the wave file
#else
inline constexpr char kInputDir[] = "./img";           // /I: the pictures and the wave file
#endif
inline constexpr char kWaveName[] = "img.wav";         // /W
inline constexpr std::uint8_t kPcmPort = target::kPortPcmData;  // /PCMPORT: the turbo R's PCM
inline constexpr std::int32_t kStartFrame = 0;         // /START
inline constexpr std::int32_t kEndFrame = 1;           // /END
inline constexpr char kPreviewDir[] = ".";             // /DeclaseTest

}  // namespace kelvorpw::defaults
