#include "scan/found_index.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace {

std::vector<int32_t> Chain(const FoundIndex& index, int32_t key) {
  std::vector<int32_t> items;
  for (int32_t item = index.First(key); item >= 0; item = index.Next(item)) items.push_back(item);
  return items;
}

}  // namespace

// The chains equal a plain map of key -> entries, for key sets that grow the
// table many times over: keys spread over the whole range, keys close
// together (record numbers), keys sharing their low bits (aligned clusters),
// and a few keys shared by many entries; entries without a key in between.
TEST(FoundIndex, ChainsHoldEveryEntryOfAKeyInEntryOrder) {
  struct Case {
    const char* what;
    int32_t lowKey, highKey;
    int32_t step;  // keys are multiples of this
  };
  const Case cases[] = {{"spread keys", 1, INT32_MAX, 1},
                        {"neighbouring keys", 16, 60000, 1},
                        {"aligned keys", 1, (1 << 19) - 1, 4096},
                        {"shared keys", 1, 40, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> keys(c.lowKey, c.highKey);
    FoundIndex index;
    std::map<int32_t, std::vector<int32_t>> expected;
    for (int32_t item = 0; item < 50000; ++item) {
      index.Reserve(static_cast<size_t>(item) + 1);
      if (item % 7 == 3) continue;  // an entry this index does not hold
      const int32_t key = keys(random) * c.step;
      index.Add(key, item);
      expected[key].push_back(item);
    }
    for (const auto& [key, items] : expected) ASSERT_EQ(Chain(index, key), items) << "key " << key;
    EXPECT_EQ(index.First(c.highKey == INT32_MAX ? 0 : c.highKey * c.step + 1), -1);  // never drawn
    EXPECT_EQ(index.First(-5), -1);
  }
}

TEST(FoundIndex, ClearForgetsEverything) {
  FoundIndex index;
  EXPECT_EQ(index.First(100), -1);  // nothing reserved yet
  index.Reserve(2);
  index.Add(100, 0);
  index.Add(100, 1);
  EXPECT_EQ(Chain(index, 100), (std::vector<int32_t>{0, 1}));
  index.Clear();
  EXPECT_EQ(index.First(100), -1);
  index.Reserve(1);
  index.Add(100, 0);
  EXPECT_EQ(Chain(index, 100), std::vector<int32_t>{0});
}
