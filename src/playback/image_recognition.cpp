// Telling a kelvorpw image from a file that is none, before it is played: a
// video, a picture or a card image given by mistake would otherwise stop at
// its first byte that is no template, with a message about a jump or
// an opcode that says nothing about the real cause.
//
// A file is none when it begins with the signature of a known kind of file, or
// when its first sector holds none of the stream's templates: a stream begins
// with the sample due at T-state 0 (LD A,n ; OUT (n),A) and its first sector
// ends in a sector trailer, so a file with neither is no stream, whatever
// follows. A damaged image keeps one of the two and is left to the player,
// which names the offset of the damage.
#include <cstring>

#include "playback/image_recognition.h"
#include "playback/image_stream.h"
#include "playback/player_state.h"
#include "target/target.h"

namespace kelvorpw {

namespace {

bool at(const std::uint8_t* b, std::size_t n, std::size_t offset, const char* text, std::size_t length) {
    return offset + length <= n && std::memcmp(b + offset, text, length) == 0;
}

template <std::size_t N>
bool at(const std::uint8_t* b, std::size_t n, std::size_t offset, const char (&text)[N]) {
    return at(b, n, offset, text, N - 1);
}

// MPEG transport stream packets: a sync byte 47h every 188 bytes, or every
// 192 bytes after a 4-byte time code (M2TS, AVCHD camcorders).
bool transportStream(const std::uint8_t* b, std::size_t n) {
    for (const std::size_t lead : {std::size_t{0}, std::size_t{4}}) {
        const std::size_t step = lead == 0 ? 188 : 192;
        if (n < lead + 2 * step + 1) continue;
        if (b[lead] == 0x47 && b[lead + step] == 0x47 && b[lead + 2 * step] == 0x47) return true;
    }
    return false;
}

std::uint32_t le32(const std::uint8_t* b) {
    return b[0] | static_cast<std::uint32_t>(b[1]) << 8 | static_cast<std::uint32_t>(b[2]) << 16 |
           static_cast<std::uint32_t>(b[3]) << 24;
}

const char kMpegAudio[] = "an MPEG audio file (MP3, AAC)";

// The files that hold video or sound, which kelvorpw-video converts.
const char* mediaSignature(const std::uint8_t* b, std::size_t n) {
    if (at(b, n, 4, "ftyp") || at(b, n, 4, "moov") || at(b, n, 4, "mdat") || at(b, n, 4, "wide") ||
        at(b, n, 4, "free") || at(b, n, 4, "skip"))
        return "an MP4, QuickTime or 3GP file";
    if (at(b, n, 0, "\x1A\x45\xDF\xA3")) return "a Matroska or WebM file";
    if (at(b, n, 0, "RIFF") && at(b, n, 8, "AVI ")) return "an AVI file";
    if (at(b, n, 0, "RIFF") && at(b, n, 8, "WAVE")) return "a wave file";
    if (at(b, n, 0, "RIFF")) return "a RIFF file";
    if (at(b, n, 0, "OggS")) return "an Ogg file";
    if (at(b, n, 0, "FLV\x01")) return "an FLV file";
    if (at(b, n, 0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11")) return "an ASF, WMV or WMA file";
    if (at(b, n, 0, "\x00\x00\x01\xBA")) return "an MPEG program stream (MPEG, VOB)";
    if (at(b, n, 0, "\x00\x00\x01\xB3")) return "an MPEG video stream";
    if (transportStream(b, n)) return "an MPEG transport stream (TS, M2TS, MTS)";
    if (at(b, n, 0, "YUV4MPEG2")) return "a YUV4MPEG2 video";
    if (at(b, n, 0, "ID3")) return kMpegAudio;
    if (at(b, n, 0, "fLaC")) return "a FLAC file";
    return nullptr;
}

const char* otherSignature(const std::uint8_t* b, std::size_t n, std::size_t fileSize) {
    if (at(b, n, 0, "\x89PNG\r\n\x1A\n")) return "a PNG picture";
    if (at(b, n, 0, "\xFF\xD8\xFF")) return "a JPEG picture";
    if (at(b, n, 0, "GIF87a") || at(b, n, 0, "GIF89a")) return "a GIF picture";
    if (at(b, n, 0, "BM") && n >= 6 && le32(b + 2) == fileSize) return "a BMP picture";
    if (at(b, n, 0, "PK\x03\x04")) return "a ZIP archive";
    if (at(b, n, 0, "\x1F\x8B")) return "a gzip file";
    if (at(b, n, 0, "\xFD" "7zXZ")) return "an xz file";
    if (at(b, n, 0, "7z\xBC\xAF\x27\x1C")) return "a 7-Zip archive";
    if (at(b, n, 0, "\x7F" "ELF")) return "a program (ELF)";
    if (at(b, n, 0, "AB") && at(b, n, 16, "KELVORPW SECTOR:")) return "the player cartridge";
    if (at(b, n, 0, "AB") && fileSize <= 4 * 1024 * 1024 && fileSize % 8192 == 0) return "an MSX cartridge ROM";
    // A boot sector ends in 55h AAh; a stream's first sector ends in its trailer.
    if (n >= 512 && b[510] == 0x55 && b[511] == 0xAA) {
        if (at(b, n, 54, "FAT") || at(b, n, 82, "FAT32") || at(b, n, 3, "EXFAT"))
            return "a disk image with a FAT or exFAT file system";
        return "a disk image with a partition table or a boot sector";
    }
    return nullptr;
}

// LD A,n ; OUT (n),A, or as much of it as a file cut short holds.
bool beginsWithSample(const std::uint8_t* b, std::size_t n) { return n >= 1 && b[0] == 0x3E && (n < 3 || b[2] == 0xD3); }

bool sectorTrailer(const std::uint8_t* b) {
    return (b[0] == 0x00 && b[1] == 0xC3 && b[2] == 0x00 && b[3] == 0x94) ||
           (b[0] == 0xC3 && b[1] == 0x00 && b[2] == 0x95);
}

}  // namespace

ForeignFile foreignFileKind(const std::uint8_t* bytes, std::size_t n, std::size_t fileSize) {
    if (const char* kind = mediaSignature(bytes, n)) return {true, kind, true};
    if (const char* kind = otherSignature(bytes, n, fileSize)) return {true, kind, false};
    if (beginsWithSample(bytes, n)) return {};
    constexpr std::size_t kTrailerAt = target::kSectorPayload;
    if (n >= kTrailerAt + 4 && sectorTrailer(bytes + kTrailerAt)) return {};
    // An MPEG audio frame's sync word is too short a mark to outweigh a trailer.
    if (n >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0) return {true, kMpegAudio, true};
    return {true, nullptr, false};
}

bool recognizeImage(PlayerState& s) {
    PlayStream& st = s.stream;
    if (!streamAhead(s, 0)) return false;
    const std::size_t n = st.window.size() < target::kSectorBytes ? st.window.size() : target::kSectorBytes;
    const ForeignFile f = foreignFileKind(st.window.data(), n, st.size);
    if (!f.foreign) return true;
    PlayFailure failure;
    failure.fault = PlayFault::notAnImage;
    failure.path = s.options.imagePath;
    failure.kind = f.kind;
    failure.media = f.media;
    s.options.failures(failure);
    return false;
}

}  // namespace kelvorpw
