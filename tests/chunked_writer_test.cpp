/*
 * Checks how ChunkedWriter gathers added text and passes it to a callback once a chunk is full,
 * with Flush sending the remainder. The callbacks record or count their calls, which shows that
 * order and content survive and that a failed write is final.
 */
#include "listview/chunked_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ChunkedWriter, GathersLinesIntoFewLargeWrites) {
  std::vector<std::string> writes;
  ChunkedWriter writer(
      [&](const char* data, size_t size) {
        writes.emplace_back(data, size);
        return true;
      },
      4096);
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    // Lengths vary with i % 150, so chunk limits fall at different places within the lines.
    const std::string line = "entry " + std::to_string(i) + std::string(static_cast<size_t>(i % 150), 'x') + "\r\n";
    expected += line;
    ASSERT_TRUE(writer.Add(line));
  }
  ASSERT_TRUE(writer.Flush());
  std::string written;
  for (const std::string& w : writes) written += w;
  EXPECT_EQ(written, expected);
  // Every write but the last holds at least a chunk.
  EXPECT_LE(writes.size(), expected.size() / 4096 + 1);
  // Written as i + 1 < size because size() - 1 would wrap around on an empty vector.
  for (size_t i = 0; i + 1 < writes.size(); ++i) EXPECT_GE(writes[i].size(), 4096u);

  // Nothing gathered: nothing written.
  writes.clear();
  EXPECT_TRUE(writer.Flush());
  EXPECT_TRUE(writes.empty());
}

TEST(ChunkedWriter, TextsLongerThanAChunkGoOutWholeAndInOrder) {
  std::string written;
  size_t writes = 0;
  ChunkedWriter writer(
      [&](const char* data, size_t size) {
        written.append(data, size);
        ++writes;
        return true;
      },
      16);
  const std::vector<std::string> texts = {"short", std::string(100, 'a'), "x", std::string(40, 'b'), std::string(7, 'c')};
  std::string expected;
  for (const std::string& text : texts) {
    expected += text;
    ASSERT_TRUE(writer.Add(text));
  }
  ASSERT_TRUE(writer.Flush());
  EXPECT_EQ(written, expected);
  // Five texts allow five writes at most; cutting the 100 a's into 16-byte pieces would alone take
  // seven.
  EXPECT_LE(writes, texts.size());
}

TEST(ChunkedWriter, AFailedWriteEndsTheWriting) {
  int calls = 0;
  ChunkedWriter writer(
      [&](const char*, size_t) {
        ++calls;
        return false;
      },
      10);
  // Five of ten bytes only wait; the next five reach the limit exactly, which already triggers the
  // write.
  EXPECT_TRUE(writer.Add("12345"));
  EXPECT_FALSE(writer.Add("67890"));  // the chunk is full: its write fails
  EXPECT_FALSE(writer.Add("more than ten bytes"));
  EXPECT_FALSE(writer.Flush());
  EXPECT_EQ(calls, 1);
}
