// The tests' SHA-256: the published digests, whole and fed in pieces.
#include <gtest/gtest.h>

#include <string>

#include "sha256.h"

namespace sondrel {
namespace {

using testing::sha256_hex;

TEST(Sha256, GivesThePublishedDigests) {
  const struct {
    std::string message;
    const char* digest;
  } vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [message, digest] : vectors) {
    EXPECT_EQ(sha256_hex(message), digest) << message.size() << " bytes";
    // Fed in uneven pieces, across block ends, the digest is the same.
    testing::Sha256 pieces;
    for (std::size_t at = 0; at < message.size(); at += 37) pieces.update(message.substr(at, 37));
    EXPECT_EQ(pieces.finish(), digest) << message.size() << " bytes in pieces";
  }
}

}  // namespace
}  // namespace sondrel
