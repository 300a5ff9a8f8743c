#include "io/pages.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// Mapping pages ahead never changes what they hold: neither the bytes of the
// block (at any offset and length, the whole pages around it included) nor
// those of a fresh mapping, which read as zero; an empty block is nothing to do.
TEST(PopulateForWritingTest, KeepsEveryByte) {
  std::vector<std::uint8_t> block(std::size_t{3} << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
  const std::vector<std::uint8_t> before = block;
  for (const auto& [offset, length] : {std::pair<std::size_t, std::size_t>{0, block.size()}, {1, 4095}, {4097, 12345},
                                       {block.size() - 1, 1}, {100, 0}}) {
    zandik::io::populate_for_writing(block.data() + offset, length);
    EXPECT_EQ(block, before) << offset << " + " << length;
  }
  zandik::io::populate_for_writing(nullptr, 0);

  const std::size_t fresh_bytes = std::size_t{8} << 20;
  void* mapped = ::mmap(nullptr, fresh_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* fresh = static_cast<const std::uint8_t*>(mapped);
  zandik::io::populate_for_writing(mapped, fresh_bytes);
  std::size_t nonzero = 0;
  for (std::size_t i = 0; i < fresh_bytes; ++i) nonzero += fresh[i] != 0;
  EXPECT_EQ(nonzero, 0u);
  ::munmap(mapped, fresh_bytes);
}

}  // namespace
