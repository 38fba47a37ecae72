// Every text kelvorpw prints on the console, in the order of a run: its id,
// the text (a printf format, UTF-8), what it says in English and what to do
// about it. The subsystems hand their failures and reports up as values; the
// driver renders them with these texts (console_messages.cpp).
// docs/messages.md is generated from this list by kelvorpw-messages-doc
// (`cmake --build build --target messages-doc`), and a test checks that the
// committed file agrees with it.
#pragma once

// M(id, text, meaning, remedy)
#define KELVORPW_MESSAGES(M)                                                                                          \
    M(usageOutput, "Usage:\n/O <output filename>\n", "/O was the last argument and has no value",                      \
      "give the value after the option; exit status 2")                                                                \
    M(usageInput, "Usage:\n/I <input path>\n", "/I was the last argument and has no value", "as for /O")               \
    M(usageWave, "Usage:\n/W <wave filename>\n", "/W was the last argument and has no value", "as for /O")             \
    M(usagePcmPort, "Usage:\n/PCMPORT <output port>\n", "/PCMPORT was the last argument and has no value", "as for /O") \
    M(usageStart, "Usage:\n/START <start frame>\n", "/START was the last argument and has no value", "as for /O")       \
    M(usageEnd, "Usage:\n/END <end frame>\n", "/END was the last argument and has no value", "as for /O")               \
    M(usagePreview, "Usage:\n/DeclaseTest <output path>\n", "/DeclaseTest was the last argument and has no value",     \
      "as for /O")                                                                                                     \
    M(ignoredArgument, "kelvorpw: ignored argument \"%s\"\n",                                                       \
      "on standard error, one line for each argument that is neither an option nor the value after one (the "        \
      "converter goes on without it; a control character in it is shown as \\xNN)",                                  \
      "check the command line: the option names are exact, and each value option takes the one argument after it")  \
    M(ignoredUpperCase, "kelvorpw: ignored argument \"%s\" (options are upper case: %s)\n",                          \
      "as ignoredArgument, for an option name in lower case", "write the option as shown")                            \
    M(ignoredSlash, "kelvorpw: ignored argument \"%s\" (options start with /: %s)\n",                                \
      "as ignoredArgument, for an option name given with - or -- in place of /", "write the option as shown")         \
    M(ignoredSpelling, "kelvorpw: ignored argument \"%s\" (the option is written %s)\n",                             \
      "as ignoredArgument, for an option name that differs from one in case and in its leading - or --",             \
      "write the option as shown")                                                                                     \
    M(version, "kelvorpw %s\n", "the version: --version alone; the same line heads the --help text", "—")             \
    M(noMemory, "作業メモリを確保できません: %s (%lld バイト)\n",                                                     \
      "working memory could not be allocated for the named buffer (its size in bytes)",                                \
      "close other programs; for WaveBuffer, use a shorter wave file; exit status 1")                                  \
    M(pcmPortIsVdp, "PCMポートにVDPのポート (98h～9Bh) は指定できません: /PCMPORT %02Xh\n",                           \
      "the PCM port may not be one of the video chip's ports 98h–9Bh (the low 8 bits of the value are shown)",         \
      "give the port of your sound output (/PCMPORT 164 is the default A4h); exit status 2")                           \
    M(outputIsInput, "出力ファイルが入力ファイルと同じです: %s\n",                                                    \
      "the output file is one of the input files (the wave file or a picture of the range, also through a link)",      \
      "name another file with /O; nothing was written; exit status 1")                                                 \
    M(waveNotRegular, "wavファイルが通常のファイルではありません\n",                                                   \
      "the wave file is not a regular file (a FIFO, a device)", "write the sound to a file first and name that file")  \
    M(waveCannotOpen, "wavファイルが開けません\n",                                                                      \
      "the wave file cannot be opened: it does not exist, is not readable, or is a folder",                            \
      "check /I and /W: the file read is folder/name (./img/img.wav by default)")                                      \
    M(waveTooLarge, "wavファイルが大きすぎます (%lld バイト、最大 %lld バイト)\n",                                      \
      "the wave file is too large to load (its size, the largest size)",                                               \
      "shorten the sound (2147418112 bytes hold about 37 hours)")                                                      \
    M(waveReadError, "wavファイル読み込みエラー\n", "wave file read error: nothing could be read, the file is empty",  \
      "write the sound again")                                                                                         \
    M(waveFormatError, "wave形式エラー\n",                                                                              \
      "wave format error. Accepted: RIFF/WAVE, PCM (format tag 1), 1 channel, 8 bits per sample, 15750 samples per "   \
      "second, \"fmt \" as the first chunk, the \"data\" chunk header at byte 4096 or earlier, no odd-sized chunk "  \
      "before it",                         \
      "make the file with ffmpeg -i in.mp4 -ac 1 -ar 15750 -acodec pcm_u8 img.wav; see "                             \
      "[the wave file](command-line.md#the-wave-file)")                                   \
    M(waveLoadFailed, "wavファイルの読み込みに失敗しました\n",                                                         \
      "loading the wave file failed (after one of the messages above); also ends the preview mode",                    \
      "see the message before it; exit status 1")                                                                      \
    M(previewProgress, "frame=%d\r", "preview (/DeclaseTest): the picture being loaded, one line overwritten in place", \
      "—")                                                                                                             \
    M(conversionProgress, "frame=%d \r",                                                                               \
      "progress: the first slot of the pair being made (one line, overwritten in place)", "—")                        \
    M(pictureWrongSize, "PNG画像サイズが(512x384)ではありません。\n",                                                  \
      "the PNG picture decodes but is not 512×384 (followed by the path message)", "scale the video to 512:384")       \
    M(pictureWrongFormat, "PNGが24bitRGBではありません。\n",                                                            \
      "the PNG decodes but is not 24-bit RGB (alpha, palette, grey, 16 bits, or a tRNS chunk anywhere in the file, "   \
      "of any length; followed by the path message)",                                                                  \
      "write the pictures with -pix_fmt rgb24")                                                                        \
    M(pictureLoadFailed, "%s\n画像ファイルの読み込みに失敗しました\n",                                                  \
      "loading the picture file (its path) failed: it is missing or cannot be decoded (also: a chunk with a bad CRC, " \
      "or chunks out of order: a PLTE or an unknown critical chunk after the pixel data, pixel data resumed after "     \
      "another chunk; or a PLTE that is no whole number of 1 to 256 colours). A damaged file gets this message "       \
      "alone, whatever size or format its header names",                                                               \
      "provide the picture; a path past your last picture: see /END in "                                               \
      "[the command line](command-line.md#converting-picture-files)")                  \
    M(previewPictureFailed, "\n画像の読み込みに失敗しました\n",                                                         \
      "preview: loading a picture failed (after the path message)",                                                    \
      "at the first picture past the video's last, expected: see "                                                      \
      "[the preview mode](command-line.md#the-preview-mode)")            \
    M(fileCannotCreate, "ファイルが作成できません\n",                                                                   \
      "the file cannot be created: the image file (or its temporary file beside it), or a preview BMP file; also "     \
      "when the finished image cannot be renamed over the old file; an output name that can never be a file (none "    \
      "at all, a folder) gets it before the conversion starts",                                                        \
      "check that the folder exists and is writable; an existing image file is kept")                                  \
    M(fileWriteError, "ファイル書き込みエラー\n", "preview: writing a BMP file failed", "make room in the preview folder") \
    M(previewWriteFailed, "\nbmpの書き込みに失敗しました\n",                                                            \
      "preview: writing the BMP file failed (after the message above)", "see the message before it")                  \
    M(writeError, "Write error\n", "writing a 1 MiB block of the image file failed; the conversion stops",             \
      "make room on the disk or card, or choose another /O")                                                           \
    M(writeErrorFirst, "Write error(1)\n", "writing the end of the image file failed: the last whole block",           \
      "as for Write error")                                                                                            \
    M(writeErrorLast, "Write error(2)\n",                                                                              \
      "writing the end of the image file failed: the remainder (or the only write), or flushing it to the disk",       \
      "as for Write error")                                                                                            \
    M(droppedFrames, "%d frame(s) drop.\n", "with /V, after a complete conversion: the number of drops", "—")          \
    M(progressEnd, "\n", "ends the progress line: after the conversion, and after the preview's last picture", "—")   \
    M(runFailed, "変換に失敗しました\n", "conversion (or preview) failed, after the message that says why",           \
      "see the message before it; exit status 1")                                                                      \
    M(runDone, "変換完了\n", "conversion (or preview) complete", "—; exit status 0")

