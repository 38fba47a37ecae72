// docs/messages.md: the table of kelvorpw's messages, in the order of the list.
#include "messages_doc.h"

#include "driver/message_list.h"

namespace kelvorpw {

std::string escapedMessageText(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        switch (*p) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        case '|': out += "\\|"; break;
        default: out += *p; break;
        }
    }
    return out;
}

std::string messagesDocument() {
    std::string doc =
        "<!-- Generated from src/driver/message_list.h by kelvorpw-messages-doc: do not edit.\n"
        "     Regenerate with `cmake --build build --target messages-doc`. -->\n"
        "# kelvorpw's messages\n"
        "\n"
        "Everything kelvorpw prints goes to standard output, in UTF-8, in the order of a run below, "
        "except the lines about ignored arguments (`ignored...`), which go to standard error. "
        "In the texts, `\\n` is a newline, `\\r` a carriage return (the progress lines overwrite each "
        "other) and `\\\\` one backslash; `%d`, `%lld`, `%02X` and `%s` are filled in with a number, a "
        "number, two hexadecimal digits and a path or name. A failure prints its own message first and "
        "then the message of each step it ends, so the innermost comes first: a conversion that "
        "reaches a missing picture img_0004.png ends its console text with\n"
        "`frame=3 \\r./img/img_0004.png\\n画像ファイルの読み込みに失敗しました\\n\\n変換に失敗しました\\n`.\n"
        "\n"
        "kelvorpw-video prints its own messages in English on standard error, none of these: see "
        "[kelvorpw-video.md](kelvorpw-video.md).\n"
        "\n"
        "| Id | Text | In English | What to do |\n"
        "|---|---|---|---|\n";
    for (const msg::Message& m : msg::kList) {
        doc += "| ";
        doc += m.id;
        doc += " | `";
        doc += escapedMessageText(m.text);
        doc += "` | ";
        doc += m.meaning;
        doc += " | ";
        doc += m.remedy;
        doc += " |\n";
    }
    return doc;
}

}  // namespace kelvorpw
