/*
 * Tests minisign key and signature parsing and verification on files that the minisign tool writes
 * into a scratch directory. The suite fixture signs one data file once in pre-hashed form and once
 * in legacy form, and every test reads those shared texts. The helpers split a text into lines and
 * re-encode one decoded line, so that a single field can be altered. Each failure is matched by
 * its display text.
 */
#include "core/minisign.h"

#include <vector>

#include <gtest/gtest.h>

#include "core/base64.h"
#include "support/minisign_tool.h"
#include "support/scratch_dir.h"

namespace ordavo {
namespace {

using test::ScratchDir;

// Splits on '\n' without keeping it. A final line break adds no empty line, and text without one
// still yields its last line, so join(lines_of(t)) gives t back when t ends in a line break.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Decodes line `index`, lets `edit` change the bytes and encodes them again.
template <typename Edit>
std::string edit_line(const std::string& text, std::size_t index, Edit edit) {
  auto lines = lines_of(text);
  // The decode result is dereferenced without a check, so index must name a line that decodes as
  // base64.
  std::string bytes = *base64_decode(lines[index]);
  edit(bytes);
  lines[index] = base64_encode(bytes);
  return join(lines);
}

class Minisign : public ::testing::Test {
 protected:
  // Runs once for the suite. The tool writes a key pair, and the same data file is signed with and
  // without the legacy flag; the pre-hashed signature carries a tab-separated trusted comment that
  // a test reads back.
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    keys_ = test::make_minisign_keys(dir_->path(), "release");
    test::write_file(*dir_ / "data", "the archive bytes");
    prehashed_ = test::minisign_sign(keys_, *dir_ / "data", false, "timestamp:1\tfile:data");
    legacy_ = test::minisign_sign(keys_, *dir_ / "data", true, "legacy");
    key_text_ = test::read_file(keys_.public_key);
  }
  static void TearDownTestSuite() { delete dir_; }

  // Must match the bytes written to the data file in SetUpTestSuite, since both signatures were
  // made over that file.
  static std::span<const std::uint8_t> data() {
    static const std::string bytes = "the archive bytes";
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
  }

  // Owned by the suite and deleted in TearDownTestSuite, so the scratch directory and its files
  // outlive every test.
  static inline ScratchDir* dir_ = nullptr;
  static inline test::MinisignKeys keys_;
  static inline std::string prehashed_, legacy_, key_text_;
};

TEST_F(Minisign, ParsesWhatTheToolWrites) {
  auto key = parse_minisign_public_key(key_text_);
  ASSERT_TRUE(key.ok()) << key.error().display();
  auto signature = parse_minisign_signature(prehashed_);
  ASSERT_TRUE(signature.ok()) << signature.error().display();
  EXPECT_TRUE(signature->prehashed);
  EXPECT_EQ(signature->trusted_comment, "timestamp:1\tfile:data");
  EXPECT_EQ(signature->key_id, key->key_id);
  auto legacy = parse_minisign_signature(legacy_);
  ASSERT_TRUE(legacy.ok());
  EXPECT_FALSE(legacy->prehashed);
  EXPECT_TRUE(verify_minisign(*key, *signature, data()).ok());
  EXPECT_TRUE(verify_minisign(*key, *legacy, data()).ok());
}

TEST_F(Minisign, AcceptsCarriageReturnsAndAMissingFinalLineBreak) {
  std::string crlf;
  for (const auto& l : lines_of(prehashed_)) crlf += l + "\r\n";
  // Drops the last character, the final line break, to test a file that ends without one.
  std::string unterminated = prehashed_.substr(0, prehashed_.size() - 1);
  for (const std::string& text : {crlf, unterminated}) {
    auto signature = parse_minisign_signature(text);
    ASSERT_TRUE(signature.ok());
    EXPECT_TRUE(verify_minisign(*parse_minisign_public_key(key_text_), *signature, data()).ok());
  }
}

TEST_F(Minisign, RejectsMalformedSignatureFiles) {
  auto lines = lines_of(prehashed_);
  struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"", "Invalid encoding in minisign data"},
      {join({lines[0], lines[1], lines[2]}), "Invalid encoding in minisign data"},
      {join({lines[0], lines[1], lines[2], lines[3], "extra"}), "Invalid encoding in minisign data"},
      {join({"comment: x", lines[1], lines[2], lines[3]}), "Invalid encoding in minisign data"},
      {join({lines[0], lines[1], "comment: x", lines[3]}), "Invalid encoding in minisign data"},
      {join({lines[0], lines[1] + " ", lines[2], lines[3]}), "Invalid encoding in minisign data"},
      {edit_line(prehashed_, 1, [](std::string& b) { b.pop_back(); }), "Invalid encoding in minisign data"},
      {edit_line(prehashed_, 1, [](std::string& b) { b += 'x'; }), "Invalid encoding in minisign data"},
      {edit_line(prehashed_, 3, [](std::string& b) { b.pop_back(); }), "Invalid encoding in minisign data"},
      {edit_line(prehashed_, 1, [](std::string& b) { b[0] = 'X'; }), "Unexpected signature algorithm"},
  };
  // The cases cover an empty file, three or five lines, a replaced first or third line, a trailing
  // blank, a signature line one byte short or long, and a short key-id line. Only the altered
  // first byte of the signature line gets its own message.
  for (const auto& c : cases) {
    auto signature = parse_minisign_signature(c.text);
    ASSERT_FALSE(signature.ok()) << c.text;
    EXPECT_EQ(signature.error().display(), c.error) << c.text;
  }
}

TEST_F(Minisign, RejectsMalformedKeys) {
  auto lines = lines_of(key_text_);
  struct {
    std::string text;
    const char* error;
  } cases[] = {
      {lines[1], "Invalid encoding in minisign data"},
      {join({lines[0], lines[1], lines[1]}), "Invalid encoding in minisign data"},
      {edit_line(key_text_, 1, [](std::string& b) { b.pop_back(); }), "Invalid encoding in minisign data"},
      {edit_line(key_text_, 1, [](std::string& b) { b[1] = 'D'; }),
       "This signature algorithm is not supported by this implementation"},
  };
  // A bare key line, a doubled key line and a short key are encoding errors; changing the second
  // decoded byte gives the unsupported-algorithm message.
  for (const auto& c : cases) {
    auto key = parse_minisign_public_key(c.text);
    ASSERT_FALSE(key.ok()) << c.text;
    EXPECT_EQ(key.error().display(), c.error) << c.text;
  }
}

TEST_F(Minisign, ChecksTheKeyIdBeforeTheSignatures) {
  auto key = *parse_minisign_public_key(key_text_);
  auto signature = *parse_minisign_signature(prehashed_);
  // Both the key id and the signature are damaged, yet the error names the key, so the key id is
  // compared before any signature check runs.
  signature.key_id[0] ^= 1;
  signature.signature[0] ^= 1;
  auto result = verify_minisign(key, signature, data());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().display(), "The signature was created with a different key than the one provided");
}

TEST_F(Minisign, TheAlgorithmTagDecidesWhatWasSigned) {
  // A pre-hashed signature read as legacy (and the other way round) must not verify.
  auto key = *parse_minisign_public_key(key_text_);
  for (const std::string& text : {prehashed_, legacy_}) {
    auto signature = *parse_minisign_signature(text);
    // Flipping the flag changes how the data is treated before the signature check, so a signature
    // read in the wrong mode must fail rather than pass.
    signature.prehashed = !signature.prehashed;
    auto result = verify_minisign(key, signature, data());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().display(), "The signature verification failed");
  }
}

}  // namespace
}  // namespace ordavo
