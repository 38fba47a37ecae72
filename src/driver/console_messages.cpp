// kelvorpw's rendering of the subsystems' failures: the texts of the message
// list, in the order the converter has always printed them (the innermost
// first; each caller on the way out adds its own after it).
#include "driver/console_messages.h"

#include "driver/driver.h"
#include "driver/message_list.h"

namespace kelvorpw {

// The arguments follow the message's placeholders: %s takes the buffer's name, then %lld its size
// in bytes. Without a failure the text is empty, so the result can be printed or joined without a
// test before it.
std::string bufferFailureText(const BufferFailure& failure) {
    return failure.failed() ? formatText(msg::noMemory, failure.name, failure.bytes) : "";
}

std::string waveFailureText(const WaveFailure& failure) {
    // There is no default label, so a compiler that checks switches over an enum can point out a
    // fault added without a text. The return after the switch serves only a value outside the
    // enumerators.
    switch (failure.fault) {
    case WaveFault::none: return "";
    case WaveFault::notRegular: return msg::waveNotRegular;
    case WaveFault::cannotOpen: return msg::waveCannotOpen;
    // The size found comes first, then the limit: a file of 2147418113 bytes is reported against a
    // largest size of 2147418112.
    case WaveFault::tooLarge: return formatText(msg::waveTooLarge, failure.bytes, failure.limit);
    case WaveFault::nothingRead: return msg::waveReadError;
    case WaveFault::badFormat: return msg::waveFormatError;
    // WaveFailure has no field for a buffer's name, so the text gets a fixed one.
    case WaveFault::noMemory: return formatText(msg::noMemory, "WaveBuffer", failure.bytes);
    }
    return "";
}

std::string pictureFailureText(const PictureFailure& failure) {
    switch (failure.fault) {
    case PictureFault::none: return "";
    case PictureFault::unreadable: return formatText(msg::pictureLoadFailed, failure.path.c_str());
    case PictureFault::wrongSize: return msg::pictureWrongSize + formatText(msg::pictureLoadFailed, failure.path.c_str());
    case PictureFault::wrongFormat:
        return msg::pictureWrongFormat + formatText(msg::pictureLoadFailed, failure.path.c_str());
    case PictureFault::noMemory: return formatText(msg::noMemory, "decodeScratch", failure.bytes);
    case PictureFault::sourceFailed: return "";  // the source's own account; kelvorpw has none
    }
    return "";
}

std::string conversionFailureText(const ConversionFailure& failure) {
    switch (failure.fault) {
    case StreamFault::none: return "";
    case StreamFault::cannotCreate: return msg::fileCannotCreate;
    case StreamFault::noMemory: return formatText(msg::noMemory, failure.buffer, failure.bytes);
    // A picture failure that renders as an empty text, such as sourceFailed, leaves the
    // conversion's text empty too.
    case StreamFault::pictures: return pictureFailureText(failure.picture);
    case StreamFault::sound: return "";  // kelvorpw's sound is a loaded wave file, which cannot fail
    case StreamFault::segmentWrite: return msg::writeError;
    case StreamFault::finalWriteFirst: return msg::writeErrorFirst;
    case StreamFault::finalWriteLast: return msg::writeErrorLast;
    case StreamFault::cannotSync: return msg::writeErrorLast;
    case StreamFault::cannotReplace: return msg::fileCannotCreate;
    case StreamFault::tooLarge: return "";  // kelvorpw sets no image limit
    }
    return "";
}

std::string previewFailureText(const PreviewFailure& failure) {
    switch (failure.fault) {
    case PreviewFault::none: return "";
    case PreviewFault::picture: return pictureFailureText(failure.picture) + msg::previewPictureFailed;
    // Both messages are char arrays, which + cannot join, so the first is made a std::string.
    case PreviewFault::cannotCreate: return std::string(msg::fileCannotCreate) + msg::previewWriteFailed;
    case PreviewFault::writeShort: return std::string(msg::fileWriteError) + msg::previewWriteFailed;
    }
    return "";
}

void printPreviewPicture(void*, std::int32_t picture) { consolePrint(msg::previewProgress, static_cast<int>(picture)); }

// The drop count is ignored here; printConversionEnd is what reports it.
void printConversionAttempt(void*, std::int32_t streamFrame, std::int32_t) {
    consolePrint(msg::conversionProgress, static_cast<int>(streamFrame));
}

void printConversionEnd(const ConversionFailure& failure, bool verbose, std::int32_t droppedFrames) {
    if (failure.failed()) {
        // The text is an argument of "%s", not the format itself, because it can hold a picture's
        // path: a folder named 50%done would otherwise be read as a %d without a value.
        consolePrint("%s", conversionFailureText(failure).c_str());
    } else if (verbose) {
        consolePrint(msg::droppedFrames, static_cast<int>(droppedFrames));
    }
}

namespace {

// The argument as one line: a control character as \xNN.
std::string oneLine(const char* argument) {
    std::string text;
    for (const char* p = argument; *p != '\0'; ++p) {
        // Where char is signed, a UTF-8 byte such as E3h would be -29, pass the test for less than
        // 20h and be escaped. As unsigned char it is 227 and is copied unchanged, while a tab
        // becomes \x09.
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) text += formatText("\\x%02X", c);
        else text += *p;
    }
    return text;
}

}  // namespace

void printIgnoredArguments(const char* const* argv, const std::vector<int>& ignored) {
    for (const int i : ignored) {
        const std::string shown = oneLine(argv[i]);
        // The comparison takes the argument as typed, not the escaped copy, which is only for
        // display.
        const NearOption near = nearOption(argv[i]);
        switch (near.difference) {
        // This text has one placeholder and near.name is null here; the three cases below pass the
        // name for their second %s.
        case NearOption::Difference::none: consoleError(msg::ignoredArgument, shown.c_str()); break;
        case NearOption::Difference::upperCase: consoleError(msg::ignoredUpperCase, shown.c_str(), near.name); break;
        case NearOption::Difference::slash: consoleError(msg::ignoredSlash, shown.c_str(), near.name); break;
        case NearOption::Difference::spelling: consoleError(msg::ignoredSpelling, shown.c_str(), near.name); break;
        }
    }
}

}  // namespace kelvorpw
