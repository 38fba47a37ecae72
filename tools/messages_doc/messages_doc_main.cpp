// kelvorpw-messages-doc [FILE]: writes docs/messages.md (to FILE, or to
// standard output) from kelvorpw's message list.
#include <cstdio>
#include <string>

#include "messages_doc.h"

int main(int argc, char** argv) {
    const std::string doc = kelvorpw::messagesDocument();
    if (argc < 2) {
        std::fwrite(doc.data(), 1, doc.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(doc.data(), 1, doc.size(), file) == doc.size();
    if (std::fclose(file) != 0 || !ok) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