namespace kelvorpw::msg {

// Turns one entry into a char array named after its id, and drops the meaning and the remedy.
// M(writeError, "Write error\n", ...) becomes inline constexpr char writeError[] = "Write
// error\n"; which is 13 bytes with the closing zero. The id must therefore be a valid C++ name
// that no other entry uses, or the header does not compile, and the text must be a string literal,
// since it initialises an array. Being inline, the array is one object however many source files
// include the header.
#define KELVORPW_MESSAGE_TEXT(id, text, meaning, remedy) inline constexpr char id[] = text;
// The list receives the macro's name and applies it to each entry, so this one line declares all
// the constants, in list order. The semicolons come from the macro, which is why none follows
// here. Callers such as console_messages.cpp pass arguments to match a text's placeholders by
// position and type: noMemory needs a string and then a long long, droppedFrames an int. A change
// to a placeholder in the list therefore needs the same change at each place that formats the
// text.
KELVORPW_MESSAGES(KELVORPW_MESSAGE_TEXT)
#undef KELVORPW_MESSAGE_TEXT

struct Message {
    // The entry's id as a string, spelled exactly like the constant declared above: "writeError"
    // for msg::writeError. Renaming an id in the list changes both together, but not the places
    // where another entry's prose mentions it, such as "as ignoredArgument" in the meanings of
    // three entries; those are plain text that the compiler does not check. Like the other three
    // members, it points to a string literal, which lives as long as the program, so nothing has
    // to be copied or freed.
    const char* id;
    // The same characters as the constant of that id, but not the same object: compare the two by
    // content, not by address. The placeholders are still unfilled and the line ends are real
    // control characters, "\n" or "\r". Code that shows this text as it stands must therefore pass
    // it as data, for example to "%s", and not as a format, where "%d frame(s) drop.\n" would ask
    // for a number that nobody gave.
    const char* text;
    // Prose that repeats some of the program's limits by hand. The entry for waveFormatError names
    // 15750 samples per second and byte 4096, which wave_loader.cpp holds as kSampleRateBytes and
    // kChunkWalkLimit. A change there does not reach this text, so both have to be edited
    // together.
    const char* meaning;  // in English
    // Not null in any entry: where there is nothing to do, as for the progress lines, it holds a
    // dash. Some remedies lean on another entry: six usage texts say "as for /O", so rewording
    // usageOutput's remedy changes what they tell the reader. The figures are typed by hand too.
    // For waveTooLarge, 2147418112 bytes is kMaxWaveBytes in wave_loader.cpp, and at 15750
    // one-byte samples a second it lasts 136344 seconds, a little under 38 hours.
    const char* remedy;   // what to do
};

// Turns the same entry into the initialiser of one Message; #id makes the name a string. The
// values are matched to the members by position, and all four are const char*, so a swap of two of
// them, here or in the struct, would still compile and put the wrong text under each heading. Keep
// the order id, text, meaning, remedy in all three places: the list, this macro and the struct.
// The comma after the last entry is allowed in a braced list.
#define KELVORPW_MESSAGE_ENTRY(id, text, meaning, remedy) {#id, text, meaning, remedy},
// The array's length is counted from the list, so a new entry needs no number changed. It runs
// from usageOutput to runDone in list order, with no closing null entry: walk it with a
// range-based for or std::size, not by looking for an end mark. Because the constants and this
// table are expanded from one list, an entry cannot be in one and absent from the other. As a
// constexpr array it can also be examined at compile time, in a static_assert for instance.
inline constexpr Message kList[] = {KELVORPW_MESSAGES(KELVORPW_MESSAGE_ENTRY)};
#undef KELVORPW_MESSAGE_ENTRY

}  // namespace kelvorpw::msg
