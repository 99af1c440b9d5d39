/*
 * Checks the binary block that stores four slot ids and the holder that keeps restored ids until
 * they are resolved. A block is a four-byte magic followed by each id as a two-byte little-endian
 * length and its bytes. The tests write blocks, compare or damage the bytes and read them back,
 * where a block that does not fit yields no value.
 */
#include "irprep/slot_id_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessary {
namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(SlotIdBlock, WritesTheLayout) {
  std::vector<std::uint8_t> out;
  writeSlotIdBlock(SlotIdBlock{{"builtin:Neo Hall", "", "Reverb/x.wav", "b"}}, out);
  // The explicit count of 2 is needed because a plain C string would end at the zero byte. 0x10 is
  // 16, the length of "builtin:Neo Hall", and 0x0C is 12.
  const std::string expected = std::string("TSY1") + std::string("\x10\x00", 2) + "builtin:Neo Hall" +
                               std::string("\x00\x00", 2) + std::string("\x0C\x00", 2) + "Reverb/x.wav" +
                               std::string("\x01\x00", 2) + "b";
  EXPECT_EQ(out, bytesOf(expected));

  out.clear();
  writeSlotIdBlock(SlotIdBlock{}, out);
  EXPECT_EQ(out, bytesOf(std::string("TSY1") + std::string(8, '\0'))) << "four empty ids: 12 bytes";
}

TEST(SlotIdBlock, LongIdsAreCutToTheirLengthField) {
  SlotIdBlock block;
  block.ids[1] = std::string(70000, 'x');
  std::vector<std::uint8_t> out;
  writeSlotIdBlock(block, out);
  ASSERT_EQ(out.size(), 4u + 8u + kMaxSlotIdLength);
  // Bytes 0 to 3 are the magic and 4 to 5 the zero length of the empty first id, so 6 and 7 are
  // the length of the second: 0xFFFF, or 65535 of the 70000 characters.
  EXPECT_EQ(out[6], 0xFF);
  EXPECT_EQ(out[7], 0xFF);
  const auto read = readSlotIdBlock(out.data(), out.size());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->ids[1], std::string(kMaxSlotIdLength, 'x'));
}

TEST(SlotIdBlock, ReadsBackWhatWasWritten) {
  // One id is empty and one holds a two-byte character. Lengths count bytes, so the last id takes
  // 9.
  const SlotIdBlock block{{"builtin:Tessary Plate", "Misc/T/P/a/b/x.wav", "", "Caf\xC3\xA9.wav"}};
  std::vector<std::uint8_t> out;
  writeSlotIdBlock(block, out);
  out.push_back(0xAB);  // trailing bytes are ignored
  const auto read = readSlotIdBlock(out.data(), out.size());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->ids, block.ids);
}

TEST(SlotIdBlock, RejectsBlocksThatDoNotFit) {
  std::vector<std::uint8_t> good;
  // The ids take 1, 2, 3 and 4 bytes, which makes 22 in all. Dropping five bytes from the end
  // removes "dddd" and half of its length field.
  writeSlotIdBlock(SlotIdBlock{{"a", "bb", "ccc", "dddd"}}, good);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"magic only in part", bytesOf("TSY")},
      {"another magic", bytesOf(std::string("TSY2") + std::string(8, '\0'))},
      {"magic without ids", bytesOf("TSY1")},
      {"fourth id one byte short", {good.begin(), good.end() - 1}},
      {"fourth length field cut in half", {good.begin(), good.end() - 5}},
      {"length pointing past the end", bytesOf(std::string("TSY1") + std::string("\xFF\xFF", 2) + "abc")},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(readSlotIdBlock(c.bytes.data(), c.bytes.size()).has_value()) << c.what;
  }
  // 12 bytes would be enough for four empty ids, so it is the null pointer and not the size that
  // causes the rejection.
  EXPECT_FALSE(readSlotIdBlock(nullptr, 12).has_value());
}

TEST(PendingSlotIds, RestoredIdsAreSavedWhilePending) {
  PendingSlotIds pending;
  EXPECT_FALSE(pending.pending()) << "nothing restored: nothing pending";

  const SlotIdStrings restored{"builtin:Neo Hall", "", "Reverb/Hall.wav", "builtin:Telephone"};
  pending.set(restored);
  EXPECT_EQ(pending.pending(), restored) << "a state saved meanwhile carries them";

  // Resolving clears the pending ids only when it reports the same ids that were set, so a late
  // result for another state cannot discard them.
  pending.resolved({"", "", "", ""});
  EXPECT_EQ(pending.pending(), restored) << "other ids resolved: these stay pending";
  pending.resolved(restored);
  EXPECT_FALSE(pending.pending()) << "resolved ids come from the selection again";

  // A program or another state replacing the selections: nothing left to resolve.
  pending.set(restored);
  // Clearing drops the ids without any resolution having taken place.
  pending.clear();
  EXPECT_FALSE(pending.pending());
}

}  // namespace
}  // namespace tessary
