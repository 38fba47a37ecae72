// docs/messages.md made from kelvorpw's message list (driver/message_list.h).
#pragma once

#include <string>

namespace kelvorpw {

// The whole of docs/messages.md.
std::string messagesDocument();

// A message text as the table shows it: a newline as \n, a carriage return
// as \r, a backslash as \\ (the escapes of tests/cases), a | as \|.
std::string escapedMessageText(const char* text);

}  // namespace kelvorpw
