// docs/messages.md is the table made from the message list, and the list
// itself is sound: one entry per id, every text a complete message.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "driver/message_list.h"
#include "messages_doc.h"
#include "support/test_support.h"

namespace kelvorpw {
namespace {

// Compares the committed table byte for byte with the one generated from the message list, so any
// change to the list needs the document made again. Further tests pin the escaping in the table's
// rows and check the list's entries for duplicates and empty fields.
TEST(MessagesDoc, CommittedTableAgreesWithTheList) {
    const std::string committed = test::readText(KELVORPW_DOCS_DIR "/messages.md");
    ASSERT_FALSE(committed.empty()) << "docs/messages.md is missing";
    EXPECT_EQ(committed, messagesDocument())
        << "docs/messages.md is out of date: cmake --build build --target messages-doc";
}

TEST(MessagesDoc, TableRowsShowTheTextsWithTheirEscapes) {
    const std::string doc = messagesDocument();
    EXPECT_NE(doc.find("| writeErrorLast | `Write error(2)\\n` | "), std::string::npos);
    EXPECT_NE(doc.find("| conversionProgress | `frame=%d \\r` | "), std::string::npos);
    EXPECT_NE(doc.find("| pictureLoadFailed | `%s\\n画像ファイルの読み込みに失敗しました\\n` | "), std::string::npos);
    // The bar is escaped because it would end a table cell, and the backslash so that it cannot be
    // taken for the start of an escape.
    EXPECT_EQ(escapedMessageText("a|b\\c\r\n"), "a\\|b\\\\c\\r\\n");
}

TEST(MessageList, IdsAndTextsAreUnique) {
    std::set<std::string> ids, texts;
    for (const msg::Message& m : msg::kList) {
        // insert reports false in `second` when the value is already in the set, which catches a
        // duplicate.
        EXPECT_TRUE(ids.insert(m.id).second) << m.id;
        EXPECT_TRUE(texts.insert(m.text).second) << m.id;
        EXPECT_NE(std::string(m.meaning), "") << m.id;
        EXPECT_NE(std::string(m.remedy), "") << m.id;
    }
    EXPECT_EQ(std::string(msg::writeError), "Write error\n");
}

}  // namespace
}  // namespace kelvorpw
