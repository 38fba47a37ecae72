// The command-line options of --player and its card model: --player ROM,
// --card-gap N or MIN-MAX, --card-seed S, --card-filler BLOCK:N[,BLOCK:N...]
// and --card-error BLOCK[:TOKEN][,...]. The card options need --player.
#include <cctype>
#include <cstring>
#include <string>

#include "playback/card_options.h"

namespace kelvorpw {

namespace {

// Turns the text of --player and the card options into the fields the card model runs from.
// cardOptionParse takes one name and value at a time, picks the number parser that suits the
// option, and either writes PlaybackOptions or returns a failure that carries the option's whole
// value. The block lists grow with each call, while the gap, the seed and the ROM path keep the
// last value given. cardOptionsCheck belongs after the last option, since --player may follow the
// card options it is needed for.
constexpr std::int64_t kMaxBlock = 8LL << 30;  // 4 TiB of sectors: more than any card addresses

// Decimal digits only (no sign, no spaces), at most `max`; `end` past them.
bool parseDecimal(const char* text, std::uint64_t max, std::uint64_t& value, const char*& end) {
    const char* p = text;
    std::uint64_t v = 0;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        const unsigned d = static_cast<unsigned>(*p - '0');
        // Tests v * 10 + d <= max without computing it, so even a limit of UINT64_MAX cannot wrap.
        // With max 255, the last digit of 255 gives (255 - 5) / 10 = 25 and passes; that of 256
        // gives (255 - 6) / 10 = 24, below v = 25, and fails. max must be at least 9, or max - d
        // itself could wrap.
        if (v > (max - d) / 10) return false;
        v = v * 10 + d;
    }
    value = v;
    end = p;
    return true;
}

// Trailing text makes this false after `value` is written, so use `value` only on true. An empty
// string fails for want of a first digit.
bool parseWhole(const char* text, std::uint64_t max, std::uint64_t& value) {
    const char* end = nullptr;
    return parseDecimal(text, max, value, end) && *end == '\0';
}

// Decimal, or hexadecimal after 0x.
bool parseToken(const char* text, std::uint64_t& value) {
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const char* p = text + 2;
        std::uint64_t v = 0;
        if (*p == '\0') return false;
        for (; *p != '\0'; ++p) {
            // v is tested before the next digit goes in, so it can end as high as FFFh: 0x100
            // passes here and falls to the caller's range check, while 0xFFFF fails at its fourth
            // digit.
            if (!std::isxdigit(static_cast<unsigned char>(*p)) || v > 0xFF) return false;
            v = v * 16 + static_cast<std::uint64_t>(std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0'
                                                                                                : (*p | 0x20) - 'a' + 10);
        }
        value = v;
        return true;
    }
    return parseWhole(text, 255, value);
}

PlayFailure bad(const char* name, const char* value, PlayCardOptionFault form) {
    PlayFailure f;
    f.fault = PlayFault::badCardOption;
    f.name = name;
    f.optionValue = value;
    f.cardOption = form;
    return f;
}

// BLOCK:VALUE[,BLOCK:VALUE...] into `list`; VALUE may be left out when `fallback` >= 0.
PlayFailure parseBlockList(const char* name, const char* text, bool token, long fallback,
                           std::vector<PlayCardBlock>& list, PlayCardOptionFault form) {
    std::string all = text;
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = all.find(',', at);
        // A trailing or doubled comma leaves an empty item, which fails as a block number below.
        const std::string item = all.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        const std::size_t colon = item.find(':');
        const std::string blockText = item.substr(0, colon);
        std::uint64_t block = 0, value = 0;
        if (!parseWhole(blockText.c_str(), static_cast<std::uint64_t>(kMaxBlock), block)) return bad(name, text, form);
        // Block 0 has no gap to change: cardStart begins in its data with the token already sent,
        // and beginGap first runs for block 1.
        if (block == 0)
            return bad(name, text, PlayCardOptionFault::blockZero);
        if (colon == std::string::npos) {
            if (fallback < 0) return bad(name, text, form);
            value = static_cast<std::uint64_t>(fallback);
        } else {
            const std::string valueText = item.substr(colon + 1);
            const bool ok = token ? parseToken(valueText.c_str(), value) : parseWhole(valueText.c_str(), 0xFFFFFFFFu, value);
            if (!ok) return bad(name, text, form);
            // Keeps an error token apart from FEh, which cardRead takes as the start of a normal
            // block.
            if (token && (value < 0x01 || value > 0x0F))
                return bad(name, text, PlayCardOptionFault::tokenRange);
        }
        // Items before a bad one stay in `list` after a failure. Duplicates stay too, and
        // findBlock takes the last: 5:3,5:9 puts nine filler bytes before block 5.
        list.push_back({static_cast<std::int64_t>(block), static_cast<std::uint32_t>(value)});
        if (comma == std::string::npos) return {};
        at = comma + 1;
    }
}

}  // namespace

// Keep these names in step with cardOptionParse, which answers notCardOption for one it has no
// branch for.
bool isCardOption(const char* name) {
    return std::strcmp(name, "--player") == 0 || std::strcmp(name, "--card-gap") == 0 ||
           std::strcmp(name, "--card-seed") == 0 || std::strcmp(name, "--card-filler") == 0 ||
           std::strcmp(name, "--card-error") == 0;
}

PlayFailure cardOptionParse(PlaybackOptions& o, const char* name, const char* value) {
    PlayCardOptions& c = o.card;
    if (std::strcmp(name, "--player") == 0) {
        o.playerRomPath = value;
        return {};
    }
    if (std::strcmp(name, "--card-gap") == 0) {
        const PlayCardOptionFault form = PlayCardOptionFault::gapForm;
        std::uint64_t lo = 0, hi = 0;
        const char* end = nullptr;
        if (!parseDecimal(value, 0xFFFFFFFFu, lo, end)) return bad(name, value, form);
        // A single N becomes the range N-N, for which beginGap makes no draw.
        hi = lo;
        if (*end == '-') {
            if (!parseWhole(end + 1, 0xFFFFFFFFu, hi)) return bad(name, value, form);
            if (hi < lo) return bad(name, value, PlayCardOptionFault::gapOrder);
        } else if (*end != '\0') {
            return bad(name, value, form);
        }
        c.gapGiven = true;
        c.gapMin = static_cast<std::uint32_t>(lo);
        c.gapMax = static_cast<std::uint32_t>(hi);
        return {};
    }
    if (std::strcmp(name, "--card-seed") == 0) {
        std::uint64_t seed = 0;
        if (!parseWhole(value, UINT64_MAX, seed)) return bad(name, value, PlayCardOptionFault::seedForm);
        c.seedGiven = true;
        c.seed = seed;
        return {};
    }
    if (std::strcmp(name, "--card-filler") == 0)
        return parseBlockList(name, value, false, -1, c.filler, PlayCardOptionFault::fillerForm);
    if (std::strcmp(name, "--card-error") == 0)
        return parseBlockList(name, value, true, 0x01, c.errors, PlayCardOptionFault::errorForm);
    return bad(name, value, PlayCardOptionFault::notCardOption);
}

PlayFailure cardOptionsCheck(const PlaybackOptions& o) {
    PlayFailure f;
    if (o.playerRomPath.empty() && o.card.any()) f.fault = PlayFault::cardOptionsWithoutPlayer;
    return f;
}

}  // namespace kelvorpw
